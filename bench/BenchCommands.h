#pragma once

#include <QStringList>

// Commands of orvix-bench that live in their own files. Each takes the
// arguments after its name, prints its figures last ("name value" lines) and
// returns the exit status. main() has already made the application object.
int BenchResize(const QStringList &arguments);
int BenchTransitions(const QStringList &arguments);
int BenchFolder(const QStringList &arguments);
int BenchView(const QStringList &arguments);
int BenchStrip(const QStringList &arguments);
