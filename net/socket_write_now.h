// One write to a socket that never waits: what the kernel takes now, from the calling thread.
#pragma once

#include <cstddef>
#include <span>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

namespace vesk::net {

// Sends the buffers on descriptor `fd` without blocking and without SIGPIPE, as many rounds as the
// socket takes bytes. Gives the bytes written; ec is would_block when not everything went out, or the
// send's own error (in the system category, so its text is the one asio's writes give).
std::size_t SocketWriteNow(int fd, std::span<const boost::asio::const_buffer> bufs, boost::system::error_code& ec);

}  // namespace vesk::net
