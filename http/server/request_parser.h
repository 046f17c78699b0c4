// The parser of one HTTP request: Beast's request grammar, with the header stored in a RequestHead
// (so that one field may take the whole header limit) and the body kept in a text. The request's
// framing is checked once its header is complete (http/server/framing.h).
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>

#include "net/request_head.h"

namespace vesk::http {

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  using error_code = boost::system::error_code;

  RequestParser() = default;

  // A connection's requests are read one after the other on its I/O thread: the memory of the last
  // parser freed on a thread is kept there for the next one made there, which then takes no allocation.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size);

  net::RequestHead& head() { return head_; }
  std::string& body() { return body_; }
  // put() for the bytes of a header block still being read: once the block's end is among them, the
  // head keeps its lines as views of those bytes (RequestHead::borrow), which the caller then leaves
  // unchanged until the head keeps its own text (RequestHead::KeepOwnText) or ends.
  std::size_t put_head(boost::asio::const_buffer bytes, error_code& ec);

 private:
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view method_str, string_view target, int version,
                       error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code& ec) override;
  void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length, error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override {}

  net::RequestHead head_;
  std::string body_;
  std::size_t scanned_ = 0;  // bytes already searched for the end of the header block
  bool head_reserved_ = false;
};

}  // namespace vesk::http
