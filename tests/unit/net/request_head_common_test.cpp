// The fields the server asks every request for are kept as the lines are stored: their first line and
// count must follow every insert, set and erase, in any letter case, exactly as a search would find.
#include <gtest/gtest.h>

#include <string>

#include "net/request_head.h"

namespace vesk::net {
namespace {

using Common = RequestHead::Common;

struct CommonCase {
  Common field;
  const char* name;
};

class RequestHeadCommonTest : public ::testing::TestWithParam<CommonCase> {};

// What a search of the lines gives, for comparison.
void expect_as_searched(const RequestHead& head, const CommonCase& c) {
  EXPECT_EQ(head.count(c.field), head.count(c.name));
  EXPECT_EQ(head.value(c.field), head[c.name]);
}

TEST_P(RequestHeadCommonTest, FollowsInsertSetAndEraseInAnyCase) {
  const CommonCase& c = GetParam();
  std::string lower(c.name), upper(c.name);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  RequestHead head;
  head.insert("Accept", "*/*");
  EXPECT_EQ(head.count(c.field), 0u);
  EXPECT_EQ(head.value(c.field), "");
  head.insert(upper, "first");
  head.insert("User-Agent", "t");
  head.insert(lower, "second");
  EXPECT_EQ(head.count(c.field), 2u);
  EXPECT_EQ(head.value(c.field), "first");
  expect_as_searched(head, c);
  head.set(c.name, "third");  // every earlier line goes; the new one comes last
  EXPECT_EQ(head.count(c.field), 1u);
  EXPECT_EQ(head.value(c.field), "third");
  expect_as_searched(head, c);
  head.erase("Accept");  // removing an earlier line moves the kept position
  EXPECT_EQ(head.value(c.field), "third");
  expect_as_searched(head, c);
  head.erase(lower);
  EXPECT_EQ(head.count(c.field), 0u);
  EXPECT_EQ(head.value(c.field), "");
  RequestHead copy = head;
  copy.insert(c.name, "in the copy");
  EXPECT_EQ(copy.value(c.field), "in the copy");
  EXPECT_EQ(head.value(c.field), "");
}

INSTANTIATE_TEST_SUITE_P(Fields, RequestHeadCommonTest,
                         ::testing::Values(CommonCase{Common::host, "Host"},
                                           CommonCase{Common::content_length, "Content-Length"},
                                           CommonCase{Common::content_type, "Content-Type"},
                                           CommonCase{Common::transfer_encoding, "Transfer-Encoding"},
                                           CommonCase{Common::traceparent, "traceparent"},
                                           CommonCase{Common::url_path, "X-Url-Path"}),
                         [](const auto& param_info) {
                           std::string n;
                           for (char ch : std::string(param_info.param.name)) n += std::isalnum(ch) ? ch : '_';
                           return n;
                         });

// Names as long as a kept one but different are not taken for it.
TEST(RequestHeadCommon, NamesOfTheSameLengthAreOtherFields) {
  RequestHead head;
  head.insert("Hast", "a");               // 4, like Host
  head.insert("User-Agent", "b");         // 10, like X-Url-Path
  head.insert("Content-Type-", "c");      // 13
  head.insert("Content-Lengtx", "d");     // 14, like Content-Length
  head.insert("Transfer-Encodinh", "e");  // 17
  for (Common f : {Common::host, Common::content_length, Common::content_type, Common::transfer_encoding,
                   Common::traceparent, Common::url_path}) {
    EXPECT_EQ(head.count(f), 0u);
  }
}

}  // namespace
}  // namespace vesk::net
