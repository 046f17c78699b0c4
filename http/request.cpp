#include "http/request.h"

#include <chrono>

#include "text/url.h"

namespace vesk::http {

namespace asio = boost::asio;

namespace {
// The room of the path of the last request that ended on this thread.
thread_local std::string spare_path;
constexpr std::size_t kLargestSparePath = 1024;
}  // namespace

Request::Request(const ServerSettings& settings, const Router& router, Header&& header, std::string&& body,
                 std::optional<BodyReadError>&& body_error, ConnectionInfo conn,
                 std::chrono::steady_clock::time_point started)
    : settings_(settings), router_(router), header_(std::move(header)), body_(std::move(body)),
      body_error_(std::move(body_error)), conn_(conn), start_(started) {
  std::string_view t = target();
  auto q = t.find('?');
  raw_path_ = t.substr(0, q);
  if (q != std::string_view::npos) raw_query_ = t.substr(q + 1);
  // An absolute-form target: keep only its path.
  if (raw_path_.starts_with("http://") || raw_path_.starts_with("https://")) {
    auto slash = raw_path_.find('/', raw_path_.find("//") + 2);
    raw_path_ = slash == std::string_view::npos ? std::string_view("/") : raw_path_.substr(slash);
  }
  path_.swap(spare_path);
  // Without an escape the decoded path is the raw one.
  if (raw_path_.find('%') == std::string_view::npos || !text::PercentDecode(raw_path_, path_)) path_ = raw_path_;
  if (path_.empty()) path_ = "/";

  auto tp = TraceId::FromTraceparent(header_.value(Header::Common::traceparent));
  ctx_.set_trace(tp ? *tp : TraceId::Generate());
  ctx_.set_request(this);
}

Request::~Request() {
  // The next request's path takes this room, unless it is long.
  if (path_.capacity() > spare_path.capacity() && path_.capacity() <= kLargestSparePath) spare_path.swap(path_);
}

std::string_view Request::method() const { return header_.method_string(); }

std::string_view Request::target() const { return header_.target(); }

std::string_view Request::header_value(std::string_view name) const { return header_[name]; }

std::string Request::host_without_port() const {
  return std::string(HostWithoutPort(header_.value(Header::Common::host)));
}

std::string_view HostWithoutPort(std::string_view host) {
  if (host.empty()) return host;
  if (host.front() == '[') {
    auto close = host.find(']');
    return close == std::string_view::npos ? host : host.substr(0, close + 1);
  }
  // Only a single colon starts a port (a bare IPv6 address has several).
  auto colon = host.find(':');
  if (colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos)
    host = host.substr(0, colon);
  return host;
}

std::optional<std::uint64_t> Request::declared_length() const {
  std::string_view te = header_.value(Header::Common::transfer_encoding);
  if (!te.empty()) return std::nullopt;
  std::string_view cl = header_.value(Header::Common::content_length);
  if (cl.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : cl) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

ParseState& Request::parse_state() {
  if (!parse_state_) {
    // The inputs made in the state itself: no copy of their own to move and destroy.
    parse_state_ = std::make_unique<ParseState>(std::in_place, [&](ParseInputs& in) {
      in.method = method();
      in.content_type = header_.value(Header::Common::content_type);
      if (auto n = declared_length()) in.content_length = static_cast<std::int64_t>(*n);
      in.raw_query = raw_query_;
      in.body = std::move(body_);
      in.body_error = std::move(body_error_);
      in.form_parsing_memory = settings_.form_parsing_memory;
    });
  }
  parse_state_->SetRouteParams(route_params_);
  return *parse_state_;
}

void Request::RewritePath(std::string path) {
  raw_path_storage_ = text::EscapePath(path);
  raw_path_ = raw_path_storage_;
  path_ = std::move(path);
}

void Request::Write(std::string_view bytes) {
  if (taken_over_) return;
  buffer_.append(bytes);
  if (status_ == 0) status_ = 200;
}

void Request::WriteTaken(std::string&& bytes) {
  if (taken_over_) return;
  if (buffer_.empty()) buffer_ = std::move(bytes);
  else buffer_.append(bytes);
  if (status_ == 0) status_ = 200;
}

void Request::WriteStatus(int status, std::optional<std::string_view> body) {
  status_ = status;
  if (taken_over_) return;
  buffer_.append(body ? *body : ReasonPhrase(status));
}

void Request::Exit() { throw HandlerExit{}; }

void Request::ExitAll() {
  chain_.Exit();
  throw HandlerExit{};
}

asio::awaitable<boost::system::error_code> Request::WriteDirect(std::string bytes) {
  boost::system::error_code ec;
  header_sent_ = true;
  if (!conn_.stream) co_return boost::asio::error::not_connected;
  std::vector<asio::const_buffer> bufs{asio::buffer(bytes)};
  co_await conn_.stream->write(bufs, ec);
  co_return ec;
}

Request::TakeOver Request::Hijack() {
  TakeOver t;
  if (taken_over_ || !conn_.stream) {
    t.err = errors::New("http: connection has already been taken over");
    return t;
  }
  taken_over_ = true;
  t.stream = conn_.stream;
  // The path and query stay readable without the head, whose lines may be views of the connection's
  // read buffer, which the take-over lets go of.
  raw_path_storage_ = std::string(raw_path_);
  raw_path_ = raw_path_storage_;
  raw_query_storage_ = std::string(raw_query_);
  raw_query_ = raw_query_storage_;
  if (conn_.hooks) {
    t.buffered_bytes = conn_.hooks->buffered_bytes();
    conn_.hooks->taken_over();
    if (chain_.QuietAfterTakeOver()) t.owned = conn_.hooks->release_connection();
    if (t.owned) {
      t.stream = t.owned.get();
      conn_.stream = nullptr;  // the loop's stream no longer holds the connection
    }
  }
  // Nothing else reads these after a take-over: the chain only unwinds, and no answer or access log follows.
  header_ = Header();
  std::string().swap(body_);
  parse_state_.reset();
  return t;
}

// Hands out the chain's coroutine itself, so that each step of the chain costs one frame.
asio::awaitable<void> Request::Next() { return chain_.Next(*this); }

Request* RequestFrom(const Context& ctx) { return static_cast<Request*>(ctx.request()); }

}  // namespace vesk::http
