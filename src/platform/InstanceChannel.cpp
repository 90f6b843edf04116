/*
 * Lets a later start of the program find an instance already running for the same executable and
 * hand it a macro or text over a local socket. InstanceLock holds a lock file named from a hash of
 * the mutex name. InstanceServer listens on a socket named from a hash of the executable path and
 * answers each frame. InstanceClient connects, checks the identity and then sends. Every message
 * is one frame: a kind byte, a big-endian 32-bit payload length, then the UTF-8 text. SendMacro
 * and SendCopyData reuse the socket and buffer left by a successful FindRunningInstance and fail
 * without one.
 */
#include "platform/InstanceChannel.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

namespace {

// One kind byte followed by four length bytes.
constexpr int kHeaderSize = 5;
// A client that connects and never completes a frame is dropped after this.
constexpr int kIdleConnectionMs = 30000;

// Falls back to the temporary folder when the platform reports no runtime folder, so socket and
// lock names are never relative.
QString RuntimeFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty())
    folder = QDir::tempPath();
  return folder;
}

// Returns 1 with a complete frame taken off the front of `buffer`, 0 when
// more bytes are needed, -1 when the bytes cannot be a frame.
int TakeFrame(QByteArray &buffer, InstanceProtocol::Kind &kind, QString &text) {
  using namespace InstanceProtocol;
  if (buffer.size() < kHeaderSize)
    return 0;
  const char k = buffer.at(0);
  if (k != Identify && k != Identity && k != Macro && k != CopyData && k != Done)
    return -1;
  const quint32 length = qFromBigEndian<quint32>(buffer.constData() + 1);
  // A length over the limit is refused at once instead of waiting for bytes that would only fill
  // the buffer.
  if (length > static_cast<quint32>(kMaxPayload))
    return -1;
  // Example: a header announcing 3 bytes in a 7-byte buffer returns 0 and leaves the buffer
  // untouched until 8 bytes are there.
  if (buffer.size() < kHeaderSize + static_cast<qsizetype>(length))
    return 0;
  const QByteArray payload = buffer.mid(kHeaderSize, length);
  buffer.remove(0, kHeaderSize + length);
  QString decoded = QString::fromUtf8(payload);
  // fromUtf8 replaces bad bytes instead of failing, so the round trip is what detects a payload
  // that is not valid UTF-8.
  if (decoded.toUtf8() != payload)
    return -1;
  kind = static_cast<Kind>(k);
  text = std::move(decoded);
  return 1;
}

} // namespace

QByteArray InstanceProtocol::Frame(Kind kind, const QString &text) {
  const QByteArray payload = text.toUtf8();
  QByteArray bytes(kHeaderSize, '\0');
  bytes[0] = kind;
  qToBigEndian<quint32>(static_cast<quint32>(payload.size()), bytes.data() + 1);
  return bytes + payload;
}

// Turns the executable path into a single name, e.g. "C:\App\x.exe" becomes "C__App_x.exe".
QString InstanceMutexName(const QString &exeName) {
  QString name = exeName;
  name.replace(QLatin1Char(':'), QLatin1Char('_'));
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  name.replace(QLatin1Char('\\'), QLatin1Char('_'));
  return name;
}

QString InstanceServerName(const QString &exeName) {
  // Socket paths are short (108 bytes); the executable path is not.
  const QByteArray hash = QCryptographicHash::hash(exeName.toUtf8(), QCryptographicHash::Sha256).toHex();
  // The first 16 hex characters of the digest keep the path short and the same for every start of
  // one executable.
  return RuntimeFolder() + QStringLiteral("/pictor4-") + QString::fromLatin1(hash.left(16)) +
         QStringLiteral(".socket");
}

InstanceLock::InstanceLock(const QString &mutexName) {
  if (mutexName.isEmpty())
    return;
  const QByteArray hash = QCryptographicHash::hash(mutexName.toUtf8(), QCryptographicHash::Sha256).toHex();
  lock_ = std::make_unique<QLockFile>(RuntimeFolder() + QStringLiteral("/pictor4-") +
                                      QString::fromLatin1(hash.left(16)) + QStringLiteral(".lock"));
  // No expiry by age: a running instance keeps its lock however long it
  // runs. QLockFile still reclaims a lock whose owner process is gone.
  lock_->setStaleLockTime(0);
  // Returns at once; acquired_ stays false while another live process holds the file.
  acquired_ = lock_->tryLock(0);
}

InstanceServer::InstanceServer(const QString &exeName, QObject *parent)
    : QObject(parent), exeName_(exeName), identity_(exeName), server_(new QLocalServer(this)) {
  // Limits connections to the user who runs the server.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &InstanceServer::OnNewConnection);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::Listen(bool ownsName) {
  if (exeName_.isEmpty())
    return false;
  const QString name = InstanceServerName(exeName_);
  // With access options QLocalServer binds elsewhere and renames the socket
  // into place, replacing a running instance's socket without any error.
  if (!ownsName && QFileInfo::exists(name))
    return false;
  if (server_->listen(name))
    return true;
  // A caller that owns the name treats a socket still in use as left behind by a process that is
  // gone, removes it and tries exactly once more.
  if (ownsName && server_->serverError() == QAbstractSocket::AddressInUseError) {
    QLocalServer::removeServer(name);
    return server_->listen(name);
  }
  return false;
}

void InstanceServer::OnNewConnection() {
  while (QLocalSocket *socket = server_->nextPendingConnection()) {
    // Parented to the server so that open connections go with it.
    socket->setParent(this);
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->start(kIdleConnectionMs);
    // The timer starts once here, at connection time, and the shown code never restarts it.
    connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
  }
}

void InstanceServer::OnReadyRead(QLocalSocket *socket) {
  // Bytes of an incomplete frame are kept on the socket between readyRead calls and joined with
  // the new ones.
  QByteArray buffer = socket->property("frameBuffer").toByteArray() + socket->readAll();
  for (;;) {
    InstanceProtocol::Kind kind{};
    QString text;
    const int taken = TakeFrame(buffer, kind, text);
    if (taken < 0) {
      socket->abort();
      return;
    }
    if (taken == 0)
      break;
    switch (kind) {
    case InstanceProtocol::Identify:
      socket->write(InstanceProtocol::Frame(InstanceProtocol::Identity, identity_));
      break;
    case InstanceProtocol::Macro: {
      QStringList lines;
      // Empty text yields no lines rather than one empty line; lines ending in CRLF lose the
      // carriage return.
      if (!text.isEmpty())
        lines = text.split(QLatin1Char('\n'));
      for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
          line.chop(1);
      // The socket may go while the macro runs (it can close the program).
      QPointer<QLocalSocket> guard(socket);
      Q_EMIT MacroReceived(lines);
      // If the socket was deleted during the signal, nothing more may touch it, not even to save
      // the buffer.
      if (!guard)
        return;
      socket->write(InstanceProtocol::Frame(InstanceProtocol::Done, QString()));
      socket->flush();
      break;
    }
    case InstanceProtocol::CopyData: {
      QPointer<QLocalSocket> guard(socket);
      Q_EMIT CopyDataReceived(text);
      if (!guard)
        return;
      socket->write(InstanceProtocol::Frame(InstanceProtocol::Done, QString()));
      socket->flush();
      break;
    }
    // Identity and Done travel only from server to client, so receiving one ends the connection.
    default:
      socket->abort();
      return;
    }
  }
  socket->setProperty("frameBuffer", buffer);
}

InstanceClient::InstanceClient(const QString &exeName) : exeName_(exeName) {}

InstanceClient::~InstanceClient() = default;

bool InstanceClient::FindRunningInstance(int waitMs) {
  if (exeName_.isEmpty())
    return false;
  // A fresh socket and an empty buffer each time, so nothing from an earlier attempt is parsed.
  socket_ = std::make_unique<QLocalSocket>();
  buffer_.clear();
  socket_->connectToServer(InstanceServerName(exeName_));
  if (!socket_->waitForConnected(waitMs)) {
    socket_.reset();
    return false;
  }
  InstanceProtocol::Kind kind{};
  QString identity;
  // The answered identity must equal this executable name exactly, so a socket that belongs to
  // another executable is not used.
  if (!Send(InstanceProtocol::Identify, QString(), waitMs) || !ReadFrame(kind, identity, waitMs) ||
      kind != InstanceProtocol::Identity || identity != exeName_) {
    socket_.reset();
    return false;
  }
  return true;
}

bool InstanceClient::SendMacro(const QString &macro, int waitMs) {
  InstanceProtocol::Kind kind{};
  QString text;
  return Send(InstanceProtocol::Macro, macro, waitMs) && ReadFrame(kind, text, waitMs) &&
         kind == InstanceProtocol::Done;
}

bool InstanceClient::SendCopyData(const QString &text, int waitMs) {
  InstanceProtocol::Kind kind{};
  QString reply;
  return Send(InstanceProtocol::CopyData, text, waitMs) && ReadFrame(kind, reply, waitMs) &&
         kind == InstanceProtocol::Done;
}

bool InstanceClient::Send(InstanceProtocol::Kind kind, const QString &text, int waitMs) {
  if (!socket_ || socket_->state() != QLocalSocket::ConnectedState)
    return false;
  socket_->write(InstanceProtocol::Frame(kind, text));
  // One deadline is shared by every wait, so the whole write takes at most about waitMs.
  QDeadlineTimer deadline(waitMs);
  while (socket_->bytesToWrite() > 0) {
    if (!socket_->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
      return false;
  }
  return true;
}

bool InstanceClient::ReadFrame(InstanceProtocol::Kind &kind, QString &text, int waitMs) {
  if (!socket_)
    return false;
  QDeadlineTimer deadline(waitMs);
  for (;;) {
    // Bytes already received are parsed before waiting, so a frame that came with the previous
    // read is not missed.
    buffer_ += socket_->readAll();
    const int taken = TakeFrame(buffer_, kind, text);
    if (taken != 0)
      return taken > 0;
    if (deadline.hasExpired() || !socket_->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      return false;
  }
}

// Each try uses FindRunningInstance's default wait; with tries 5 there are up to five connection
// attempts with 100 ms pauses between them.
bool FindRunningMainWindow(InstanceClient &client, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (client.FindRunningInstance())
      return true;
    QThread::msleep(100);
  }
  return false;
}
