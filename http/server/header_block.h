// Reading one request's header block under the server's header limit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

namespace vesk::http {

// Reads from `stream` into `buffer` and parses the header of the next request with `parser`. The header
// block (request line, fields and the blank line) may hold at most `limit` bytes; a longer one fails with
// http::error::header_limit; a single field may take all of it. Beast's own limit counts the request line
// apart from the fields, so it is set a little wider and the count kept here decides. The body, if any,
// is left in `buffer`.
template <class Stream, class Parser>
boost::asio::awaitable<boost::system::error_code> ReadHeaderBlock(Stream& stream, boost::beast::flat_buffer& buffer,
                                                                  Parser& parser, std::size_t limit) {
  namespace asio = boost::asio;
  namespace bhttp = boost::beast::http;
  using boost::system::error_code;
  constexpr std::size_t kMaxParserLimit = std::numeric_limits<std::uint32_t>::max();
  parser.header_limit(static_cast<std::uint32_t>(std::min(limit + 4, kMaxParserLimit)));
  std::size_t used = 0;  // header bytes the parser has consumed so far
  for (;;) {
    if (buffer.size() > 0) {
      error_code ec;
      std::size_t n = parser.put_head(buffer.data(), ec);
      buffer.consume(n);
      used += n;
      if (used > limit) co_return bhttp::error::header_limit;
      if (!ec && parser.is_header_done()) co_return error_code{};
      if (ec && ec != bhttp::error::need_more) co_return ec;
    }
    // Everything still buffered belongs to the unfinished header block.
    if (used + buffer.size() > limit) co_return bhttp::error::header_limit;
    std::size_t room = std::min<std::size_t>(4096, buffer.max_size() - buffer.size());
    if (room == 0) co_return bhttp::error::header_limit;
    error_code ec;
    std::size_t got =
        co_await stream.async_read_some(buffer.prepare(room), asio::redirect_error(asio::use_awaitable, ec));
    buffer.commit(got);
    if (ec == asio::error::eof) {
      co_return (used + buffer.size() == 0) ? error_code(bhttp::error::end_of_stream)
                                            : error_code(bhttp::error::partial_message);
    }
    if (ec) co_return ec;
  }
}

}  // namespace vesk::http
