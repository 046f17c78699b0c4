// A head read off a connection keeps its lines as views of the connection's read buffer: they stay
// right while the buffer holds the block (a pipelined request parsed after it included), and the head
// copies the block before anything else may change those bytes (a body read, a copy, an edit).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/core/flat_buffer.hpp>

#include "http/server/header_block.h"
#include "http/server/request_parser.h"
#include "net/request_head.h"

namespace vesk::net {
namespace {

bool Within(std::string_view part, std::string_view whole) {
  auto at = reinterpret_cast<std::uintptr_t>(part.data()), first = reinterpret_cast<std::uintptr_t>(whole.data());
  return at >= first && at + part.size() <= first + whole.size();
}

std::string_view Readable(const boost::beast::flat_buffer& b) {
  return std::string_view(static_cast<const char*>(b.data().data()), b.size());
}

void Append(boost::beast::flat_buffer& b, std::string_view bytes) {
  auto room = b.prepare(bytes.size());
  std::memcpy(room.data(), bytes.data(), bytes.size());
  b.commit(bytes.size());
}

// Parses the next header block from what `buffer` holds, as the connection loop does.
std::unique_ptr<http::RequestParser> ParseNext(boost::beast::flat_buffer& buffer) {
  auto parser = std::make_unique<http::RequestParser>();
  auto count = http::StartHeaderBlock(*parser, 8192);
  boost::system::error_code ec;
  EXPECT_TRUE(http::ParseHeaderBlock(buffer, *parser, count, ec));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_TRUE(parser->is_header_done());
  return parser;
}

void ExpectFirstRequest(const RequestHead& head) {
  EXPECT_EQ(head.method_string(), "GET");
  EXPECT_EQ(head.target(), "/first?q=1");
  EXPECT_EQ(head.value(RequestHead::Common::host), "one.example");
  EXPECT_EQ(head["X-Note"], "kept as it was sent");
  EXPECT_EQ(head.size(), 2u);
}

constexpr std::string_view kFirst =
    "GET /first?q=1 HTTP/1.1\r\nHost: one.example\r\nX-Note: kept as it was sent\r\n\r\n";
constexpr std::string_view kSecond = "POST /second HTTP/1.1\r\nHost: two.example\r\nContent-Length: 0\r\n\r\n";

TEST(RequestHeadBorrow, LinesAreViewsOfTheBufferAndStayRightAcrossAPipelinedRequest) {
  boost::beast::flat_buffer buffer(64 * 1024);
  Append(buffer, std::string(kFirst) + std::string(kSecond));
  const std::string_view held = Readable(buffer);
  RequestHead first = std::move(ParseNext(buffer)->head());  // the request keeps the head past its parser
  EXPECT_TRUE(first.borrows());
  EXPECT_TRUE(Within(first.target(), held));
  EXPECT_TRUE(Within((*first.begin()).value(), held));
  // The next request is parsed from the same buffer while the first still reads its lines from it.
  RequestHead second = std::move(ParseNext(buffer)->head());
  EXPECT_EQ(buffer.size(), 0u);
  ExpectFirstRequest(first);
  EXPECT_EQ(second.target(), "/second");
  EXPECT_EQ(second.value(RequestHead::Common::host), "two.example");
  EXPECT_EQ(second.count(RequestHead::Common::content_length), 1u);
  EXPECT_TRUE(Within(second.target(), held));
}

// A header block split over reads, into a buffer that moves before the rest arrives (as a large read
// makes it). The parser reads the request line as soon as it is whole: when the first read held it,
// the head has copied it and copies the rest too; else the head views the block where it lies at last.
struct SplitCase {
  const char* name;
  std::size_t first_read;
  bool borrows;
};

class RequestHeadSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RequestHeadSplitTest, AHeadLongerThanTheFirstReadIsRightWhereverTheBufferMoved) {
  const SplitCase& c = GetParam();
  boost::beast::flat_buffer buffer(64 * 1024);
  auto parser = std::make_unique<http::RequestParser>();
  auto count = http::StartHeaderBlock(*parser, 8192);
  boost::system::error_code ec;
  Append(buffer, kFirst.substr(0, c.first_read));
  ASSERT_FALSE(http::ParseHeaderBlock(buffer, *parser, count, ec));  // more to read
  const void* before = buffer.data().data();
  buffer.reserve(32 * 1024);
  Append(buffer, kFirst.substr(c.first_read));
  ASSERT_NE(buffer.data().data(), before);
  const std::string_view held = Readable(buffer);
  ASSERT_TRUE(http::ParseHeaderBlock(buffer, *parser, count, ec));
  ASSERT_FALSE(ec) << ec.message();
  ExpectFirstRequest(parser->head());
  EXPECT_EQ(parser->head().borrows(), c.borrows);
  EXPECT_EQ(Within(parser->head()["X-Note"], held), c.borrows);
}

INSTANTIATE_TEST_SUITE_P(Reads, RequestHeadSplitTest,
                         ::testing::Values(SplitCase{"InTheRequestLine", 10, true},
                                           SplitCase{"InTheFields", 30, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RequestHeadBorrow, KeepOwnTextCopiesTheBlockBeforeTheBufferChanges) {
  boost::beast::flat_buffer buffer(64 * 1024);
  Append(buffer, kFirst);
  auto parser = ParseNext(buffer);
  RequestHead& head = parser->head();
  head.KeepOwnText();
  EXPECT_FALSE(head.borrows());
  // What a body read does to the buffer: its bytes move and are written over.
  buffer.clear();
  Append(buffer, std::string(kFirst.size(), 'x'));
  buffer.shrink_to_fit();
  ExpectFirstRequest(head);
}

TEST(RequestHeadBorrow, ACopyAndAnEditedHeadHoldTheirOwnText) {
  std::string bytes(kFirst);
  http::RequestParser parser;
  boost::system::error_code ec;
  ASSERT_EQ(parser.put_head(boost::asio::buffer(bytes), ec), bytes.size());
  ASSERT_FALSE(ec) << ec.message();
  RequestHead copy = parser.head();
  EXPECT_FALSE(copy.borrows());
  RequestHead edited = std::move(parser.head());
  edited.set("X-Added", "from elsewhere");  // a text not in the block: the block is copied first
  EXPECT_FALSE(edited.borrows());
  bytes.assign(bytes.size(), 'x');
  ExpectFirstRequest(copy);
  EXPECT_EQ(edited.target(), "/first?q=1");
  EXPECT_EQ(edited["X-Note"], "kept as it was sent");
  EXPECT_EQ(edited["X-Added"], "from elsewhere");
}

}  // namespace
}  // namespace vesk::net
