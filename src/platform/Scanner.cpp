/*
 * Lists SANE devices and scans pictures from them on a worker thread, then hands the results back
 * to the thread that owns the Scanner. Scanner queues requests to a ScannerWorker and relays its
 * signals, and it keeps the device list and an acquiring flag on its own thread. Each job opens a
 * SaneSession, which holds a process-wide mutex for as long as SANE is initialised. A scan also
 * opens a SaneDevice and reads frames until the last one, and ImageOf assembles them into a
 * QImage. A shared atomic flag lets the owner stop a scan between reads.
 */
#include "platform/Scanner.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Scanner", text); }

// A function-local static, so every Scanner in the process shares this one mutex.
std::mutex &SaneLock() {
  static std::mutex lock;
  return lock;
}

// SANE opened for one listing or one scan, closed on every way out.
class SaneSession {
public:
  // lock_ is declared before status_, so the mutex is taken before sane_init runs. It is held
  // until after sane_exit, because the destructor body runs before the members are destroyed.
  SaneSession() : lock_(SaneLock()) {
    SANE_Int version = 0;
    status_ = sane_init(&version, nullptr);
  }
  ~SaneSession() {
    if (status_ == SANE_STATUS_GOOD)
      sane_exit();
  }
  SaneSession(const SaneSession &) = delete;
  SaneSession &operator=(const SaneSession &) = delete;
  SANE_Status Status() const { return status_; }

private:
  std::lock_guard<std::mutex> lock_;
  SANE_Status status_;
};

class SaneDevice {
public:
  explicit SaneDevice(SANE_Handle handle) : handle_(handle) {}
  // sane_cancel before sane_close ends any frame still being delivered, after a finished scan as
  // well as after an early return.
  ~SaneDevice() {
    if (handle_) {
      sane_cancel(handle_);
      sane_close(handle_);
    }
  }
  SaneDevice(const SaneDevice &) = delete;
  SaneDevice &operator=(const SaneDevice &) = delete;
  SANE_Handle Get() const { return handle_; }

private:
  SANE_Handle handle_;
};

QString StatusText(SANE_Status status) { return QString::fromLocal8Bit(sane_strstatus(status)); }

// Colour where the device offers it: the picture is shown as the device
// sees it, and a grey or line-art device simply has no colour mode.
void PreferColour(SANE_Handle handle) {
  // Option 0 holds the number of options, so the real options start at 1; a null descriptor marks
  // the end.
  for (SANE_Int option = 1;; ++option) {
    const SANE_Option_Descriptor *descriptor = sane_get_option_descriptor(handle, option);
    if (!descriptor)
      return;
    if (!descriptor->name || std::strcmp(descriptor->name, SANE_NAME_SCAN_MODE) != 0)
      continue;
    // Only the first scan-mode option is examined. If it is not a settable list of strings, or its
    // list has no colour, the device keeps its current mode.
    if (descriptor->type != SANE_TYPE_STRING || descriptor->constraint_type != SANE_CONSTRAINT_STRING_LIST ||
        !SANE_OPTION_IS_SETTABLE(descriptor->cap))
      return;
    for (const SANE_String_Const *value = descriptor->constraint.string_list; *value; ++value) {
      if (std::strcmp(*value, SANE_VALUE_SCAN_MODE_COLOR) == 0) {
        // The buffer is the option's declared size but at least 8 bytes, and it is zero-filled.
        // strncpy stops one byte short of the end, so the string always ends in a NUL.
        std::vector<char> buffer(size_t(std::max<SANE_Int>(descriptor->size, 8)), '\0');
        std::strncpy(buffer.data(), *value, buffer.size() - 1);
        sane_control_option(handle, option, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
        return;
      }
    }
    return;
  }
}

struct Frame {
  SANE_Parameters parameters{};
  QByteArray data;
};

// offset counts samples, not bytes. A 16-bit sample keeps only its high byte: 0x12AB becomes 0x12.
int SampleOf(const QByteArray &data, qsizetype offset, int depth) {
  const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
  if (depth == 16) {
    quint16 value = 0;
    std::memcpy(&value, bytes + offset * 2, 2); // native byte order, as SANE delivers it
    return value >> 8;
  }
  return bytes[offset];
}

// The frames of one scan as a picture: one grey or RGB frame, or a red, a
// green and a blue frame from a three-pass device.
QImage ImageOf(const std::vector<Frame> &frames, QString *error) {
  const SANE_Parameters &first = frames.front().parameters;
  const int width = first.pixels_per_line;
  const int bytesPerLine = first.bytes_per_line;
  const int depth = first.depth;
  if (width <= 0 || bytesPerLine <= 0 || (depth != 1 && depth != 8 && depth != 16)) {
    *error = tr("the scanner sent a picture format we do not know.");
    return {};
  }
  // Only whole lines count: 1,000,000 bytes at 3000 bytes a line give 333 lines, and the last 1000
  // bytes are dropped.
  const int height = int(frames.front().data.size() / bytesPerLine);
  if (height <= 0) {
    *error = tr("the scanner sent no picture.");
    return {};
  }
  const bool grey = first.format == SANE_FRAME_GRAY;
  const bool rgb = first.format == SANE_FRAME_RGB;
  QImage image(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  if (image.isNull()) {
    *error = tr("there is not enough memory for the picture.");
    return {};
  }
  if (grey || rgb) {
    const QByteArray &data = frames.front().data;
    const int channels = rgb ? 3 : 1;
    for (int y = 0; y < height; ++y) {
      uchar *line = image.scanLine(y);
      const qsizetype row = qsizetype(y) * bytesPerLine;
      for (int x = 0; x < width * channels; ++x) {
        // In line art, x / 8 picks the byte and 7 - x % 8 the bit, most significant first: pixel 9
        // is bit 6 of byte 1.
        if (depth == 1) {
          // Line art: a set bit is black.
          const bool black = (uchar(data.at(row + x / 8)) >> (7 - x % 8)) & 1;
          line[x] = black ? 0 : 255;
        } else {
          line[x] = uchar(SampleOf(data, (depth == 16 ? row / 2 : row) + x, depth));
        }
      }
    }
    return image;
  }
  // Three passes, one colour each.
  for (const Frame &frame : frames) {
    int channel = -1;
    switch (frame.parameters.format) {
    case SANE_FRAME_RED:
      channel = 0;
      break;
    case SANE_FRAME_GREEN:
      channel = 1;
      break;
    case SANE_FRAME_BLUE:
      channel = 2;
      break;
    default:
      break;
    }
    if (channel < 0 || frame.parameters.depth == 1) {
      *error = tr("the scanner sent a picture format we do not know.");
      return {};
    }
    // A frame shorter than the first fills only the lines it has, so no read goes past the end of
    // its data.
    const int frameHeight = std::min<int>(height, int(frame.data.size() / bytesPerLine));
    for (int y = 0; y < frameHeight; ++y) {
      uchar *line = image.scanLine(y);
      const qsizetype row = qsizetype(y) * bytesPerLine;
      for (int x = 0; x < width; ++x)
        line[x * 3 + channel] = uchar(SampleOf(frame.data, (depth == 16 ? row / 2 : row) + x, depth));
    }
  }
  return image;
}

} // namespace

QString ScannerDevice::Caption() const {
  // With vendor and model both empty only a space remains, and trimmed() clears it, so the name is
  // used instead.
  const QString both = QStringLiteral("%1 %2").arg(vendor, model).trimmed();
  return both.isEmpty() ? name : both;
}

// Runs every SANE call of its Scanner, one at a time, on the Scanner's
// thread.
class ScannerWorker : public QObject {
  Q_OBJECT
public:
  explicit ScannerWorker(std::shared_ptr<std::atomic<bool>> cancel) : cancel_(std::move(cancel)) {}

  void ListDevices() {
    QList<ScannerDevice> devices;
    QString error;
    const SaneSession session;
    if (session.Status() != SANE_STATUS_GOOD) {
      error = tr("Scanners cannot be used: %1").arg(StatusText(session.Status()));
    } else {
      const SANE_Device **list = nullptr;
      // SANE_FALSE asks for network devices as well as local ones. The list belongs to SANE and
      // lasts only until sane_exit, so each entry is copied into QStrings while the session is
      // still open.
      const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
      if (status != SANE_STATUS_GOOD) {
        error = tr("The scanners could not be listed: %1").arg(StatusText(status));
      } else {
        for (const SANE_Device **device = list; device && *device; ++device)
          devices.append({QString::fromLocal8Bit((*device)->name), QString::fromLocal8Bit((*device)->vendor),
                          QString::fromLocal8Bit((*device)->model), QString::fromLocal8Bit((*device)->type)});
      }
    }
    Q_EMIT Listed(devices, error);
  }

  void Scan(const QString &deviceName) {
    QString error;
    QImage image = ScanImage(deviceName, &error);
    // The flag is checked first, so a scan stopped by Cancel is reported as Cancelled, whichever
    // step noticed the cancel.
    if (cancel_->load())
      Q_EMIT Cancelled();
    else if (image.isNull())
      Q_EMIT Failed(tr("The picture could not be acquired from \u201c%1\u201d: %2").arg(deviceName, error));
    else
      Q_EMIT Scanned(image);
  }

Q_SIGNALS:
  void Listed(const QList<ScannerDevice> &devices, const QString &error);
  void ProgressMade(int percent);
  void Scanned(const QImage &image);
  void Failed(const QString &message);
  void Cancelled();

private:
  QImage ScanImage(const QString &deviceName, QString *error) {
    const SaneSession session;
    if (session.Status() != SANE_STATUS_GOOD) {
      *error = StatusText(session.Status());
      return {};
    }
    SANE_Handle handle = nullptr;
    const SANE_Status opened = sane_open(deviceName.toLocal8Bit().constData(), &handle);
    if (opened != SANE_STATUS_GOOD) {
      *error = StatusText(opened);
      return {};
    }
    const SaneDevice device(handle);
    PreferColour(handle);

    std::vector<Frame> frames;
    int lastPercent = -1;
    for (;;) {
      // Checked before each pass as well as between reads, so a cancel between the passes of a
      // three-pass scan stops before the next sane_start.
      if (cancel_->load())
        return {};
      SANE_Status status = sane_start(handle);
      if (status != SANE_STATUS_GOOD) {
        *error = StatusText(status);
        return {};
      }
      Frame frame;
      status = sane_get_parameters(handle, &frame.parameters);
      if (status != SANE_STATUS_GOOD) {
        *error = StatusText(status);
        return {};
      }
      const SANE_Parameters &p = frame.parameters;
      const bool threePass =
          p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
      // expected is the byte count of the whole scan, and before is the count of the passes
      // already read. With 1000 lines of 3000 bytes in three passes, 1,500,000 bytes into the
      // second pass give (3,000,000 + 1,500,000) * 100 / 9,000,000 = 50 percent. An unknown line
      // count gives expected 0.
      const qint64 expected = p.lines > 0 ? qint64(p.lines) * p.bytes_per_line * (threePass ? 3 : 1) : 0;
      const qint64 before = qint64(frames.size()) * (p.lines > 0 ? qint64(p.lines) * p.bytes_per_line : 0);
      std::vector<SANE_Byte> buffer(64 * 1024);
      for (;;) {
        if (cancel_->load()) {
          sane_cancel(handle);
          return {};
        }
        SANE_Int length = 0;
        status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &length);
        if (status == SANE_STATUS_EOF)
          break;
        if (status != SANE_STATUS_GOOD) {
          *error = StatusText(status);
          return {};
        }
        frame.data.append(reinterpret_cast<const char *>(buffer.data()), length);
        if (expected > 0) {
          const int percent = int(std::min<qint64>(100, (before + frame.data.size()) * 100 / expected));
          // Progress is sent only when the percentage changes. When the size is unknown, a single
          // 0 tells the owner that the scan has started.
          if (percent != lastPercent)
            Q_EMIT ProgressMade(lastPercent = percent);
        } else if (lastPercent < 0) {
          Q_EMIT ProgressMade(lastPercent = 0);
        }
      }
      const bool last = p.last_frame;
      frames.push_back(std::move(frame));
      // At most three frames are kept, even when the device never marks a frame as the last.
      if (last || frames.size() >= 3)
        break;
    }
    return ImageOf(frames, error);
  }

  std::shared_ptr<std::atomic<bool>> cancel_;
};

Scanner::Scanner(QObject *parent)
    : QObject(parent), cancel_(std::make_shared<std::atomic<bool>>(false)),
      worker_(new ScannerWorker(cancel_)) {
  // The static's initialiser registers the types once per process; queued signals need the
  // registration to carry devices across threads.
  static const int registered = [] {
    qRegisterMetaType<ScannerDevice>();
    qRegisterMetaType<QList<ScannerDevice>>();
    return 0;
  }();
  Q_UNUSED(registered);
  worker_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  // With this as the context, each handler runs as a queued call on the Scanner's thread, which is
  // where devices_ and acquiring_ are read and written.
  connect(worker_, &ScannerWorker::Listed, this,
          [this](const QList<ScannerDevice> &devices, const QString &error) {
            devices_ = devices;
            Q_EMIT DevicesListed(devices, error);
          });
  connect(worker_, &ScannerWorker::ProgressMade, this, &Scanner::Progress);
  connect(worker_, &ScannerWorker::Scanned, this, [this](const QImage &image) {
    acquiring_ = false;
    Q_EMIT Acquired(image);
  });
  connect(worker_, &ScannerWorker::Failed, this, [this](const QString &message) {
    acquiring_ = false;
    Q_EMIT AcquireFailed(message);
  });
  connect(worker_, &ScannerWorker::Cancelled, this, [this] {
    acquiring_ = false;
    Q_EMIT AcquireCancelled();
  });
  thread_.setObjectName(QStringLiteral("Scanner"));
  thread_.start();
}

Scanner::~Scanner() {
  // Setting the flag first makes a running scan return at its next check. quit takes effect only
  // once the current job returns, and wait blocks until then, a device listing included.
  cancel_->store(true);
  thread_.quit();
  thread_.wait();
}

void Scanner::RefreshDevices() {
  QMetaObject::invokeMethod(worker_, &ScannerWorker::ListDevices, Qt::QueuedConnection);
}

void Scanner::Acquire(const QString &deviceName) {
  // Only the result handlers clear acquiring_, so a second request made before the first result
  // arrives is refused.
  if (acquiring_) {
    Q_EMIT AcquireFailed(tr("A picture is being acquired already."));
    return;
  }
  acquiring_ = true;
  // Clears any cancel left over from an earlier scan, so it cannot stop the new one.
  cancel_->store(false);
  QMetaObject::invokeMethod(
      worker_, [worker = worker_, deviceName] { worker->Scan(deviceName); }, Qt::QueuedConnection);
}

void Scanner::Cancel() {
  if (acquiring_)
    cancel_->store(true);
}

#include "Scanner.moc"
