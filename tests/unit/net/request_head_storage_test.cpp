// A head leaves its storage to the next head that reserves room on its thread: the requests of a
// keep-alive connection then store their heads without an allocation, whatever their sizes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/server/request_parser.h"
#include "net/request_head.h"

namespace vesk::net {
namespace {

// A head as the parser stores one: room first, then the request line and the fields.
std::unique_ptr<RequestHead> stored_head(std::size_t room, std::string_view target) {
  auto head = std::make_unique<RequestHead>();
  head->reserve(room, 4);
  head->method_string("GET");
  head->target(target);
  head->insert("Host", "h");
  return head;
}

TEST(RequestHeadStorage, TheNextHeadOnAThreadTakesTheStorageOfTheOneFreedLast) {
  auto first = stored_head(200, "/first");
  const char* where = first->target().data() - 3;  // the text starts with the method
  first.reset();
  // An allocation of the same size in between: the heap's own reuse would give it the freed block.
  std::string decoy;
  decoy.reserve(200);
  auto second = stored_head(100, "/second");
  EXPECT_EQ(second->method_string().data(), where);
  EXPECT_NE(static_cast<const char*>(decoy.data()), where);
  EXPECT_EQ(second->target(), "/second");
  EXPECT_EQ((*second)["host"], "h");
}

TEST(RequestHeadStorage, AHeadLargerThanTheStorageLeftGrowsItAndStillReadsWhole) {
  stored_head(64, "/small").reset();
  std::string long_value(1000, 'v');
  auto head = stored_head(2000, "/large");
  head->insert("X-Long", long_value);
  EXPECT_EQ(head->target(), "/large");
  EXPECT_EQ((*head)["X-Long"], long_value);
  ASSERT_EQ(head->size(), 2u);
}

TEST(RequestHeadStorage, LongStorageIsNotKept) {
  auto big = stored_head(64 * 1024, "/big");
  const char* where = big->method_string().data();
  big.reset();
  std::string decoy;  // takes the freed block, if the heap got it back
  decoy.reserve(64 * 1024);
  auto next = stored_head(100, "/next");
  EXPECT_NE(next->method_string().data(), where);
}

TEST(RequestHeadStorage, AnotherThreadKeepsItsOwn) {
  auto mine = stored_head(300, "/mine");
  const char* where = mine->method_string().data();
  mine.reset();
  const char* theirs = nullptr;
  std::thread([&] { theirs = stored_head(300, "/theirs")->method_string().data(); }).join();
  EXPECT_NE(theirs, where);
  std::string decoy;
  decoy.reserve(300);
  EXPECT_EQ(stored_head(300, "/again")->method_string().data(), where);
}

// Requests one after the other, as on a keep-alive connection: heads of different sizes and numbers of
// fields, each read by a parser of its own into the storage the one before left.
TEST(RequestHeadStorage, HeadsOfPipelinedRequestsOfDifferentSizesReadWhole) {
  struct Block {
    std::string text;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  std::vector<Block> blocks;
  for (int n : {1, 12, 0, 40, 2}) {
    Block b{"GET /r" + std::to_string(n) + " HTTP/1.1\r\nHost: h" + std::to_string(n) + "\r\n", {}};
    b.fields.emplace_back("Host", "h" + std::to_string(n));
    for (int i = 0; i < n; ++i) {
      std::string name = "X-Field-" + std::to_string(i), value(static_cast<std::size_t>(i * 7 + n), 'a' + i % 26);
      b.text += name + ": " + value + "\r\n";
      b.fields.emplace_back(name, value);
    }
    b.text += "\r\n";
    blocks.push_back(std::move(b));
  }
  for (const Block& b : blocks) {
    auto parser = std::make_unique<http::RequestParser>();
    boost::system::error_code ec;
    ASSERT_EQ(parser->put_head(boost::asio::buffer(b.text), ec), b.text.size());
    ASSERT_FALSE(ec) << ec.message();
    RequestHead head = std::move(parser->head());  // the request keeps the head past its parser
    parser.reset();
    EXPECT_EQ(head.target(), b.text.substr(4, b.text.find(' ', 4) - 4));
    ASSERT_EQ(head.size(), b.fields.size());
    std::size_t i = 0;
    for (const auto& field : head) {
      EXPECT_EQ(field.name_string(), b.fields[i].first);
      EXPECT_EQ(field.value(), b.fields[i].second);
      ++i;
    }
  }
}

}  // namespace
}  // namespace vesk::net
