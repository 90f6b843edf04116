#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One request as it arrived at the test server.
struct TestHttpRequest {
  QByteArray method;
  QByteArray target;                            // path and query, as sent
  QByteArray localAddress;                      // "127.0.0.1" or "127.0.0.2": which host was asked
  QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
  int connection = 0;                           // serial number of the TCP connection (from 1)

  QByteArray Path() const; // target without its query
  // The first header of that name (lower case); empty when absent.
  QByteArray Header(const QByteArray &name) const;
  bool HasHeader(const QByteArray &name) const;
};

// How a handler answers. Writes fail (return false) once the client has
// gone or the server is shutting down; long-running answers stop then.
class TestHttpResponder {
public:
  // A complete answer with Content-Length.
  void Send(int status, const QByteArray &body, const QByteArray &contentType = "text/html; charset=utf-8",
            const QList<QPair<QByteArray, QByteArray>> &headers = {});
  // Status line and headers only; the handler writes the body itself.
  bool SendHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers);
  bool Write(const QByteArray &bytes);
  bool WriteChunk(const QByteArray &bytes);
  // Waits without holding up the server's shutdown; false when shutting down.
  bool Wait(int milliseconds);
  // The connection is closed after this answer.
  void CloseConnection() { keepAlive_ = false; }

private:
  friend class HttpTestServer;
  TestHttpResponder(int socket, int stopFd, bool isHead)
      : socket_(socket), stopFd_(stopFd), isHead_(isHead) {}
  int socket_;
  int stopFd_;
  bool isHead_;
  bool keepAlive_ = true;
  bool answered_ = false;
  bool failed_ = false;
};

using TestHttpHandler = std::function<void(const TestHttpRequest &, TestHttpResponder &)>;

// A scripted HTTP/1.1 server for tests, listening on 127.0.0.1 and on
// 127.0.0.2 (a second host for "another site") with the same port. Every
// connection gets a thread of its own; connections are kept alive. Unknown
// paths answer 404. Everything it received can be inspected afterwards.
class HttpTestServer {
public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer &) = delete;
  HttpTestServer &operator=(const HttpTestServer &) = delete;

  bool IsListening() const { return port_ > 0; }
  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" + path, and the same on 127.0.0.2.
  QString Url(const QString &path) const;
  QString OtherHostUrl(const QString &path) const;

  // Answers requests for path (without query). An empty address serves both
  // hosts; "127.0.0.2" only the second one. A later route for the same path
  // and address replaces the earlier one.
  void Route(const QString &path, TestHttpHandler handler, const QByteArray &address = {});
  void AddPage(const QString &path, const QByteArray &html, const QByteArray &address = {});
  void AddFile(const QString &path, const QByteArray &bytes, const QByteArray &contentType,
               const QByteArray &address = {});
  void AddRedirect(const QString &path, const QString &location, int status = 302,
                   const QByteArray &address = {});
  void AddStatus(const QString &path, int status, const QByteArray &address = {});
  // A page that sets a cookie ("name=value; Path=/").
  void AddSetCookie(const QString &path, const QByteArray &setCookie, const QByteArray &html = "ok",
                    const QByteArray &address = {});
  // Paths starting with prefix need these basic credentials; otherwise 401
  // with a Basic challenge for realm.
  void RequireBasicAuth(const QString &prefix, const QByteArray &realm, const QString &userName,
                        const QString &password, const QByteArray &address = {});
  // A chunked body that never ends.
  void AddEndlessChunked(const QString &path);
  // A body of one byte every stepMilliseconds, never ending.
  void AddSlowDrip(const QString &path, int stepMilliseconds);
  // A gzip-encoded body that inflates to decodedBytes zero bytes.
  void AddGzipBomb(const QString &path, qint64 decodedBytes);

  QList<TestHttpRequest> Requests() const;
  QList<TestHttpRequest> RequestsFor(const QString &path) const;
  int ConnectionCount() const { return connectionCount_.load(); }
  void ClearRequests();

private:
  struct AuthRule {
    QByteArray prefix;
    QByteArray realm;
    QByteArray expected; // "Basic ..."
    QByteArray address;
  };
  void AcceptLoop();
  void ServeConnection(int socket, int serial, QByteArray localAddress);
  void Dispatch(const TestHttpRequest &request, TestHttpResponder &responder);

  int port_ = 0;
  int listeners_[2] = {-1, -1};
  int stopPipe_[2] = {-1, -1};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::map<std::pair<QByteArray, QByteArray>, TestHttpHandler> routes_; // (address, path)
  std::vector<AuthRule> authRules_;
  QList<TestHttpRequest> requests_;
  std::vector<std::thread> connectionThreads_;
  std::vector<int> connectionSockets_;
  std::atomic<int> connectionCount_{0};
  bool stopping_ = false;
};
