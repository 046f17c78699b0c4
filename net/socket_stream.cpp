#include "net/socket_stream.h"

#include <boost/asio/bind_allocator.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "net/socket_io.h"

namespace vesk::net {

namespace asio = boost::asio;

asio::awaitable<std::size_t> SocketStream::read_some(asio::mutable_buffer buf, boost::system::error_code& ec) {
  return socket_io::ReadSome(socket_, buf, ec);
}

asio::awaitable<void> SocketStream::wait_readable(boost::system::error_code& ec) {
  return socket_io::WaitReadable(socket_, ec);
}

namespace {

// Memory of exactly the size asked for. A waiting connection's operation may wait for hours: it must
// not sit in one of the larger blocks that the I/O thread keeps for reuse.
template <class T>
struct ExactAllocator {
  using value_type = T;
  ExactAllocator() = default;
  template <class U>
  ExactAllocator(const ExactAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p); }
  template <class U>
  bool operator==(const ExactAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace

void SocketStream::notify_readable(ReadableCallback done, void* context) {
  // Two pointers: the wait's operation stays small.
  socket_.async_wait(asio::socket_base::wait_read,
                     asio::bind_allocator(ExactAllocator<void>(),
                                          [done, context](const boost::system::error_code& ec) { done(context, ec); }));
}

asio::awaitable<std::size_t> SocketStream::write(const std::vector<asio::const_buffer>& bufs,
                                                 boost::system::error_code& ec) {
  ec = {};
  std::size_t n = co_await asio::async_write(socket_, bufs, asio::redirect_error(asio::use_awaitable, ec));
  co_return n;
}

std::size_t SocketStream::write_now(std::span<const asio::const_buffer> bufs, boost::system::error_code& ec) {
  return socket_io::WriteNow(socket_, bufs, ec);
}

void SocketStream::cancel() {
  boost::system::error_code ignored;
  socket_.cancel(ignored);
}

void SocketStream::close() { socket_io::Close(socket_); }

std::string SocketStream::remote_address() const { return socket_io::RemoteAddress(socket_); }

}  // namespace vesk::net
