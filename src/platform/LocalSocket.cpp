/*
 * Works with AF_UNIX stream sockets without an event loop. ConnectLocal makes a non-blocking,
 * close-on-exec socket. SendAll writes in a loop and falls back on poll when the socket buffer is
 * full, and WaitReadable polls for input. Both waits go through WaitFor, which works out the time
 * left from one steady-clock deadline on every pass, so interrupted polls never stretch the total
 * wait.
 */
#include "platform/LocalSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kst {

namespace {

// Waits for `events` on fd until the deadline; false when it passed first.
bool WaitFor(int fd, short events, SocketClock::time_point deadline) {
  for (;;) {
    // Rounding up turns 0.4 ms left into a 1 ms poll rather than 0 ms, which would return at once
    // and spin until the deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SocketClock::now()).count();
    if (left <= 0) return false;
    pollfd pfd{fd, events, 0};
    // Each poll is capped at 60000 ms so the int timeout cannot overflow for far deadlines; the
    // loop then polls again with what is left.
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool FillLocalAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  // The size check above leaves room for the terminating NUL, which is copied too.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int ConnectLocal(const std::string& path) {
  sockaddr_un addr{};
  if (!FillLocalAddress(path, addr)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int result;
  // Only EINTR is retried; any other failure, EAGAIN included, goes back to the caller.
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // errno is kept across close so the caller sees the connect error, not one from close.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool SendAll(int fd, std::span<const std::uint8_t> bytes, SocketClock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure instead of a SIGPIPE that would end
    // the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // A partial write only drops the bytes already sent; the loop sends the rest.
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool WaitReadable(int fd, SocketClock::time_point deadline) {
  return WaitFor(fd, POLLIN, deadline);
}

}  // namespace kst
