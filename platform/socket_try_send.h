// One send on a connected socket that never waits: what the system takes now, from the calling thread,
// while the socket's other operations stay with its executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

namespace vesk::platform {

#ifdef _WIN32
// A socket's handle (SOCKET). Windows has no send that returns at once on a socket whose operations
// an I/O completion port owns, so writes there always take the asynchronous way.
using NativeSocket = std::uintptr_t;
inline constexpr bool kCanTrySend = false;
#else
using NativeSocket = int;
inline constexpr bool kCanTrySend = true;
#endif

// Sends the buffers on socket `s` without blocking (and without SIGPIPE), as many rounds as the socket
// takes bytes. Gives the bytes written; ec is would_block when not everything went out, or the send's
// own error (in the system category, so its text is the one asio's writes give). Where kCanTrySend is
// false, nothing is sent and ec is operation_not_supported.
std::size_t TrySend(NativeSocket s, std::span<const boost::asio::const_buffer> bufs, boost::system::error_code& ec);

}  // namespace vesk::platform
