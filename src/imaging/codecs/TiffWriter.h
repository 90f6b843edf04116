#pragma once

#include "imaging/ImageIO.h"

#include <QIODevice>

// Writes every page as one directory of a single TIFF file; returns an error
// message, empty on success. extension is lower-cased with its dot: unless
// options name another scheme, the fax extensions (.fax, .g3n, .g3f) store
// black-and-white pages as CCITT G4. jpegQuality is for JPEG compression.
QString WriteTiff(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                  const TiffSaveOptions &options = {}, int jpegQuality = 80,
                  const ProgressCallback &progress = {});
