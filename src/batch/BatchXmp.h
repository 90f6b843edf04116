#pragma once

#include <QString>

// Carries the XMP packet of source into the freshly written target (JPEG,
// TIFF or PNG; other types hold none), leaving out what describes the
// source's pixel layout: its size and its orientation, which the written
// pixels no longer need. Returns the reason on failure; a source without
// XMP, or one whose metadata cannot be read, is no failure.
QString CarryXmp(const QString &source, const QString &target);

// Readies exiv2's XMP toolkit for use from several threads at once; the
// first call does the work, later ones return at once.
void InitializeXmpForThreads();
