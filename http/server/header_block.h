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

// The header block (request line, fields and the blank line) may hold at most `limit` bytes; a longer
// one fails with http::error::header_limit; a single field may take all of it. Beast's own limit counts
// the request line apart from the fields, so it is set a little wider and the count kept here decides.
struct HeaderBlockCount {
  std::size_t limit = 0;
  std::size_t used = 0;  // header bytes the parser has consumed so far
};

// Sets `parser` up for a header block of at most `limit` bytes.
template <class Parser>
HeaderBlockCount StartHeaderBlock(Parser& parser, std::size_t limit) {
  constexpr std::size_t kMaxParserLimit = std::numeric_limits<std::uint32_t>::max();
  parser.header_limit(static_cast<std::uint32_t>(std::min(limit + 4, kMaxParserLimit)));
  return HeaderBlockCount{.limit = limit};
}

// Parses the header of the next request from what `buffer` holds, without reading: true when that
// settled it (`ec` clear once the header is complete, else its failure), false when more bytes must be
// read first. The body, if any, is left in `buffer`.
template <class Parser>
bool ParseHeaderBlock(boost::beast::flat_buffer& buffer, Parser& parser, HeaderBlockCount& count,
                      boost::system::error_code& ec) {
  namespace bhttp = boost::beast::http;
  ec = {};
  if (buffer.size() > 0) {
    std::size_t n = parser.put_head(buffer.data(), ec);
    buffer.consume(n);
    count.used += n;
    if (count.used > count.limit) {
      ec = bhttp::error::header_limit;
      return true;
    }
    if (!ec && parser.is_header_done()) return true;
    if (ec && ec != bhttp::error::need_more) return true;
    ec = {};
  }
  // Everything still buffered belongs to the unfinished header block.
  if (count.used + buffer.size() > count.limit || buffer.size() == buffer.max_size()) {
    ec = bhttp::error::header_limit;
    return true;
  }
  return false;
}

// Reads from `stream` into `buffer` until ParseHeaderBlock settles the header; gives its failure, or
// the read's, or none.
template <class Stream, class Parser>
boost::asio::awaitable<boost::system::error_code> ReadHeaderBlock(Stream& stream, boost::beast::flat_buffer& buffer,
                                                                  Parser& parser, HeaderBlockCount& count) {
  namespace asio = boost::asio;
  namespace bhttp = boost::beast::http;
  using boost::system::error_code;
  for (;;) {
    std::size_t room = std::min<std::size_t>(4096, buffer.max_size() - buffer.size());
    error_code ec;
    std::size_t got =
        co_await stream.async_read_some(buffer.prepare(room), asio::redirect_error(asio::use_awaitable, ec));
    buffer.commit(got);
    if (ec == asio::error::eof) {
      co_return (count.used + buffer.size() == 0) ? error_code(bhttp::error::end_of_stream)
                                                  : error_code(bhttp::error::partial_message);
    }
    if (ec) co_return ec;
    if (ParseHeaderBlock(buffer, parser, count, ec)) co_return ec;
  }
}

}  // namespace vesk::http
