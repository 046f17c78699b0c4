#include "http/server/connection.h"

#include <memory>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "http/request.h"
#include "http/response/response_writer.h"
#include "http/routing/dispatch.h"
#include "http/routing/router.h"
#include "http/server/answer_write.h"
#include "http/server/connection_deadline.h"
#include "http/server/connection_registry.h"
#include "http/server/request_read.h"
#include "http/server/server.h"
#include "log/logger.h"
#include "net/beast_stream.h"
#include "net/socket_stream.h"

namespace vesk::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using boost::system::error_code;

namespace {

std::string peer_host(const asio::ip::tcp::socket& s, std::string* port) {
  error_code ec;
  auto ep = s.remote_endpoint(ec);
  if (ec) return {};
  if (port) *port = std::to_string(ep.port());
  auto addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  return addr.to_string();
}

// The connection's membership of the server's registry; left once, by a take-over or at the end.
class Membership {
 public:
  Membership(ConnectionRegistry& registry, ConnectionRegistry::Closer close_idle)
      : registry_(registry), slot_(&registry.Add(id_, std::move(close_idle))) {}
  Membership(const Membership&) = delete;
  Membership& operator=(const Membership&) = delete;
  ~Membership() { Leave(); }

  void SetBusy(bool busy) { registry_.SetBusy(*slot_, busy); }
  void Leave() {
    if (!slot_) return;
    slot_ = nullptr;
    registry_.Remove(id_);
  }

 private:
  ConnectionRegistry& registry_;
  std::uint64_t id_ = 0;
  ConnectionRegistry::Slot* slot_;
};

// What a request's take-over needs of the connection loop below.
class TakeOverHooks final : public ConnectionHooks {
 public:
  // `releasable`: the plain TCP socket the loop owns, which it can hand over; null for TLS.
  TakeOverHooks(beast::flat_buffer& buffer, ConnectionDeadline& deadline, Membership& membership,
                net::PlainSocket* releasable)
      : buffer_(buffer), deadline_(deadline), membership_(membership), releasable_(releasable) {}

  std::size_t buffered_bytes() const override { return buffer_.size(); }
  void taken_over() override {
    deadline_.Stop();
    membership_.Leave();
    // The loop ends once the request does; its read buffer is never read again.
    buffer_.clear();
    buffer_.shrink_to_fit();
  }
  // The socket moves out of the loop's frame, which then ends with the request; the loop touches the
  // socket no more after a take-over but for the half-close, which then finds none.
  std::unique_ptr<net::Stream> release_connection() override {
    if (!releasable_) return nullptr;
    return std::make_unique<net::SocketStream>(std::move(*std::exchange(releasable_, nullptr)));
  }

 private:
  beast::flat_buffer& buffer_;
  ConnectionDeadline& deadline_;
  Membership& membership_;
  net::PlainSocket* releasable_;
};

// Half-closes a plain TCP connection when its loop ends, however it ends.
struct ShutdownSendAtEnd {
  net::PlainSocket* socket;
  ~ShutdownSendAtEnd() {
    if (!socket) return;
    error_code ec;
    socket->shutdown(asio::socket_base::shutdown_send, ec);
  }
};

// Sends what the socket takes of the answer the request settled at once, without a frame of its own:
// true when that settled the write (`ec` tells how), false when `rest` is left for write_rest.
template <class S>
bool write_answer_now(S& stream, const std::string& out, asio::const_buffer& rest, error_code& ec) {
  rest = asio::buffer(out);
  return WriteNow(stream, rest, ec);
}

// Sends the rest of the answer under writeTimeout.
template <class S>
asio::awaitable<error_code> write_rest(S& stream, ConnectionDeadline& deadline, asio::const_buffer rest,
                                       const ServerSettings& s) {
  // The limit is already none unless writes have one.
  if (s.write_timeout_ns > 0) deadline.SetAfter(s.write_timeout_ns);
  co_return co_await WriteRest(stream, rest);
}

// The loop of one connection: wait for a request, read it, serve it, answer it, log it. `Held` is the
// stream itself (a plain TCP connection: the bare socket, which the loop then owns, so that the
// connection costs one coroutine frame) or a reference to it (TLS, set up first). A request that
// arrives whole and is answered in one send runs in this frame alone, but for the chain's own. Every
// named local stays in the frame for the connection's whole life, a taken-over one included: what is
// needed only while a request is read or answered lives in the loop's body (its room is the next
// request's), in the frames of the rarer steps (a header block split over reads, a body, a refusal, an
// answer the socket did not take at once) or on the heap.
template <class S, class Held>
asio::awaitable<void> serve(Server& server, ConnectionRegistry& registry, Held held) {
  S& stream = held;
  const ServerSettings& s = server.settings();
  net::PlainSocket& socket = net::socket_of(stream);
  ShutdownSendAtEnd half_close{std::is_same_v<Held, S> ? &socket : nullptr};
  net::StreamRef<S> stream_ref(stream);
  // Room for a whole header block plus large body reads; memory is taken only as bytes arrive.
  beast::flat_buffer buffer(s.header_limit() + 65536);
  // The TLS stream's own per-operation limits (the handshake's) give way to the connection's one.
  if constexpr (std::is_same_v<S, net::TlsStream>) net::lowest_layer(stream).expires_never();
  ConnectionDeadline deadline(socket);

  // The registry's close is posted to the connection's own executor and may run after this loop has
  // ended and its frame is gone: it touches the stream only while this token lives. Both run on that
  // one executor, so the check and the end of the frame never overlap.
  auto frame_alive = std::make_shared<bool>(true);
  Membership membership(registry,
                        [executor = socket.get_executor(), &socket, alive = std::weak_ptr<bool>(frame_alive)] {
                          asio::post(executor, [&socket, alive] {
                            if (alive.expired()) return;
                            net::socket_io::Close(socket);
                          });
                        });
  TakeOverHooks hooks(buffer, deadline, membership, std::is_same_v<Held, S> ? &socket : nullptr);

  std::string peer_port;
  std::string peer = peer_host(socket, &peer_port);
  // Every answer of the connection is serialised here; a long one's room is not kept, so that an idle
  // connection holds little.
  std::string answer;
  constexpr std::size_t kLargestKeptAnswer = 4096;
  bool first = true;
  for (;;) {
    if (server.shutting_down()) co_return;
    // A pipelined request may be buffered already. Else wait for its first byte: readTimeout for the
    // connection's first request, idleTimeout after that.
    if (buffer.size() == 0) {
      deadline.SetAfter(first ? s.read_timeout_ns : (s.idle_timeout_ns > 0 ? s.idle_timeout_ns : s.read_timeout_ns));
      error_code ec;
      std::size_t n =
          co_await stream.async_read_some(buffer.prepare(512), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      buffer.commit(n);
    }
    membership.SetBusy(true);
    IncomingRequest in = StartRequest(deadline, s);
    {
      // In the common case the whole header block is buffered already: no read, no frame.
      error_code ec;
      if (!ParseHeaderBlock(buffer, *in.parser, in.header, ec)) {
        in.header_waited = true;
        ec = co_await ReadHeaderBlock(stream, buffer, *in.parser, in.header);
      }
      if (ec) {
        co_await RefuseHeader(stream, deadline, deadline.Translate(ec), s);
        co_return;
      }
    }
    if (TakeHeader(in, s)) co_await ReadBody(stream, buffer, deadline, in);
    FinishRead(in, s);
    Request req(server.settings(), server.router(), std::move(in.parser->head()), std::move(in.parser->body()),
                std::move(in.body_error),
                ConnectionInfo{.tls = std::is_same_v<S, net::TlsStream>,
                               .peer_address = peer,
                               .peer_port = peer_port,
                               .stream = &stream_ref,
                               .hooks = &hooks},
                in.started);
    in.parser.reset();
    deadline.Clear();
    if (Dispatcher::Start(req)) co_await req.Next();
    Dispatcher::Finish(req);
    if (req.taken_over()) co_return;  // the connection belongs to whoever took it over
    bool keep_alive = in.keep_alive && !req.close_after() && !server.shutting_down();
    if (!req.header_sent()) {
      ResponseOptions opts{.head = in.head, .close = !keep_alive, .keep_alive_10 = keep_alive && in.http10};
      SerializeResponseInto(answer, req.status(), req.response_headers(), req.buffer(), opts);
      asio::const_buffer rest;
      error_code ec;
      if (!write_answer_now(stream, answer, rest, ec)) ec = co_await write_rest(stream, deadline, rest, s);
      if (answer.capacity() > kLargestKeptAnswer) std::string().swap(answer);
      if (ec) co_return;
    }
    server.AfterRequest(req);
    if (!keep_alive || req.header_sent()) co_return;
    membership.SetBusy(false);
    first = false;
  }
}

}  // namespace

asio::awaitable<void> ServeConnection(Server& server, ConnectionRegistry& registry, asio::ip::tcp::socket socket) {
  return serve<net::PlainSocket, net::PlainSocket>(server, registry, std::move(socket));
}

asio::awaitable<void> ServeTlsConnection(Server& server, ConnectionRegistry& registry, asio::ip::tcp::socket socket,
                                         asio::ssl::context& tls) {
  net::TlsStream stream(net::TcpStream(std::move(socket)), tls);
  if (auto limit = server.settings().read_timeout_ns; limit > 0)
    stream.next_layer().expires_after(std::chrono::nanoseconds(limit));
  error_code ec;
  co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    std::string text = "http: TLS handshake error: " + ec.message();
    server.logger().Write(log::Level::Error, nullptr, text, {.extra_skip = 1});
    co_return;
  }
  co_await serve<net::TlsStream, net::TlsStream&>(server, registry, stream);
  stream.next_layer().expires_after(std::chrono::seconds(1));
  co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace vesk::http
