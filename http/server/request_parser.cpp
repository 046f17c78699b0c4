#include "http/server/request_parser.h"

#include <algorithm>
#include <new>
#include <utility>

#include <boost/beast/http/error.hpp>

#include "http/server/framing.h"

namespace vesk::http {

namespace {
std::string_view sv(boost::beast::string_view s) { return std::string_view(s.data(), s.size()); }

// A declared length is not taken on trust: the body grows as its bytes arrive beyond this.
constexpr std::uint64_t kLargestUpFrontReserve = 1 << 20;

// The memory of the last parser freed on this thread, given back when the thread ends.
struct SpareParser {
  void* block = nullptr;
  ~SpareParser() { ::operator delete(block); }
};
thread_local SpareParser spare_parser;

// Room for the field lines of a header block of `bytes` bytes taken up front: a line takes at least
// four bytes ("a:" and its end); a block of more lines than this grows its list as they come.
std::size_t field_room(std::size_t bytes) { return std::min<std::size_t>(bytes / 4, 32); }
}  // namespace

void* RequestParser::operator new(std::size_t size) {
  if (size == sizeof(RequestParser) && spare_parser.block) return std::exchange(spare_parser.block, nullptr);
  return ::operator new(size);
}

void RequestParser::operator delete(void* p, std::size_t size) {
  if (size == sizeof(RequestParser) && !spare_parser.block) {
    spare_parser.block = p;
    return;
  }
  ::operator delete(p);
}

std::size_t RequestParser::put_head(boost::asio::const_buffer bytes, error_code& ec) {
  if (!head_reserved_) {
    std::string_view text(static_cast<const char*>(bytes.data()), bytes.size());
    if (scanned_ > text.size()) scanned_ = 0;
    std::size_t end = text.find("\r\n\r\n", scanned_);
    if (end != std::string_view::npos) {
      // The parser reads the whole block from these bytes at once: the head keeps views of them.
      head_.borrow(text.substr(0, end + 4), field_room(end + 4));
      head_reserved_ = true;
    } else {
      scanned_ = text.size() >= 3 ? text.size() - 3 : 0;
    }
  }
  return put(bytes, ec);
}

void RequestParser::on_request_impl(boost::beast::http::verb, string_view method_str, string_view target, int version,
                                    error_code&) {
  head_.method_string(sv(method_str));
  head_.target(sv(target));
  head_.version(version);
}

void RequestParser::on_response_impl(int, string_view, int, error_code& ec) {
  ec = boost::beast::http::error::bad_method;  // never called: this parser reads requests
}

void RequestParser::on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) {
  head_.insert(sv(name), sv(value));
}

void RequestParser::on_header_impl(error_code& ec) { ec = CheckFraming(head_); }

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& content_length, error_code&) {
  if (content_length) body_.reserve(static_cast<std::size_t>(std::min(*content_length, kLargestUpFrontReserve)));
}

std::size_t RequestParser::on_body_impl(string_view body, error_code&) {
  body_.append(body.data(), body.size());
  return body.size();
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
  body_.append(body.data(), body.size());
  return body.size();
}

}  // namespace vesk::http
