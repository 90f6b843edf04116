#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

// Stands in for the named mutex, the window search and the two hand-off
// channels (the DDE conversation and WM_COPYDATA) that let a second start of
// the program reach the running one.
//
// The running instance listens on a local socket in the user's runtime
// folder. Messages are frames: one kind byte, a 32-bit big-endian length and
// that many bytes of UTF-8 text. A frame that is too long or of an unknown
// kind ends the connection; nothing from it is acted on.
namespace InstanceProtocol {
enum Kind : char {
  Identify = 'Q', // client asks who is listening
  Identity = 'I', // server answers with its executable path
  Macro = 'M',    // the DDE macro, lines separated by "\n"
  CopyData = 'C', // the browser add-on's hand-off text
  Done = 'K',     // the server has finished acting on a macro
};
constexpr int kMaxPayload = 256 * 1024;

QByteArray Frame(Kind kind, const QString &text);
} // namespace InstanceProtocol

// The mutex name of an executable path: ":" and path separators become "_".
QString InstanceMutexName(const QString &exeName);

// Where the running instance of an executable listens.
QString InstanceServerName(const QString &exeName);

// The named mutex: held for the life of the object. A lock left behind by a
// process that no longer runs is reclaimed.
class InstanceLock {
public:
  explicit InstanceLock(const QString &mutexName);
  bool Acquired() const { return acquired_; }

private:
  std::unique_ptr<QLockFile> lock_;
  bool acquired_ = false;
};

// The running instance's end: the DDE server conversation `Zeph_Main`
// together with the copy-data receiver.
class InstanceServer : public QObject {
  Q_OBJECT
public:
  InstanceServer(const QString &exeName, QObject *parent = nullptr);
  ~InstanceServer() override;

  // The text a searching instance compares with its own executable path.
  void SetIdentity(const QString &identity) { identity_ = identity; }

  // Starts listening. With `ownsName` set (the caller holds the instance
  // lock) a socket left behind by a crashed instance is replaced.
  bool Listen(bool ownsName);

Q_SIGNALS:
  void MacroReceived(const QStringList &lines);
  void CopyDataReceived(const QString &text);

private:
  void OnNewConnection();
  void OnReadyRead(QLocalSocket *socket);

  QString exeName_;
  QString identity_;
  QLocalServer *server_;
};

// A second start's end of the channel.
class InstanceClient {
public:
  explicit InstanceClient(const QString &exeName);
  ~InstanceClient();

  // The window search: connects to the running instance of `exeName` and
  // checks that it is this installation.
  bool FindRunningInstance(int waitMs = 1000);

  // Sends a DDE macro and waits until the running instance has acted on it.
  bool SendMacro(const QString &macro, int waitMs);
  bool SendCopyData(const QString &text, int waitMs);

private:
  bool Send(InstanceProtocol::Kind kind, const QString &text, int waitMs);
  bool ReadFrame(InstanceProtocol::Kind &kind, QString &text, int waitMs);

  QString exeName_;
  std::unique_ptr<QLocalSocket> socket_;
  QByteArray buffer_;
};

// FindRunningMainWindow: up to `tries` searches, 100 ms apart.
bool FindRunningMainWindow(InstanceClient &client, int tries = 20);
