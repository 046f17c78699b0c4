// The answer's headers: names canonical whatever case they are set in, Set replacing every earlier line,
// Del removing all of them, SetKnown agreeing with them, and values of every length kept whole, in place or
// on the heap.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "http/headers.h"

namespace vesk::http {
namespace {

std::vector<std::string> lines(const ResponseHeaders& h) {
  std::vector<std::string> out;
  for (const auto& item : h.items())
    out.push_back(std::string(item.name.view()) + ": " + std::string(item.value.view()));
  return out;
}

TEST(ResponseHeaders, SetReplacesEveryEarlierLineInAnyCaseAndComesLast) {
  ResponseHeaders h;
  h.Add("x-a", "1");
  h.Add("TRACE-ID", "old");
  h.Add("X-A", "2");
  h.Set("trace-id", "new");
  h.Set("x-A", "3");
  EXPECT_EQ(lines(h), (std::vector<std::string>{"Trace-Id: new", "X-A: 3"}));
  EXPECT_EQ(h.Get("TRACE-id"), "new");
  h.Del("X-a");
  EXPECT_EQ(lines(h), (std::vector<std::string>{"Trace-Id: new"}));
  EXPECT_FALSE(h.Get("X-A"));
  h.Del("trace-ID");
  EXPECT_TRUE(h.empty());
}

TEST(ResponseHeaders, NamesAndValuesOfEveryLengthStayWhole) {
  ResponseHeaders h;
  std::vector<std::string> want;
  // Around the length held in place, and far beyond it, for names and values alike; more lines than
  // the room kept in place.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, HeaderText::kInline - 1, HeaderText::kInline,
                        HeaderText::kInline + 1, std::size_t{5000}}) {
    std::string name = "x-" + std::string(n, 'n'), value(n, 'v');
    std::string canonical = n == 0 ? "X-" : "X-N" + std::string(n - 1, 'n');
    h.Add(name, value);
    want.push_back(canonical + ": " + value);
  }
  ResponseHeaders copy = h;
  h.Set("x-", "changed");  // the copy keeps its own lines
  EXPECT_EQ(lines(copy), want);
  EXPECT_EQ(copy.Get("X-" + std::string(5000, 'N')), std::string(5000, 'v'));
}

// Lines set under a name the server spells itself meet lines set in any case through the other calls.
TEST(ResponseHeaders, SetKnownMeetsLinesSetInAnyCase) {
  ResponseHeaders h;
  h.Add("content-TYPE", "text/plain");
  h.Add("X-A", "1");
  h.Add("CONTENT-type", "text/html");
  h.SetKnown("Content-Type", "application/json");
  EXPECT_EQ(lines(h), (std::vector<std::string>{"X-A: 1", "Content-Type: application/json"}));
  h.SetKnown("Trace-Id", "t1");
  h.SetKnown("Trace-Id", "t2");  // set twice: one line, the last value
  h.Set("trace-ID", "t3");
  EXPECT_EQ(lines(h), (std::vector<std::string>{"X-A: 1", "Content-Type: application/json", "Trace-Id: t3"}));
  h.SetKnown("Trace-Id", std::string(HeaderText::kInline + 1, 'v'));
  EXPECT_EQ(h.Get("TRACE-ID"), std::string(HeaderText::kInline + 1, 'v'));
  h.Del("content-type");
  h.Del("trace-id");
  EXPECT_EQ(lines(h), (std::vector<std::string>{"X-A: 1"}));
  h.SetKnown("X-A", "");  // only exact canonical bytes count as the same name, and "X-A" is canonical
  EXPECT_EQ(lines(h), (std::vector<std::string>{"X-A: "}));
}

// The check behind KnownHeaderName, which runs when the program is compiled: it agrees with the rewrite.
TEST(IsCanonicalHeaderName, AgreesWithTheRewrite) {
  static_assert(IsCanonicalHeaderName("Trace-Id") && !IsCanonicalHeaderName("ETag"));
  for (std::string_view name : {"", "A", "a", "Trace-Id", "Trace-ID", "trace-Id", "ETag", "Etag", "-A--B", "-a--B",
                                "X-1a", "X-1A", "Www-Authenticate", "WWW-Authenticate", "A-", "Content-type"}) {
    EXPECT_EQ(IsCanonicalHeaderName(name), CanonicalHeaderName(name) == name) << name;
  }
}

TEST(CanonicalHeaderName, EachWordStartsUpperCase) {
  EXPECT_EQ(CanonicalHeaderName("trace-ID"), "Trace-Id");
  EXPECT_EQ(CanonicalHeaderName("ETag"), "Etag");
  EXPECT_EQ(CanonicalHeaderName("-a--b"), "-A--B");
  EXPECT_EQ(CanonicalHeaderName(""), "");
}

}  // namespace
}  // namespace vesk::http
