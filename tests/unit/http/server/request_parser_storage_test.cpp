// Where a request's parser and head keep their bytes: the memory of the parser freed last on a thread
// serves the next one made there, and a head block read in one piece is stored whole, whatever its
// number of field lines.
#include <gtest/gtest.h>

#include <new>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/server/request_parser.h"

namespace vesk::http {
namespace {

TEST(RequestParserMemory, TheNextParserOnAThreadTakesTheMemoryOfTheOneFreedLast) {
  auto first = std::make_unique<RequestParser>();
  const void* where = first.get();
  first.reset();
  // An allocation of the same size in between: the heap's own reuse would give it the freed block.
  void* decoy = ::operator new(sizeof(RequestParser));
  auto second = std::make_unique<RequestParser>();
  EXPECT_EQ(second.get(), where);
  EXPECT_NE(decoy, where);
  ::operator delete(decoy);
  // Two at once are two blocks; of the two freed, the first is kept and the second given back.
  auto third = std::make_unique<RequestParser>();
  EXPECT_NE(third.get(), second.get());
  second.reset();
  third.reset();
  EXPECT_EQ(std::make_unique<RequestParser>().get(), where);
}

TEST(RequestParserMemory, AnotherThreadKeepsItsOwn) {
  auto mine = std::make_unique<RequestParser>();
  const void* where = mine.get();
  mine.reset();
  const void* theirs = nullptr;
  std::thread([&] { theirs = std::make_unique<RequestParser>().get(); }).join();
  EXPECT_NE(theirs, where);  // this thread's spare stayed here
  void* decoy = ::operator new(sizeof(RequestParser));
  EXPECT_EQ(std::make_unique<RequestParser>().get(), where);
  ::operator delete(decoy);
}

struct HeadCase {
  const char* name;
  std::string block;
  std::vector<std::pair<std::string, std::string>> fields;
};

class RequestHeadBlockTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(RequestHeadBlockTest, IsStoredWhole) {
  const HeadCase& c = GetParam();
  RequestParser parser;
  boost::system::error_code ec;
  std::size_t used = parser.put_head(boost::asio::buffer(c.block), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(used, c.block.size());
  ASSERT_TRUE(parser.is_header_done());
  const net::RequestHead& head = parser.head();
  EXPECT_EQ(head.target(), "/a?b=c");
  ASSERT_EQ(head.size(), c.fields.size());
  std::size_t i = 0;
  for (const auto& field : head) {
    EXPECT_EQ(field.name_string(), c.fields[i].first);
    EXPECT_EQ(field.value(), c.fields[i].second);
    ++i;
  }
}

std::string many_fields_block() {
  std::string block = "GET /a?b=c HTTP/1.1\r\nHost: h\r\n";
  for (int i = 0; i < 20; ++i) block += "X-" + std::to_string(i) + ": v" + std::to_string(i) + "\r\n";
  return block + "\r\n";
}

std::vector<std::pair<std::string, std::string>> many_fields() {
  std::vector<std::pair<std::string, std::string>> out{{"Host", "h"}};
  for (int i = 0; i < 20; ++i) out.emplace_back("X-" + std::to_string(i), "v" + std::to_string(i));
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RequestHeadBlockTest,
    ::testing::Values(HeadCase{"NoFieldLine", "GET /a?b=c HTTP/1.0\r\n\r\n", {}},
                      HeadCase{"OneFieldLine", "GET /a?b=c HTTP/1.1\r\nHost: h\r\n\r\n", {{"Host", "h"}}},
                      HeadCase{"TwentyOneFieldLines", many_fields_block(), many_fields()}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vesk::http
