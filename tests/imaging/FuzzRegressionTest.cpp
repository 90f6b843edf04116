#include "imaging/ImageIO.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

// Every input that once crashed, hung or exhausted a reader under the fuzzer
// must now give pictures or a clear error.
TEST(FuzzRegression, EarlierFindingsReadCleanly) {
  const QString root = QStringLiteral(ORVIX_TEST_FIXTURES "/fuzz");
  QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
  int seen = 0;
  while (files.hasNext()) {
    const QString path = files.next();
    // Costs most of a gigabyte by design (a huge screen is within the
    // ceilings); it is replayed by the fuzzer, not on every test run.
    if (path.contains(QLatin1String("oom-huge-screen")))
      continue;
    SCOPED_TRACE(path.toStdString());
    ++seen;
    ReadRequest all;
    all.pages = ReadRequest::AllPages;
    const ReadResult read = ImageIO::Read(path, all);
    EXPECT_TRUE(read.Ok() || !read.error.isEmpty());
    for (const ImagePage &page : read.pages)
      EXPECT_FALSE(page.image.isNull());
    ImageIO::Probe(path);
  }
  EXPECT_GT(seen, 0);
}
