#include "support/http_client.h"

#ifndef _WIN32
#include <poll.h>
#endif

#include <algorithm>
#include <array>

#include <boost/asio/write.hpp>

namespace vesk::testing {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// Waits up to `wait` for one of the sockets to become readable (POLLIN) or writable (POLLOUT).
void WaitReady(std::vector<pollfd>& polled, std::chrono::milliseconds wait) {
  // A negative time-out would make poll wait without end, so it is raised to 0.
  const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
#ifdef _WIN32
  ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), ms);
#else
  ::poll(polled.data(), polled.size(), ms);
#endif
}

void WaitReady(asio::ip::tcp::socket& sock, short events, std::chrono::milliseconds wait) {
  std::vector<pollfd> polled{{sock.native_handle(), events, 0}};
  WaitReady(polled, wait);
}

std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                  std::chrono::milliseconds(0));
}

}  // namespace

Client::Client(int port, std::chrono::milliseconds read_timeout) : read_timeout_(read_timeout) {
  // The connect still blocks and throws on failure; the socket becomes non-blocking only
  // afterwards.
  socket_.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  boost::system::error_code ec;
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  socket_.non_blocking(true);
}

bool Client::Send(std::string_view bytes) {
  std::size_t done = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (done < bytes.size() && Clock::now() < deadline) {
    boost::system::error_code ec;
    // A write may take only part of the bytes, so `done` moves on by what was accepted and the
    // next round sends the rest. The ten seconds cover the whole send, not each write.
    done += socket_.write_some(asio::buffer(bytes.data() + done, bytes.size() - done), ec);
    if (ec == asio::error::would_block) {
      WaitReady(socket_, POLLOUT, std::min(Left(deadline), std::chrono::milliseconds(50)));
      continue;
    }
    if (ec) return false;
  }
  return done == bytes.size();
}

void Client::ShutdownSend() {
  boost::system::error_code ec;
  socket_.shutdown(asio::socket_base::shutdown_send, ec);
}

Client::ReadOutcome Client::ReadSome(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  std::array<char, 65536> buf;
  while (true) {
    boost::system::error_code ec;
    // The read comes before the deadline check, so even a wait of zero picks up bytes that have
    // already arrived.
    std::size_t n = socket_.read_some(asio::buffer(buf), ec);
    if (!ec) {
      pending_.append(buf.data(), n);
      return ReadOutcome::kData;
    }
    if (ec == asio::error::eof) return ReadOutcome::kEnd;
    if (ec == asio::error::connection_reset) return ReadOutcome::kReset;
    if (ec != asio::error::would_block) return ReadOutcome::kError;
    if (Clock::now() >= deadline) return ReadOutcome::kTimeout;
    WaitReady(socket_, POLLIN, std::min(Left(deadline), std::chrono::milliseconds(50)));
  }
}

std::string Client::ReadFor(std::chrono::milliseconds timeout, bool* closed) {
  if (closed) *closed = false;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    // Data does not end the loop: a server that keeps the connection open costs the full time-out.
    // An end, a reset and any other error all count as closed.
    ReadOutcome r = ReadSome(Left(deadline));
    if (r == ReadOutcome::kData || r == ReadOutcome::kTimeout) continue;
    if (closed) *closed = true;
    break;
  }
  return std::exchange(pending_, std::string());
}

std::string Client::ReadAnswer(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (AnswerSize(pending_) == std::string::npos && Clock::now() < deadline) {
    ReadOutcome r = ReadSome(Left(deadline));
    if (r != ReadOutcome::kData && r != ReadOutcome::kTimeout) break;
  }
  // AnswerSize gives npos while the answer is incomplete. After a time-out or close, the minimum
  // turns that into all pending bytes, so the caller gets the partial text; with 120 bytes
  // pending, npos becomes 120.
  std::size_t size = std::min(AnswerSize(pending_), pending_.size());
  std::string answer = pending_.substr(0, size);
  pending_.erase(0, size);
  return answer;
}

std::optional<HttpResponse> Client::ReadResponse(bool with_body) {
  std::size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!ReadMore()) return std::nullopt;
  }
  // The header ends with the four characters of the blank line: found at 80, it is 84 bytes long.
  // Without `with_body`, that is all that is taken, and any body bytes stay in pending_.
  std::size_t size = end + 4;
  if (with_body) {
    while ((size = AnswerSize(pending_)) == std::string::npos) {
      if (!ReadMore()) return std::nullopt;
    }
  }
  HttpResponse r = ParseResponse(pending_.substr(0, size));
  pending_.erase(0, size);
  return r;
}

bool Client::ReadUntilClosed(std::string* rest) {
  while (true) {
    // Each read gets the full time-out anew, so it limits the silence between bytes rather than
    // the whole wait.
    ReadOutcome r = ReadSome(read_timeout_);
    if (r == ReadOutcome::kData) continue;
    if (r == ReadOutcome::kEnd || r == ReadOutcome::kReset) {
      if (rest) *rest = pending_;
      return true;
    }
    return false;  // the time-out
  }
}

bool Client::ClosedByServer() {
  const std::size_t before = pending_.size();
  // Only an orderly end counts here. A reset, a time-out or any further byte gives false, while
  // bytes already pending before the call do not matter.
  return ReadSome(read_timeout_) == ReadOutcome::kEnd && pending_.size() == before;
}

void Client::SetReceiveBuffer(int size) {
  boost::system::error_code ignored;
  socket_.set_option(asio::socket_base::receive_buffer_size(size), ignored);
}

void Client::Drop() {
  boost::system::error_code ec;
  socket_.close(ec);
}

void Client::Reset() {
  boost::system::error_code ec;
  // With a linger time of zero, close drops unsent data and sends a reset instead of the normal
  // end of the connection.
  socket_.set_option(asio::socket_base::linger(true, 0), ec);
  socket_.close(ec);
}

Exchange SendAndRead(int port, const std::string& bytes, ExchangeOptions options) {
  Client c(port);
  Exchange ex;
  c.Send(bytes);  // the server may close before it has read everything
  if (options.half_close) c.ShutdownSend();
  ex.bytes = c.ReadFor(options.timeout, &ex.closed_by_server);
  return ex;
}

std::string RawExchange(int port, const std::string& bytes, std::chrono::milliseconds timeout) {
  return SendAndRead(port, bytes, {.timeout = timeout}).bytes;
}

void SetReadTimeout(asio::ip::tcp::socket& socket, std::chrono::milliseconds timeout) {
#ifdef _WIN32
  DWORD ms = static_cast<DWORD>(timeout.count());
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
#else
  // The time is split into seconds and microseconds: 1500 ms becomes 1 and 500000.
  timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
}

std::vector<bool> WaitReadable(const std::vector<asio::ip::tcp::socket*>& sockets, std::chrono::milliseconds wait) {
  std::vector<pollfd> polled;
  for (asio::ip::tcp::socket* s : sockets) polled.push_back({s->native_handle(), POLLIN, 0});
  WaitReady(polled, wait);
  std::vector<bool> ready;
  // Any event counts, not just POLLIN: poll also reports hang-ups and errors, and a read on such a
  // socket would return at once. The results keep the order of `sockets`.
  for (const pollfd& p : polled) ready.push_back(p.revents != 0);
  return ready;
}

HttpResponse HttpRequest(int port, const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  bool has_host = false;
  for (const auto& [k, v] : headers) {
    if (k == "Host") has_host = true;
  }
  // A Host among the caller's headers replaces the default one, so that the request does not carry
  // two.
  if (!has_host) req += "Host: " + Client::Host(port) + "\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  if (!body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // RawExchange reads until the server closes or the time runs out. Asking for the close lets it
  // return as soon as the answer is complete.
  req += "Connection: close\r\n\r\n" + body;
  return ParseResponse(RawExchange(port, req));
}

}  // namespace vesk::testing
