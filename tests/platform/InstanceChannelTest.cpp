/*
 * Tests the single-instance channel. An InstanceServer listens under a name derived from the
 * executable path, and an InstanceClient finds it and hands off macros or copy data in frames.
 * Each frame is a kind byte and a big-endian 32-bit length followed by text. The server's
 * MacroReceived and CopyDataReceived signals are recorded by spies. Every client runs on a worker
 * thread, because its blocking calls need the main thread's event loop to keep serving. The named
 * lock and the mutex-name mapping are checked on their own.
 */
#include "platform/InstanceChannel.h"

#include <QEventLoop>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace {

const QString kExe = QStringLiteral("/opt/Vantrel/Orvix Image Browser 4/Pictor4");
constexpr int kWaitMs = 5000;

// The client blocks in waitFor... calls, while the server only answers from
// this thread's event loop: the client gets a thread of its own (and creates
// and destroys its socket there) while this thread serves.
template <typename F> auto WhileServing(F call) -> decltype(call()) {
  // An optional is used because the call's result type need not be default-constructible. The
  // worker always fills it before the quit is queued, so it is set once join returns.
  std::optional<decltype(call())> result;
  QEventLoop loop;
  std::thread worker([&] {
    result = call();
    // The quit is queued to the loop's thread. If the worker finishes before exec() starts, the
    // posted quit still ends the loop once it runs, so the loop cannot hang.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  return *result;
}

// Builds a bare header for frames the client API would never send. For example, Header('X', 4)
// gives the bytes 'X', 0, 0, 0, 4.
QByteArray Header(char kind, quint32 length) {
  QByteArray bytes(5, '\0');
  bytes[0] = kind;
  qToBigEndian<quint32>(length, bytes.data() + 1);
  return bytes;
}

class InstanceChannelTest : public testing::Test {
protected:
  // Every test starts with a listening server started with true. The latecomer test below
  // contrasts this with one started with false.
  void SetUp() override { ASSERT_TRUE(server.Listen(true)); }

  // The connection of a second start: finds the server, then sends.
  bool ConnectAndSend(const std::function<bool(InstanceClient &)> &send) {
    return WhileServing([&] {
      InstanceClient client(kExe);
      // Short-circuits, so send runs only once the running instance has been found.
      return client.FindRunningInstance(kWaitMs) && send(client);
    });
  }

  InstanceServer server{kExe};
  // The spies record each emission's arguments: at(i).at(0) is the first argument of the i-th
  // signal.
  QSignalSpy macros{&server, &InstanceServer::MacroReceived};
  QSignalSpy copyData{&server, &InstanceServer::CopyDataReceived};
};

TEST_F(InstanceChannelTest, FindsOnlyTheInstanceThatNamesTheSameExecutable) {
  EXPECT_TRUE(WhileServing([] { return InstanceClient(kExe).FindRunningInstance(kWaitMs); }));
  // Another installation listens elsewhere, so it is not found at all.
  EXPECT_FALSE(
      WhileServing([] { return InstanceClient(kExe + QStringLiteral("2")).FindRunningInstance(kWaitMs); }));

  // A listener on this socket that answers with another identity is not it.
  server.SetIdentity(QStringLiteral("/elsewhere/Pictor4"));
  // Both a wrong identity and an empty one must make the search fail.
  EXPECT_FALSE(WhileServing([] { return InstanceClient(kExe).FindRunningInstance(kWaitMs); }));
  server.SetIdentity(QString());
  EXPECT_FALSE(WhileServing([] { return InstanceClient(kExe).FindRunningInstance(kWaitMs); }));
  EXPECT_TRUE(macros.isEmpty());
}

TEST_F(InstanceChannelTest, ServerWithoutTheLockLeavesARunningInstanceReachable) {
  // A start that holds no lock and found nobody in time must not cut the
  // running instance off from later starts.
  InstanceServer latecomer(kExe);
  latecomer.SetIdentity(QStringLiteral("latecomer"));
  // Listen(false) fails while the first server holds the name, and the first server must stay
  // findable afterwards.
  EXPECT_FALSE(latecomer.Listen(false));
  EXPECT_TRUE(WhileServing([] { return InstanceClient(kExe).FindRunningInstance(kWaitMs); }));
}

TEST_F(InstanceChannelTest, MacroArrivesAsLinesBeforeTheSenderIsReleased) {
  struct Case {
    QString macro;
    QStringList lines;
  };
  const QList<Case> cases = {
      {QStringLiteral("EXIT"), {QStringLiteral("EXIT")}},
      {QStringLiteral("IE\nhttp://example.invalid/a b\nid=1; x=2"),
       {QStringLiteral("IE"), QStringLiteral("http://example.invalid/a b"), QStringLiteral("id=1; x=2")}},
      {QStringLiteral("/home/u/Bilder/Größe €😀.png"), {QStringLiteral("/home/u/Bilder/Größe €😀.png")}},
      // Only brings the running instance forward.
      {QString(), {}},
  };
  // The slot increments this on the main thread while the worker reads it, so it is atomic.
  // Checking it right after SendMacro returns proves the server acted before releasing the sender.
  std::atomic<int> handled{0};
  QObject::connect(&server, &InstanceServer::MacroReceived, [&] { ++handled; });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.macro.toStdString());
    macros.clear();
    const int before = handled;
    EXPECT_TRUE(ConnectAndSend(
        [&](InstanceClient &client) { return client.SendMacro(c.macro, kWaitMs) && handled == before + 1; }));
    ASSERT_EQ(macros.size(), 1);
    EXPECT_EQ(macros.at(0).at(0).toStringList(), c.lines);
  }
}

TEST_F(InstanceChannelTest, OneConnectionCarriesSeveralHandOffsUpToTheSizeLimit) {
  // This is exactly kMaxPayload characters, while kMaxPayload + 1 is rejected as malformed below.
  const QString largest(InstanceProtocol::kMaxPayload, QLatin1Char('a'));
  EXPECT_TRUE(ConnectAndSend([&](InstanceClient &client) {
    return client.SendCopyData(QStringLiteral("IEhttp://example.invalid/ü"), kWaitMs) &&
           client.SendMacro(QStringLiteral("EXIT"), kWaitMs) && client.SendCopyData(largest, kWaitMs);
  }));
  // Three hand-offs travel over one connection: two copy-data frames in order, plus one macro.
  ASSERT_EQ(copyData.size(), 2);
  EXPECT_EQ(copyData.at(0).at(0).toString(), QStringLiteral("IEhttp://example.invalid/ü"));
  EXPECT_EQ(copyData.at(1).at(0).toString(), largest);
  ASSERT_EQ(macros.size(), 1);
}

TEST_F(InstanceChannelTest, FrameArrivingInPiecesIsActedOnOnceComplete) {
  QLocalSocket raw;
  raw.connectToServer(InstanceServerName(kExe));
  ASSERT_TRUE(raw.waitForConnected(kWaitMs));
  // Cut inside the header and inside a multi-byte character.
  const QByteArray bytes = InstanceProtocol::Frame(InstanceProtocol::Macro, QStringLiteral("/tmp/ä.png"));
  // The frame is written one byte at a time, with events processed after each byte, so the server
  // sees every partial state. No macro may appear before the last byte.
  for (char byte : bytes) {
    EXPECT_TRUE(macros.isEmpty());
    raw.write(&byte, 1);
    ASSERT_TRUE(raw.waitForBytesWritten(kWaitMs));
    QCoreApplication::processEvents();
  }
  // If the signal already arrived, wait() is skipped, since waiting would only time out.
  ASSERT_TRUE(macros.size() == 1 || macros.wait(kWaitMs));
  ASSERT_EQ(macros.size(), 1);
  EXPECT_EQ(macros.at(0).at(0).toStringList(), QStringList{QStringLiteral("/tmp/ä.png")});
}

TEST_F(InstanceChannelTest, MalformedFrameEndsItsConnectionOnly) {
  const QByteArray followUp = InstanceProtocol::Frame(InstanceProtocol::Macro, QStringLiteral("EXIT"));
  struct Case {
    const char *name;
    QByteArray bytes;
  };
  const QList<Case> cases = {
      {"unknown kind", Header('X', 4) + "EXIT"},
      {"a kind only the server sends", Header(InstanceProtocol::Done, 0)},
      {"length one over the limit", Header(InstanceProtocol::Macro, InstanceProtocol::kMaxPayload + 1)},
      {"length far over the limit", Header(InstanceProtocol::CopyData, 0xFFFFFFFFu)},
      {"invalid UTF-8", Header(InstanceProtocol::Macro, 2) + "\xC3\x28"},
      {"overlong UTF-8 encoding", Header(InstanceProtocol::Macro, 2) + "\xC0\xAF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QLocalSocket raw;
    QSignalSpy disconnected(&raw, &QLocalSocket::disconnected);
    raw.connectToServer(InstanceServerName(kExe));
    ASSERT_TRUE(raw.waitForConnected(kWaitMs));
    // A good frame behind the bad one must not be acted on either.
    raw.write(c.bytes + followUp);
    // A malformed frame makes the server close this connection.
    EXPECT_TRUE(disconnected.wait(kWaitMs));
    EXPECT_TRUE(macros.isEmpty());
    EXPECT_TRUE(copyData.isEmpty());
    // The server sends no reply on a rejected connection.
    EXPECT_TRUE(raw.readAll().isEmpty());
  }

  // After every bad connection, the server still accepts a normal one.
  EXPECT_TRUE(
      ConnectAndSend([](InstanceClient &client) { return client.SendMacro(QStringLiteral("x"), kWaitMs); }));
  EXPECT_EQ(macros.size(), 1);
}

TEST(InstanceLockTest, HeldUntilDestroyed) {
  const QString name = InstanceMutexName(kExe);
  auto first = std::make_unique<InstanceLock>(name);
  // The lock is per name, so a second holder of the same name fails and a different name succeeds.
  ASSERT_TRUE(first->Acquired());
  EXPECT_FALSE(InstanceLock(name).Acquired());
  EXPECT_TRUE(InstanceLock(InstanceMutexName(kExe + QStringLiteral("2"))).Acquired());
  first.reset();
  EXPECT_TRUE(InstanceLock(name).Acquired());
}

TEST(InstanceMutexNameTest, ReplacesDriveAndPathSeparators) {
  // The colon and both kinds of separator each become an underscore.
  EXPECT_EQ(InstanceMutexName(QStringLiteral("C:\\Program Files\\Orvix/Pictor4.exe")),
            QStringLiteral("C__Program Files_Orvix_Pictor4.exe"));
  EXPECT_EQ(InstanceMutexName(QStringLiteral("/usr/bin/Pictor4")), QStringLiteral("_usr_bin_Pictor4"));
}

} // namespace
