#pragma once

// Local (AF_UNIX) stream sockets without an event loop: the address, a
// connect that never blocks, and whole writes and waits with a deadline.
// Standard library and POSIX only.

#include <sys/un.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace kst {

using SocketClock = std::chrono::steady_clock;

// False when `path` is empty or does not fit a local socket address.
bool FillLocalAddress(const std::string& path, sockaddr_un& addr);

// A non-blocking, close-on-exec stream socket connected to `path`, or -1
// with the reason in errno: ENOENT or ECONNREFUSED when nobody listens,
// EAGAIN when the listener's backlog is full.
int ConnectLocal(const std::string& path);

// Writes all of `bytes` to the non-blocking socket `fd`, waiting for room
// until `deadline`. False when the peer went away or the deadline passed.
bool SendAll(int fd, std::span<const std::uint8_t> bytes, SocketClock::time_point deadline);

// Waits until `fd` has something to read, or its peer hung up; false when
// `deadline` passed first.
bool WaitReadable(int fd, SocketClock::time_point deadline);

}  // namespace kst
