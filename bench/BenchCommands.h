#pragma once

#include <QStringList>
#include <QtGlobal>

// Commands of orvix-bench that live in their own files. Each takes the
// arguments after its name, prints its figures last ("name value" lines) and
// returns the exit status. main() has already made the application object.
int BenchResize(const QStringList &arguments);
int BenchTransitions(const QStringList &arguments);
int BenchFolder(const QStringList &arguments);
int BenchView(const QStringList &arguments);
int BenchStrip(const QStringList &arguments);
int BenchIptc(const QStringList &arguments);
int BenchPrint(const QStringList &arguments);
int BenchBatchResize(const QStringList &arguments);
int BenchEdit(const QStringList &arguments);
int BenchUndo(const QStringList &arguments);
int BenchPreview(const QStringList &arguments);
int BenchGet(const QStringList &arguments);
int BenchSave(const QStringList &arguments);
int BenchCrawl(const QStringList &arguments);

// Resident memory of this process in kilobytes, from the kernel.
qint64 ResidentKilobytes();
