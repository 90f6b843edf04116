#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <cerrno>

namespace {

// Codes not listed still get a non-empty phrase, so the status line keeps its three parts.
QByteArray ReasonPhrase(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 204:
    return "No Content";
  case 301:
    return "Moved Permanently";
  case 302:
    return "Found";
  case 303:
    return "See Other";
  case 307:
    return "Temporary Redirect";
  case 308:
    return "Permanent Redirect";
  case 401:
    return "Unauthorized";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 500:
    return "Internal Server Error";
  default:
    return "Status";
  }
}

// Port 0 lets the system choose a free port. SOCK_CLOEXEC keeps the socket out of child processes.
// On any failure the socket is closed and -1 is returned.
int Listen(const char *address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(quint16(port));
  inet_pton(AF_INET, address, &addr.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// This returns 0 on failure, which the constructor's loop treats as "no port yet".
int PortOf(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
    return 0;
  return ntohs(addr.sin_port);
}

// A windowBits value of 15+16 makes deflate write a gzip header and trailer. The input is fed as 1
// MiB of zeros per pass, and the last pass uses Z_FINISH. For example, 3 MiB takes three passes. A
// value of 0 takes one empty pass with Z_FINISH, which gives an empty gzip stream.
QByteArray GzipZeros(qint64 decodedBytes) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const QByteArray zeros(1 << 20, '\0');
  QByteArray out;
  char buffer[1 << 16];
  qint64 left = decodedBytes;
  int flush = Z_NO_FLUSH;
  do {
    const qint64 take = qMin<qint64>(left, zeros.size());
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    stream.avail_in = uInt(take);
    // A full output buffer (avail_out == 0) means deflate may have more to emit, so the loop
    // drains it again.
    do {
      stream.next_out = reinterpret_cast<Bytef *>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return out;
}

} // namespace

// "/a?b=1" gives "/a". A target without '?' is returned whole.
QByteArray TestHttpRequest::Path() const {
  const qsizetype query = target.indexOf('?');
  return query < 0 ? target : target.left(query);
}

// Names are compared exactly, and ServeConnection stores them in lowercase, so callers pass
// lowercase names. A missing header and an empty one both give an empty array; HasHeader tells
// them apart.
QByteArray TestHttpRequest::Header(const QByteArray &name) const {
  for (const auto &header : headers) {
    if (header.first == name)
      return header.second;
  }
  return {};
}

bool TestHttpRequest::HasHeader(const QByteArray &name) const {
  for (const auto &header : headers) {
    if (header.first == name)
      return true;
  }
  return false;
}

// Partial sends are retried until every byte is out. The stop pipe is polled alongside the socket,
// so shutting the server down ends a blocked write. MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE. failed_ is sticky: once set, every later write returns false without trying.
bool TestHttpResponder::Write(const QByteArray &bytes) {
  qsizetype done = 0;
  while (done < bytes.size() && !failed_) {
    pollfd fds[2] = {{socket_, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      failed_ = true;
      break;
    }
    // The destructor writes one byte and the pipe is never drained, so it stays readable for every
    // thread that polls it.
    if (fds[1].revents) {
      failed_ = true;
      break;
    }
    const ssize_t sent = send(socket_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      failed_ = true;
      break;
    }
    done += sent;
  }
  return !failed_;
}

bool TestHttpResponder::WriteChunk(const QByteArray &bytes) {
  // The chunk size is written in hex. For example, a 65536-byte chunk is framed as "10000\r\n"
  // followed by the bytes and "\r\n".
  return Write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
}

bool TestHttpResponder::SendHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers) {
  // This is set before writing, so a head whose write fails still counts as an answer and no 500
  // is added after it.
  answered_ = true;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
  for (const auto &header : headers)
    head += header.first + ": " + header.second + "\r\n";
  if (!keepAlive_)
    head += "Connection: close\r\n";
  head += "\r\n";
  return Write(head);
}

// Content-Length is always the body size, even for HEAD, where only the head is written.
void TestHttpResponder::Send(int status, const QByteArray &body, const QByteArray &contentType,
                             const QList<QPair<QByteArray, QByteArray>> &headers) {
  QList<QPair<QByteArray, QByteArray>> all = headers;
  if (!contentType.isEmpty())
    all.append({"Content-Type", contentType});
  all.append({"Content-Length", QByteArray::number(body.size())});
  if (SendHead(status, all) && !isHead_)
    Write(body);
}

// Returns true when the full wait passes quietly. It returns false once the server is stopping or
// poll fails.
bool TestHttpResponder::Wait(int milliseconds) {
  pollfd fd{stopFd_, POLLIN, 0};
  return poll(&fd, 1, milliseconds) == 0;
}

HttpTestServer::HttpTestServer() {
  if (pipe2(stopPipe_, O_CLOEXEC) != 0)
    return;
  for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
    listeners_[0] = Listen("127.0.0.1", 0);
    if (listeners_[0] < 0)
      return;
    listeners_[1] = Listen("127.0.0.2", PortOf(listeners_[0]));
    if (listeners_[1] < 0) {
      close(listeners_[0]);
      listeners_[0] = -1;
      continue;
    }
    port_ = PortOf(listeners_[0]);
  }
  if (port_ > 0)
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// The order matters. Setting stopping_ makes late accepts close at once. The pipe byte wakes every
// poll. Joining the accept thread first stops connectionThreads_ from growing while it is joined.
// Shutting the sockets down wakes body reads, which call recv without polling the pipe.
HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (stopPipe_[1] >= 0) {
    const char byte = 'x';
    [[maybe_unused]] const ssize_t written = write(stopPipe_[1], &byte, 1);
  }
  if (acceptThread_.joinable())
    acceptThread_.join();
  {
    std::lock_guard lock(mutex_);
    for (const int socket : connectionSockets_)
      shutdown(socket, SHUT_RDWR);
  }
  for (std::thread &thread : connectionThreads_)
    thread.join();
  for (const int fd : {listeners_[0], listeners_[1], stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0)
      close(fd);
  }
}

QString HttpTestServer::Url(const QString &path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

// This uses the same port on the second loopback address, so a client treats it as another host.
QString HttpTestServer::OtherHostUrl(const QString &path) const {
  return QStringLiteral("http://127.0.0.2:%1%2").arg(port_).arg(path);
}

void HttpTestServer::AcceptLoop() {
  for (;;) {
    pollfd fds[3] = {{listeners_[0], POLLIN, 0}, {listeners_[1], POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    // The stop pipe is checked before the listeners, so no new connection is accepted once
    // shutdown has begun.
    if (fds[2].revents)
      return;
    for (int which = 0; which < 2; ++which) {
      if (!fds[which].revents)
        continue;
      const int socket = accept4(listeners_[which], nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0)
        continue;
      const int one = 1;
      setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Serials start at 1 and are stored on each request, so tests can tell whether requests
      // shared a connection.
      const int serial = ++connectionCount_;
      std::lock_guard lock(mutex_);
      // Checking stopping_ under the same lock as the push guarantees the destructor joins every
      // thread that was started.
      if (stopping_) {
        close(socket);
        return;
      }
      connectionSockets_.push_back(socket);
      connectionThreads_.emplace_back([this, socket, serial, which] {
        ServeConnection(socket, serial, which == 0 ? "127.0.0.1" : "127.0.0.2");
        std::lock_guard done(mutex_);
        // The socket is removed from the list before it is closed, both under the lock, so the
        // destructor never shuts down a descriptor number that has been reused.
        std::erase(connectionSockets_, socket);
        close(socket);
      });
    }
  }
}

// Serves one request per pass until the client closes, a write fails, or keep-alive ends. Lines
// are split on '\n' and trimmed, which removes the '\r'. A head that passes 1 MiB without ending
// drops the connection.
void HttpTestServer::ServeConnection(int socket, int serial, QByteArray localAddress) {
  QByteArray buffer;
  for (;;) {
    qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    while (headEnd < 0) {
      pollfd fds[2] = {{socket, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR)
        return;
      if (fds[1].revents)
        return;
      char chunk[8192];
      const ssize_t got = recv(socket, chunk, sizeof chunk, 0);
      // A return of 0 means the peer closed its end.
      if (got <= 0 || buffer.size() > (1 << 20))
        return;
      buffer.append(chunk, got);
      headEnd = buffer.indexOf("\r\n\r\n");
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    buffer.remove(0, headEnd + 4);
    TestHttpRequest request;
    request.localAddress = localAddress;
    request.connection = serial;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // A request line with fewer than two words drops the connection without any reply.
    if (requestLine.size() < 2)
      return;
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines.at(i).trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon > 0)
        request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    // Request bodies are read and dropped.
    qint64 bodyLeft = request.Header("content-length").toLongLong();
    // Bytes already buffered past the head are consumed first, and anything past the body stays
    // for the next request. For example, a Content-Length of 10 with 4 bytes buffered leaves 6 to
    // receive. A missing or non-numeric length reads as 0.
    while (bodyLeft > 0) {
      if (buffer.size() >= bodyLeft) {
        buffer.remove(0, bodyLeft);
        break;
      }
      bodyLeft -= buffer.size();
      buffer.clear();
      char chunk[8192];
      const ssize_t got = recv(socket, chunk, sizeof chunk, 0);
      if (got <= 0)
        return;
      buffer.append(chunk, got);
    }
    {
      // The request is recorded before dispatch, so a handler that never finishes still leaves its
      // request visible.
      std::lock_guard lock(mutex_);
      requests_.append(request);
    }
    TestHttpResponder responder(socket, stopPipe_[0], request.method == "HEAD");
    if (request.Header("connection").toLower() == "close")
      responder.CloseConnection();
    Dispatch(request, responder);
    // A handler that returns without answering gets a 500, so the client is never left waiting.
    if (!responder.answered_)
      responder.Send(500, "no answer");
    if (responder.failed_ || !responder.keepAlive_)
      return;
  }
}

// Auth rules are checked in the order they were added. An empty address matches both hosts.
// Backslashes in the realm are escaped before quotes, so the backslashes added for quotes are not
// doubled: a"b becomes a\"b. A route for the exact address wins over one with an empty address.
// The handler is copied out and called after the lock is released, so a handler that never ends
// does not block registration or Requests().
void HttpTestServer::Dispatch(const TestHttpRequest &request, TestHttpResponder &responder) {
  TestHttpHandler handler;
  const QByteArray path = request.Path();
  {
    std::lock_guard lock(mutex_);
    for (const AuthRule &rule : authRules_) {
      if (path.startsWith(rule.prefix) && (rule.address.isEmpty() || rule.address == request.localAddress) &&
          request.Header("authorization") != rule.expected) {
        QByteArray realm = rule.realm;
        realm.replace('\\', "\\\\").replace('"', "\\\"");
        const QByteArray challenge = "Basic realm=\"" + realm + "\"";
        responder.Send(401, "<html><body>Authorization Required</body></html>", "text/html",
                       {{"WWW-Authenticate", challenge}});
        return;
      }
    }
    // Only the path is used as the key, so the query string never affects which route is chosen.
    auto found = routes_.find({request.localAddress, path});
    if (found == routes_.end())
      found = routes_.find({QByteArray(), path});
    if (found != routes_.end())
      handler = found->second;
  }
  if (handler)
    handler(request, responder);
  else
    responder.Send(404, "<html><body>Not Found</body></html>");
}

void HttpTestServer::Route(const QString &path, TestHttpHandler handler, const QByteArray &address) {
  std::lock_guard lock(mutex_);
  // Registering the same address and path again replaces the earlier handler.
  routes_[{address, path.toUtf8()}] = std::move(handler);
}

void HttpTestServer::AddPage(const QString &path, const QByteArray &html, const QByteArray &address) {
  AddFile(path, html, "text/html; charset=utf-8", address);
}

void HttpTestServer::AddFile(const QString &path, const QByteArray &bytes, const QByteArray &contentType,
                             const QByteArray &address) {
  Route(
      path,
      [bytes, contentType](const TestHttpRequest &, TestHttpResponder &r) {
        r.Send(200, bytes, contentType);
      },
      address);
}

void HttpTestServer::AddRedirect(const QString &path, const QString &location, int status,
                                 const QByteArray &address) {
  const QByteArray target = location.toUtf8();
  Route(
      path,
      [target, status](const TestHttpRequest &, TestHttpResponder &r) {
        r.Send(status, "<html><body>Moved</body></html>", "text/html", {{"Location", target}});
      },
      address);
}

void HttpTestServer::AddStatus(const QString &path, int status, const QByteArray &address) {
  Route(
      path, [status](const TestHttpRequest &, TestHttpResponder &r) { r.Send(status, "status"); }, address);
}

void HttpTestServer::AddSetCookie(const QString &path, const QByteArray &setCookie, const QByteArray &html,
                                  const QByteArray &address) {
  Route(
      path,
      [setCookie, html](const TestHttpRequest &, TestHttpResponder &r) {
        r.Send(200, html, "text/html", {{"Set-Cookie", setCookie}});
      },
      address);
}

void HttpTestServer::RequireBasicAuth(const QString &prefix, const QByteArray &realm, const QString &userName,
                                      const QString &password, const QByteArray &address) {
  std::lock_guard lock(mutex_);
  // The expected header is built once and compared exactly, so any other spelling or credentials
  // gets the 401.
  authRules_.push_back({prefix.toUtf8(), realm,
                        "Basic " + (userName + QLatin1Char(':') + password).toUtf8().toBase64(), address});
}

// The connection is closed after this, and 64 KiB chunks are written until a write fails. The
// terminating chunk is never sent.
void HttpTestServer::AddEndlessChunked(const QString &path) {
  Route(path, [](const TestHttpRequest &, TestHttpResponder &r) {
    r.CloseConnection();
    if (!r.SendHead(200, {{"Content-Type", "text/html"}, {"Transfer-Encoding", "chunked"}}))
      return;
    const QByteArray chunk(64 * 1024, 'x');
    while (r.WriteChunk(chunk)) {
    }
  });
}

// The head announces 1,000,000 bytes, but one byte is sent per step. This stops when the server
// stops or a write fails.
void HttpTestServer::AddSlowDrip(const QString &path, int stepMilliseconds) {
  Route(path, [stepMilliseconds](const TestHttpRequest &, TestHttpResponder &r) {
    r.CloseConnection();
    if (!r.SendHead(200, {{"Content-Type", "image/jpeg"}, {"Content-Length", "1000000"}}))
      return;
    while (r.Wait(stepMilliseconds) && r.Write("x")) {
    }
  });
}

void HttpTestServer::AddGzipBomb(const QString &path, qint64 decodedBytes) {
  // The body is compressed once, when the route is added, and Content-Length is its compressed
  // size.
  const QByteArray body = GzipZeros(decodedBytes);
  Route(path, [body](const TestHttpRequest &, TestHttpResponder &r) {
    r.Send(200, body, "text/html", {{"Content-Encoding", "gzip"}});
  });
}

// Returns a copy taken under the lock, so the caller can read it while connection threads keep
// appending.
QList<TestHttpRequest> HttpTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

QList<TestHttpRequest> HttpTestServer::RequestsFor(const QString &path) const {
  std::lock_guard lock(mutex_);
  QList<TestHttpRequest> found;
  for (const TestHttpRequest &request : requests_) {
    // The query is stripped before comparing, and the path must match exactly.
    if (request.Path() == path.toUtf8())
      found.append(request);
  }
  return found;
}

void HttpTestServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}
