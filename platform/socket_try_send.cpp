/*
 * Sends a list of buffers on a socket without blocking, gathering them into one sendmsg per round.
 * Rounds go on until all is sent or the system refuses more; the byte count returned tells the
 * caller where to resume.
 */
#include "platform/socket_try_send.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/uio.h>
#endif

#include <array>
#include <cerrno>

#include <boost/asio/error.hpp>

namespace vesk::platform {

namespace asio = boost::asio;

#ifdef _WIN32

std::size_t TrySend(NativeSocket, std::span<const asio::const_buffer>, boost::system::error_code& ec) {
  ec = asio::error::operation_not_supported;
  return 0;
}

#else

std::size_t TrySend(NativeSocket fd, std::span<const asio::const_buffer> bufs, boost::system::error_code& ec) {
  ec = {};
  constexpr std::size_t kMaxBuffers = 8;
  if (bufs.size() > kMaxBuffers) {  // not worth a loop of its own: the caller writes asynchronously
    ec = asio::error::would_block;
    return 0;
  }
  std::array<iovec, kMaxBuffers> iov{};
  std::size_t count = 0;
  std::size_t left = 0;
  for (const asio::const_buffer& b : bufs) {
    // Empty buffers are left out; if all are empty, nothing is sent and ec stays clear.
    if (b.size() == 0) continue;
    iov[count++] = iovec{const_cast<void*>(b.data()), b.size()};
    left += b.size();
  }
  std::size_t written = 0;
  std::size_t first = 0;
  while (left > 0) {
    msghdr msg{};
    msg.msg_iov = iov.data() + first;
    msg.msg_iovlen = count - first;
    // MSG_DONTWAIT applies to this call alone, so the socket's own blocking mode does not matter.
    const ssize_t n = ::sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        ec = asio::error::would_block;
      } else {
        ec = boost::system::error_code(errno, asio::error::get_system_category());
      }
      return written;
    }
    auto sent = static_cast<std::size_t>(n);
    written += sent;
    left -= sent;
    // Step past what went out; a buffer sent in part keeps its rest.
    while (sent > 0 && first < count) {
      // With buffers of 10 and 20 bytes and 15 sent, the first is passed over and the second moves
      // on by 5, leaving 15 for the next round.
      if (sent >= iov[first].iov_len) {
        sent -= iov[first].iov_len;
        ++first;
      } else {
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + sent;
        iov[first].iov_len -= sent;
        sent = 0;
      }
    }
  }
  return written;
}

#endif

}  // namespace vesk::platform
