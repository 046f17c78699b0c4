// The exact JSON writer: escaping, invalid UTF-8, key order, records, numbers kept as written.
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "json/value.h"
#include "json/writer.h"

namespace vesk::json {
namespace {

// The expected text includes the surrounding quotes, so each row compares the whole output byte
// for byte.
struct EscapeCase {
  std::string in;
  std::string out;
};

class StringEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(StringEscapeTest, WritesTheExactBytes) { EXPECT_EQ(to_json(Value(GetParam().in)), GetParam().out); }

// The control-byte row gives an explicit length of 3, because a literal that starts with a zero
// byte would otherwise become an empty string. Bad sequences are counted by byte, not by sequence:
// C0 AF gives two replacement characters and ED A0 80 gives three.
INSTANTIATE_TEST_SUITE_P(
    Table, StringEscapeTest,
    ::testing::Values(EscapeCase{"plain", "\"plain\""}, EscapeCase{"", "\"\""},
                      EscapeCase{"<b>", "\"\\u003cb\\u003e\""}, EscapeCase{"a&b", "\"a\\u0026b\""},
                      EscapeCase{"q\"s\\", "\"q\\\"s\\\\\""}, EscapeCase{"\n\r\t", "\"\\n\\r\\t\""},
                      EscapeCase{std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
                      EscapeCase{"\x7f", "\"\x7f\""}, EscapeCase{"\xE2\x80\xA8|\xE2\x80\xA9", "\"\\u2028|\\u2029\""},
                      EscapeCase{"\xE6\xB6\x88\xE6\x81\xAF", "\"\xE6\xB6\x88\xE6\x81\xAF\""},
                      EscapeCase{"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
                      // Invalid UTF-8: each bad byte becomes U+FFFD.
                      EscapeCase{"a\xFFz", "\"a\xEF\xBF\xBDz\""}, EscapeCase{"\xC3", "\"\xEF\xBF\xBD\""},
                      EscapeCase{"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
                      EscapeCase{"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
                      EscapeCase{"/", "\"/\""}));

// Plain bytes are copied in runs; a byte that needs escaping ends the run and is written as it would
// be alone.
TEST(JsonWriter, EveryByteBetweenPlainRunsIsWrittenAsAlone) {
  // The counter is an int so that it can reach 256 and end the loop; an 8-bit type would wrap
  // round first.
  for (int b = 0; b < 256; ++b) {
    const std::string alone = to_json(Value(std::string(1, static_cast<char>(b))));
    const std::string inner = alone.substr(1, alone.size() - 2);
    EXPECT_EQ(to_json(Value("ab" + std::string(1, static_cast<char>(b)) + "cd")), "\"ab" + inner + "cd\"") << b;
    // Two equal bytes never form a valid UTF-8 sequence, since lead and continuation bytes do not
    // overlap. Doubling a byte from 0x80 up must therefore give two separate replacements.
    EXPECT_EQ(to_json(Value(std::string(2, static_cast<char>(b)) + "x")), "\"" + inner + inner + "x\"") << b;
  }
}

TEST(JsonWriter, MapKeysInByteOrderAndCompact) {
  // The comparison is just a way to get a bool, written as true. The number is built from text, so
  // 12.50 keeps its trailing zero.
  Value v(Object{{"b", Value(1.0 == 1.0)},
                 {"a", Value::number("12.50")},
                 {"B", Value()},
                 {"list", Value(Array{Value("x"), Value(Object{}), Value(Array{})})}});
  // "B" (0x42) sorts before "a" (0x61) because keys are compared as bytes, without regard to case.
  EXPECT_EQ(to_json(v), R"({"B":null,"a":12.50,"b":true,"list":["x",{},[]]})");
}

struct Inner {
  std::string Name;
};
struct Outer {
  int Code = 0;
  std::optional<Inner> Child;
  std::vector<int> Numbers;
  std::map<std::string, std::string> Tags;
  Value Any;
  double Ratio = 0.5;
};

}  // namespace
}  // namespace vesk::json

// A specialisation cannot be declared inside the unnamed namespace, so the namespaces are closed
// here and reopened below. It must also come before the first use that would instantiate the
// template for this type.
template <>
struct vesk::json::record<vesk::json::Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = std::make_tuple(field("Name", &vesk::json::Inner::Name, {.json = "name,omitempty"}));
};

template <>
struct vesk::json::record<vesk::json::Outer> {
  using T = vesk::json::Outer;
  static constexpr std::string_view name = "Outer";
  // The order of this tuple is the order of the keys in the output. Child has no json option and
  // so appears under its field name.
  static constexpr auto fields =
      std::make_tuple(field("Code", &T::Code, {.json = "code"}), field("Child", &T::Child),
                      field("Numbers", &T::Numbers, {.json = "numbers"}), field("Tags", &T::Tags, {.json = "tags"}),
                      field("Any", &T::Any, {.json = "any"}), field("Ratio", &T::Ratio, {.json = "ratio"}));
};

namespace vesk::json {
namespace {

TEST(JsonWriter, RecordsInDeclarationOrderUnderTheirJsonNames) {
  Outer o;
  o.Code = -3;
  o.Numbers = {1, 2};
  o.Tags = {{"z", "1"}, {"a", "<"}};
  // An unset optional is written as null rather than left out, while the map's entries come out
  // sorted by key.
  EXPECT_EQ(to_json(o),
            R"({"code":-3,"Child":null,"numbers":[1,2],"tags":{"a":"\u003c","z":"1"},"any":null,"ratio":0.5})");
  o.Child = Inner{"n"};
  o.Any = Value("x");
  EXPECT_EQ(to_json(o),
            R"({"code":-3,"Child":{"name":"n"},"numbers":[1,2],"tags":{"a":"\u003c","z":"1"},"any":"x","ratio":0.5})");
}

TEST(JsonWriter, IntegersOfEveryWidthAndSign) {
  Writer w;
  // The generic parameter keeps each argument's own type, so any() sees the real width and sign
  // instead of one common integer type.
  const auto put = [&](auto n) {
    w.element();
    w.any(n);
    w.wrote();
  };
  w.begin_array();
  // The magnitude of this value does not fit in a signed 64-bit integer, so a conversion that
  // simply negated it would overflow.
  put(std::numeric_limits<std::int64_t>::min());
  put(std::numeric_limits<std::uint64_t>::max());
  put(0);
  put(static_cast<short>(-7));
  put(std::int64_t{-1});
  put(10u);
  w.end_array();
  EXPECT_EQ(w.take(), "[-9223372036854775808,18446744073709551615,0,-7,-1,10]");
}

TEST(JsonWriter, NonFiniteNumbersHaveNoJsonForm) {
  EXPECT_THROW(to_json(std::nan("")), EncodeError);
  EXPECT_THROW(to_json(INFINITY), EncodeError);
  // A large double takes the exponent form, and a whole one is written without a fraction.
  EXPECT_EQ(to_json(1e21), "1e+21");
  EXPECT_EQ(to_json(100.0), "100");
}

}  // namespace
}  // namespace vesk::json
