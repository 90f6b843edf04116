// libFuzzer entry point for one reader family, chosen when the target is
// built (ORVIX_FUZZ_FAMILY). ImageIO reads by path and picks the reader by
// extension, so every input is written to a per-process file whose extension
// belongs to the family, then read whole, read at thumbnail size and probed.

#include "imaging/ImageIO.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifndef ORVIX_FUZZ_FAMILY
#error "ORVIX_FUZZ_FAMILY names the reader family, e.g. \"gif\""
#endif

namespace {

struct Extension {
  const char *extension;
  // Inputs that begin with it go to this extension; an empty magic only
  // takes inputs that match no other.
  std::string_view magic;
};

using namespace std::string_view_literals;

// Where a family's extensions read differently (container or bare code
// stream, TIFF or raw fax), inputs that match no magic are spread over the
// extensions without one, by length, so that the choice is the same every
// time an input is replayed.
const std::vector<Extension> &FamilyExtensions() {
  static const std::vector<Extension> extensions = [] {
    const std::string_view family = ORVIX_FUZZ_FAMILY;
    if (family == "qt")
      return std::vector<Extension>{
          {".jpg", "\xFF\xD8"sv}, {".png", "\x89PNG"sv}, {".bmp", "BM"sv}, {".ico", "\0\0\1\0"sv},
          {".cur", "\0\0\2\0"sv}, {".ppm", "P3"sv},      {".ppm", "P6"sv}, {".pgm", "P2"sv},
          {".pgm", "P5"sv},       {".pbm", "P1"sv},      {".pbm", "P4"sv}, {".jpg", ""sv},
          {".png", ""sv},         {".bmp", ""sv},        {".ico", ""sv},   {".ppm", ""sv},
      };
    if (family == "gif")
      return std::vector<Extension>{{".gif", ""sv}};
    if (family == "tiff")
      return std::vector<Extension>{
          {".tif", "II*\0"sv}, {".tif", "MM\0*"sv}, {".fax", ""sv}, {".g3f", ""sv}, {".g3n", ""sv}};
    if (family == "targa")
      return std::vector<Extension>{{".tga", ""sv}};
    if (family == "pcx")
      return std::vector<Extension>{{".pcx", ""sv}};
    if (family == "jpeg2000")
      return std::vector<Extension>{
          {".j2k", "\xFF\x4F\xFF\x51"sv}, {".jp2", "\0\0\0\x0CjP  "sv}, {".jp2", ""sv}, {".j2k", ""sv}};
    if (family == "emf")
      return std::vector<Extension>{{".emf", ""sv}};
    if (family == "wmf")
      return std::vector<Extension>{{".wmf", ""sv}};
    std::fprintf(stderr, "unknown reader family %s\n", ORVIX_FUZZ_FAMILY);
    std::abort();
  }();
  return extensions;
}

const char *ExtensionFor(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  std::vector<const char *> fallbacks;
  for (const Extension &candidate : FamilyExtensions()) {
    if (candidate.magic.empty())
      fallbacks.push_back(candidate.extension);
    else if (input.substr(0, candidate.magic.size()) == candidate.magic)
      return candidate.extension;
  }
  return fallbacks.at(size % fallbacks.size());
}

QTemporaryDir &Folder() {
  // Memory-backed where possible: the file is rewritten for every input.
  static QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                  ? QStringLiteral("/dev/shm/orvix-fuzz-XXXXXX")
                                  : QDir::tempPath() + QStringLiteral("/orvix-fuzz-XXXXXX"));
  return folder;
}

bool WriteInput(const std::string &path, const std::uint8_t *data, std::size_t size) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// A reader that says it succeeded must hand over pictures: callers use the
// pages without checking them again.
void CheckResult(const ReadResult &result, const char *what) {
  if (!result.ok())
    return;
  for (const ImagePage &page : result.pages) {
    if (page.image.isNull()) {
      std::fprintf(stderr, "%s: a page without pixels in a successful read\n", what);
      std::abort();
    }
  }
}

void IgnoreQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  // Metafiles draw text, which needs a GUI application; kept for the whole
  // run and never destroyed, so it is not reported as a leak.
  static int qtArgc = 1;
  static char *qtArgv[] = {(*argv)[0], nullptr};
  (void)argc;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(IgnoreQtMessages);
  static QGuiApplication *application = new QGuiApplication(qtArgc, qtArgv);
  (void)application;
  if (!Folder().isValid()) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string path =
      Folder().filePath(QStringLiteral("input")).toStdString() + ExtensionFor(data, size);
  if (!WriteInput(path, data, size)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
  const QString file = QString::fromStdString(path);

  ReadRequest all;
  all.pages = ReadRequest::AllPages;
  int lastPercent = -1;
  all.progress = [&lastPercent](int percent) { lastPercent = percent; };
  CheckResult(ImageIO::Read(file, all), "all pages");

  // The same walk handing pages over one by one, which multi-page readers
  // do on a path of their own.
  all.progress = nullptr;
  (void)ImageIO::VisitPages(file, all, [](ImagePage &page) {
    if (page.image.isNull()) {
      std::fprintf(stderr, "visit: a page without pixels\n");
      std::abort();
    }
    return true;
  });

  ReadRequest thumbnail;
  thumbnail.scaledSize = QSize(48, 48);
  CheckResult(ImageIO::Read(file, thumbnail), "thumbnail");

  (void)ImageIO::Probe(file);
  return 0;
}
