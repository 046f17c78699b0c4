// Decoding of escaped paths and form values: plain runs, escapes at either end, broken escapes, '+'.
#include <gtest/gtest.h>

#include "http/routing/dispatch.h"

namespace vesk::http {
namespace {

struct DecodeCase {
  std::string in;
  bool plus_as_space;
  bool ok;
  std::string out;  // also what is left in the output after a broken escape
};

TEST(PercentDecode, Table) {
  const DecodeCase cases[] = {
      {"", false, true, ""},
      {"/plain/path", false, true, "/plain/path"},
      {"/a%20b", false, true, "/a b"},
      {"%2Fstart", false, true, "/start"},
      {"end%2f", false, true, "end/"},
      {"%41%42%43", false, true, "ABC"},
      {"a+b", false, true, "a+b"},
      {"a+b+", true, true, "a b "},
      {"%2B+%2b", true, true, "+ +"},
      {"/x%4", false, false, "/x"},
      {"/x%", false, false, "/x"},
      {"/ok%20/bad%zz/rest", false, false, "/ok /bad"},
      {"+%g0", true, false, " "},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(PercentDecode(c.in, out, c.plus_as_space), c.ok) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

}  // namespace
}  // namespace vesk::http
