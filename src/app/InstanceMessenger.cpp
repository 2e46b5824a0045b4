#include "app/InstanceMessenger.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/LocalSocket.h"
#include "platform/RuntimeFolder.h"

namespace kst {

namespace {

constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kMessageOffset = 4;
constexpr std::size_t kWParamOffset = 8;
constexpr std::size_t kLParamOffset = 16;
constexpr std::size_t kResultOffset = 4;
static_assert(kLParamOffset + 8 == kRequestBytes);
static_assert(kResultOffset + 8 == kReplyBytes);
static_assert(sizeof(std::uintptr_t) <= 8 && sizeof(std::intptr_t) <= 8);

constexpr int kConnectRetryMs = 50;

// The folder is the user's own, so the name needs no user id.
constexpr const char* kSocketName = "QT42B09C_Z-ORMIT_M350RGB.socket";
static_assert(std::char_traits<char>::length(kSocketName) <= kRuntimeEntryNameMax);

std::uint64_t ReadLe(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
  }
  return value;
}

void WriteLe(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width,
             std::uint64_t value) {
  for (std::size_t i = 0; i < width; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

std::array<std::uint8_t, kRequestBytes> EncodeRequest(const InstanceRequest& request) {
  std::array<std::uint8_t, kRequestBytes> bytes{};
  WriteLe(bytes, kMagicOffset, 4, kRequestMagic);
  WriteLe(bytes, kMessageOffset, 4, request.message);
  WriteLe(bytes, kWParamOffset, 8, request.wParam);
  WriteLe(bytes, kLParamOffset, 8, static_cast<std::uint64_t>(request.lParam));
  return bytes;
}

std::optional<InstanceRequest> DecodeRequest(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kRequestBytes) return std::nullopt;
  if (ReadLe(bytes, kMagicOffset, 4) != kRequestMagic) return std::nullopt;
  InstanceRequest request;
  request.message = static_cast<std::uint32_t>(ReadLe(bytes, kMessageOffset, 4));
  request.wParam = static_cast<std::uintptr_t>(ReadLe(bytes, kWParamOffset, 8));
  request.lParam = static_cast<std::intptr_t>(ReadLe(bytes, kLParamOffset, 8));
  return request;
}

std::array<std::uint8_t, kReplyBytes> EncodeReply(std::intptr_t result) {
  std::array<std::uint8_t, kReplyBytes> bytes{};
  WriteLe(bytes, kMagicOffset, 4, kReplyMagic);
  WriteLe(bytes, kResultOffset, 8, static_cast<std::uint64_t>(result));
  return bytes;
}

std::optional<std::intptr_t> DecodeReply(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kReplyBytes) return std::nullopt;
  if (ReadLe(bytes, kMagicOffset, 4) != kReplyMagic) return std::nullopt;
  return static_cast<std::intptr_t>(ReadLe(bytes, kResultOffset, 8));
}

namespace {

constexpr std::size_t kCtlLengthOffset = 4;
constexpr std::size_t kCtlExitOffset = 4;
constexpr std::size_t kCtlOutLengthOffset = 8;
constexpr std::size_t kCtlErrorLengthOffset = 12;
static_assert(kCtlLengthOffset + 4 == kCtlRequestHeaderBytes);
static_assert(kCtlErrorLengthOffset + 4 == kCtlReplyHeaderBytes);

QByteArray CutUtf8(const QString& text) {
  QByteArray bytes = text.toUtf8();
  if (static_cast<std::size_t>(bytes.size()) > kMaxCtlReplyText) {
    bytes.truncate(static_cast<qsizetype>(kMaxCtlReplyText));
    // Not in the middle of a character.
    while (!bytes.isEmpty() && (static_cast<std::uint8_t>(bytes.back()) & 0xC0) == 0x80)
      bytes.chop(1);
    if (!bytes.isEmpty() && (static_cast<std::uint8_t>(bytes.back()) & 0x80) != 0) bytes.chop(1);
  }
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> EncodeCtlRequest(const QStringList& arguments) {
  std::vector<std::uint8_t> bytes(kCtlRequestHeaderBytes);
  for (const QString& argument : arguments) {
    if (argument.contains(QChar(0))) return {};
    const QByteArray utf8 = argument.toUtf8();
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
    bytes.push_back(0);
  }
  const std::size_t payload = bytes.size() - kCtlRequestHeaderBytes;
  if (payload > kMaxCtlRequestBytes) return {};
  WriteLe(bytes, kMagicOffset, 4, kCtlRequestMagic);
  WriteLe(bytes, kCtlLengthOffset, 4, payload);
  return bytes;
}

std::optional<QStringList> DecodeCtlRequest(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kCtlRequestHeaderBytes) return std::nullopt;
  if (ReadLe(bytes, kMagicOffset, 4) != kCtlRequestMagic) return std::nullopt;
  const std::uint64_t payload = ReadLe(bytes, kCtlLengthOffset, 4);
  if (payload > kMaxCtlRequestBytes || bytes.size() != kCtlRequestHeaderBytes + payload)
    return std::nullopt;
  const auto text = bytes.subspan(kCtlRequestHeaderBytes);
  if (!text.empty() && text.back() != 0) return std::nullopt;
  QStringList arguments;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != 0) continue;
    arguments << QString::fromUtf8(reinterpret_cast<const char*>(text.data() + start),
                                   static_cast<qsizetype>(i - start));
    start = i + 1;
  }
  return arguments;
}

std::vector<std::uint8_t> EncodeCtlReply(const CtlReply& reply) {
  const QByteArray out = CutUtf8(reply.out);
  const QByteArray error = CutUtf8(reply.error);
  std::vector<std::uint8_t> bytes(kCtlReplyHeaderBytes);
  WriteLe(bytes, kMagicOffset, 4, kCtlReplyMagic);
  WriteLe(bytes, kCtlExitOffset, 4, static_cast<std::uint32_t>(reply.exitCode));
  WriteLe(bytes, kCtlOutLengthOffset, 4, static_cast<std::uint64_t>(out.size()));
  WriteLe(bytes, kCtlErrorLengthOffset, 4, static_cast<std::uint64_t>(error.size()));
  bytes.insert(bytes.end(), out.begin(), out.end());
  bytes.insert(bytes.end(), error.begin(), error.end());
  return bytes;
}

namespace {

// The reply's size from its header; nullopt for a header that is not one.
std::optional<std::size_t> CtlReplySize(std::span<const std::uint8_t> header) {
  if (header.size() < kCtlReplyHeaderBytes) return std::nullopt;
  if (ReadLe(header, kMagicOffset, 4) != kCtlReplyMagic) return std::nullopt;
  const std::uint64_t out = ReadLe(header, kCtlOutLengthOffset, 4);
  const std::uint64_t error = ReadLe(header, kCtlErrorLengthOffset, 4);
  if (out > kMaxCtlReplyText || error > kMaxCtlReplyText) return std::nullopt;
  return kCtlReplyHeaderBytes + out + error;
}

}  // namespace

std::optional<CtlReply> DecodeCtlReply(std::span<const std::uint8_t> bytes) {
  const std::optional<std::size_t> size = CtlReplySize(bytes);
  if (!size || bytes.size() != *size) return std::nullopt;
  const auto outBytes = static_cast<std::size_t>(ReadLe(bytes, kCtlOutLengthOffset, 4));
  CtlReply reply;
  reply.exitCode = static_cast<std::int32_t>(ReadLe(bytes, kCtlExitOffset, 4));
  const auto* text = reinterpret_cast<const char*>(bytes.data() + kCtlReplyHeaderBytes);
  reply.out = QString::fromUtf8(text, static_cast<qsizetype>(outBytes));
  reply.error = QString::fromUtf8(text + outBytes,
                                  static_cast<qsizetype>(*size - kCtlReplyHeaderBytes - outBytes));
  return reply;
}

QString InstanceSocketPath(const QString& runtimeFolder) {
  if (runtimeFolder.isEmpty()) return {};
  return runtimeFolder + QLatin1Char('/') + QLatin1String(kSocketName);
}

// ---- Server -------------------------------------------------------------------

namespace {

// The longest request a connection may carry, and one byte more to tell a
// request followed by anything else.
constexpr std::size_t kReadCap = kCtlRequestHeaderBytes + kMaxCtlRequestBytes + 1;

// How long a reply may take to leave once its handler has run.
constexpr auto kReplyWriteTime = std::chrono::seconds(1);

enum class Completeness { Partial, Whole, Bad };

// Whether `bytes`, all that arrived so far, hold one whole request.
Completeness RequestState(std::span<const std::uint8_t> bytes, bool ctlServed) {
  if (bytes.size() < 4) return Completeness::Partial;
  const std::uint64_t magic = ReadLe(bytes, kMagicOffset, 4);
  std::size_t total = 0;
  if (magic == kRequestMagic) {
    total = kRequestBytes;
  } else if (magic == kCtlRequestMagic) {
    if (!ctlServed) return Completeness::Bad;
    if (bytes.size() < kCtlRequestHeaderBytes) return Completeness::Partial;
    const std::uint64_t payload = ReadLe(bytes, kCtlLengthOffset, 4);
    if (payload > kMaxCtlRequestBytes) return Completeness::Bad;
    total = kCtlRequestHeaderBytes + payload;
  } else {
    return Completeness::Bad;
  }
  if (bytes.size() < total) return Completeness::Partial;
  return bytes.size() == total ? Completeness::Whole : Completeness::Bad;
}

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

struct InstanceServer::Connection {
  std::uint64_t id = 0;
  int fd = -1;
  QSocketNotifier* notifier = nullptr;
  std::vector<std::uint8_t> bytes;
  // The whole request has arrived: it is being handled, and the connection
  // no longer counts as waiting.
  bool taken = false;
};

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), relisten_(new QTimer(this)) {
  connect(relisten_, &QTimer::timeout, this, &InstanceServer::Retry);
}

InstanceServer::~InstanceServer() {
  Close();
  while (!connections_.empty()) Drop(connections_.front()->id);
}

void InstanceServer::SetLimits(ServerLimits limits) { limits_ = limits; }

bool InstanceServer::Listen(const QString& socketPath, InstanceMessageHandler handler) {
  Close();
  path_ = socketPath;
  handler_ = std::move(handler);
  return ListenNow();
}

bool InstanceServer::ListenNow() {
  StopListening();
  const std::string path = QFile::encodeName(path_).toStdString();
  sockaddr_un addr{};
  if (path_.isEmpty() || !SocketPathFits(path) || !FillLocalAddress(path, addr)) {
    lastError_ = QStringLiteral("no runtime folder, or its path is too long for a socket");
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // The socket's own mode becomes the file's when it is bound: the file is
  // the user's alone from its first moment, whatever the umask.
  const bool listening = fd >= 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                         (::unlink(path.c_str()) == 0 || errno == ENOENT) &&
                         ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                         ::listen(fd, SOMAXCONN) == 0;
  if (!listening) {
    lastError_ = QString::fromStdString(Reason(("cannot listen on " + path).c_str()));
    if (fd >= 0) ::close(fd);
    relisten_->start(limits_.relistenMs);
    return false;
  }
  listenFd_ = fd;
  acceptor_ = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
  connect(acceptor_, &QSocketNotifier::activated, this, &InstanceServer::Accept);
  relisten_->stop();
  lastError_.clear();
  return true;
}

void InstanceServer::StopListening() {
  if (acceptor_ != nullptr) {
    acceptor_->setEnabled(false);
    // Close may come from within the notifier's own signal.
    acceptor_->deleteLater();
    acceptor_ = nullptr;
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
}

void InstanceServer::Retry() {
  if (path_.isEmpty()) {
    relisten_->stop();
  } else if (listenFd_ < 0) {
    ListenNow();
  } else {
    // Accepting was paused for want of a file descriptor; connections that
    // came meanwhile wait in the backlog and are accepted now.
    relisten_->stop();
    acceptor_->setEnabled(true);
    Accept();
  }
}

void InstanceServer::Close() {
  relisten_->stop();
  if (listenFd_ >= 0) QFile::remove(path_);
  path_.clear();
  StopListening();
}

bool InstanceServer::RetryPending() const { return relisten_->isActive(); }

bool InstanceServer::IsListening() const {
  return listenFd_ >= 0 && acceptor_ != nullptr && acceptor_->isEnabled();
}

void InstanceServer::SetStatusProvider(std::function<std::intptr_t()> provider) {
  status_ = std::move(provider);
}

void InstanceServer::SetCtlHandler(CtlRequestHandler handler) { ctl_ = std::move(handler); }

auto InstanceServer::Place(std::uint64_t id) const -> Connections::const_iterator {
  return std::find_if(connections_.begin(), connections_.end(),
                      [id](const auto& connection) { return connection->id == id; });
}

InstanceServer::Connection* InstanceServer::Find(std::uint64_t id) const {
  const auto it = Place(id);
  return it == connections_.end() ? nullptr : it->get();
}

void InstanceServer::Drop(std::uint64_t id) {
  const auto it = Place(id);
  if (it == connections_.end()) return;
  Connection& connection = **it;
  connection.notifier->setEnabled(false);
  // A drop may come from within the notifier's own signal.
  connection.notifier->deleteLater();
  ::close(connection.fd);
  connections_.erase(it);
}

bool InstanceServer::MakeRoom() {
  if (connections_.size() < static_cast<std::size_t>(std::max(1, limits_.maxConnections))) {
    return true;
  }
  const auto oldestWaiting =
      std::find_if(connections_.begin(), connections_.end(),
                   [](const auto& connection) { return !connection->taken; });
  if (oldestWaiting == connections_.end()) return false;
  Drop((*oldestWaiting)->id);
  return true;
}

void InstanceServer::Accept() {
  while (listenFd_ >= 0 && acceptor_ != nullptr && acceptor_->isEnabled()) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of file descriptors (or memory): the pending connection keeps
      // the socket readable, so the notifier would fire at once again.
      lastError_ = QString::fromStdString(Reason("cannot accept"));
      acceptor_->setEnabled(false);
      relisten_->start(limits_.relistenMs);
      return;
    }
    // Only this user's processes may wake or end the instance, whatever the
    // socket file's mode.
    if (!PeerIsThisUser(fd) || !MakeRoom()) {
      ::close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    const std::uint64_t id = nextId_++;
    connection->id = id;
    connection->fd = fd;
    connection->notifier =
        new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
    connect(connection->notifier, &QSocketNotifier::activated, this, [this, id] { Read(id); });
    connections_.push_back(std::move(connection));
    QTimer::singleShot(limits_.requestDeadlineMs, this, [this, id] {
      if (const Connection* waiting = Find(id); waiting != nullptr && !waiting->taken) Drop(id);
    });
  }
}

void InstanceServer::Read(std::uint64_t id) {
  Connection* connection = Find(id);
  if (connection == nullptr || connection->taken) return;
  bool ended = false;
  std::uint8_t buffer[4096];
  while (connection->bytes.size() < kReadCap) {
    const std::size_t room = std::min(sizeof buffer, kReadCap - connection->bytes.size());
    const ssize_t n = ::recv(connection->fd, buffer, room, MSG_DONTWAIT);
    if (n > 0) {
      connection->bytes.insert(connection->bytes.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  switch (RequestState(connection->bytes, static_cast<bool>(ctl_))) {
    case Completeness::Partial:
      if (ended) Drop(id);
      return;
    case Completeness::Bad:
      Drop(id);
      return;
    case Completeness::Whole:
      connection->taken = true;
      connection->notifier->setEnabled(false);
      Answer(id);
      return;
  }
}

void InstanceServer::Answer(std::uint64_t id) {
  // Taken whole: the connection reads nothing more.
  const std::vector<std::uint8_t> request = std::move(Find(id)->bytes);
  // The handlers may run a nested event loop (a message box), during which
  // anything can happen: this server may go, or its handlers be replaced.
  // Each runs from a copy, and the connection is looked up again after.
  QPointer<InstanceServer> self(this);
  std::vector<std::uint8_t> reply;
  if (const auto arguments = DecodeCtlRequest(request)) {
    const CtlRequestHandler ctl = ctl_;
    if (ctl) reply = EncodeCtlReply(ctl(*arguments));
  } else if (const auto message = DecodeRequest(request)) {
    std::intptr_t result = 0;
    if (message->message == UM_STATUS) {
      if (message->wParam == kStatusWParam && status_) result = status_();
    } else if (handler_) {
      const InstanceMessageHandler handler = handler_;
      result = handler(message->message, message->wParam, message->lParam);
    }
    const auto bytes = EncodeReply(result);
    reply.assign(bytes.begin(), bytes.end());
  }
  if (!self) return;
  const Connection* connection = Find(id);
  if (connection == nullptr) return;
  // Written at once: after "/Kill" the event loop may not run again. A
  // sender that gave up meanwhile just misses it.
  if (!reply.empty()) SendAll(connection->fd, reply, SocketClock::now() + kReplyWriteTime);
  Drop(id);
}

// ---- Client -------------------------------------------------------------------

namespace {

// Reads from the non-blocking socket fd until `bytes` holds `size` bytes;
// false when the peer ends first or the deadline passes.
bool ReceiveUntil(int fd, std::vector<std::uint8_t>& bytes, std::size_t size,
                  SocketClock::time_point deadline) {
  std::uint8_t buffer[4096];
  while (bytes.size() < size) {
    const ssize_t n =
        ::recv(fd, buffer, std::min(sizeof buffer, size - bytes.size()), MSG_DONTWAIT);
    if (n > 0) {
      bytes.insert(bytes.end(), buffer, buffer + n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReadable(fd, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Closes the socket when it goes out of scope.
struct SocketHolder {
  int fd = -1;
  ~SocketHolder() {
    if (fd >= 0) ::close(fd);
  }
};

SocketClock::time_point After(int ms) {
  return SocketClock::now() + std::chrono::milliseconds(std::max(0, ms));
}

}  // namespace

std::optional<std::intptr_t> SendInstanceMessage(const QString& socketPath,
                                                 const InstanceRequest& request,
                                                 SendTimeouts timeouts) {
  const std::string path = QFile::encodeName(socketPath).toStdString();
  if (socketPath.isEmpty() || !SocketPathFits(path)) return std::nullopt;
  const auto connectDeadline = After(timeouts.connectMs);
  SocketHolder socket;
  // The receiver may still be starting: its socket may not be there yet.
  while ((socket.fd = ConnectLocal(path)) < 0) {
    if (SocketClock::now() >= connectDeadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(kConnectRetryMs));
  }
  // A server of another user is no instance of this user's: it learns
  // nothing, not even the request.
  if (!PeerIsThisUser(socket.fd)) return std::nullopt;
  const auto bytes = EncodeRequest(request);
  if (!SendAll(socket.fd, bytes, After(timeouts.connectMs))) return std::nullopt;
  std::vector<std::uint8_t> reply;
  if (!ReceiveUntil(socket.fd, reply, kReplyBytes, After(timeouts.replyMs))) return std::nullopt;
  return DecodeReply(reply);
}

CtlSendOutcome SendCtlRequest(const QString& socketPath, const QStringList& arguments,
                              int replyMs) {
  CtlSendOutcome outcome;
  const std::string path = QFile::encodeName(socketPath).toStdString();
  if (socketPath.isEmpty() || !SocketPathFits(path)) return outcome;
  SocketHolder socket;
  // A socket file that nobody serves is refused at once; a live instance
  // accepts from its listen backlog even while its thread is busy, and a
  // full backlog empties soon.
  const auto connectDeadline = After(1000);
  while ((socket.fd = ConnectLocal(path)) < 0) {
    if (errno != EAGAIN || SocketClock::now() >= connectDeadline) return outcome;
    std::this_thread::sleep_for(std::chrono::milliseconds(kConnectRetryMs));
  }
  // A server of another user learns nothing, not even the request.
  if (!PeerIsThisUser(socket.fd)) {
    outcome.status = CtlSendStatus::Refused;
    return outcome;
  }
  outcome.status = CtlSendStatus::NoAnswer;
  const std::vector<std::uint8_t> request = EncodeCtlRequest(arguments);
  if (request.empty()) return outcome;
  const auto deadline = After(replyMs);
  if (!SendAll(socket.fd, request, deadline)) return outcome;
  std::vector<std::uint8_t> raw;
  if (!ReceiveUntil(socket.fd, raw, kCtlReplyHeaderBytes, deadline)) return outcome;
  const std::optional<std::size_t> size = CtlReplySize(raw);
  if (!size || !ReceiveUntil(socket.fd, raw, *size, deadline)) return outcome;
  if (const auto reply = DecodeCtlReply(raw)) {
    outcome.status = CtlSendStatus::Answered;
    outcome.reply = *reply;
  }
  return outcome;
}

}  // namespace kst
