/*
 * Pins down how loosely written JSON values and keys are read: booleans, durations in nanoseconds,
 * sizes in bytes, and object keys matched without regard to case or punctuation. Tables of cases
 * feed parameterized tests, and a few plain tests cover values of other kinds. Key matching is
 * built up in steps, from comparing two names, through finding one key, to assigning keys to a
 * list of names. Variants that take a loose key made beforehand are held against the plain ones,
 * on small and on larger maps, so both must change together.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "json/forms.h"

namespace vesk::json {
namespace {

// Durations are 64-bit counts of nanoseconds; a day is 86,400,000,000,000 of them.
constexpr std::int64_t kNs = 1;
constexpr std::int64_t kUs = 1000;
constexpr std::int64_t kMs = 1000 * kUs;
constexpr std::int64_t kS = 1000 * kMs;
constexpr std::int64_t kMin = 60 * kS;
constexpr std::int64_t kH = 60 * kMin;
constexpr std::int64_t kDay = 24 * kH;

struct BoolCase {
  Value value;
  bool want;
};

class BooleanForm : public ::testing::TestWithParam<BoolCase> {};

TEST_P(BooleanForm, Converts) { EXPECT_EQ(ToBool(GetParam().value), GetParam().want) << GetParam().value.to_text(); }

// A string is false only if it is empty or one of the words 0, no, off and false in whatever case.
// It is not read as a number: the string "00" is true while the number 0.0 is false, and a single
// space is true as well.
INSTANTIATE_TEST_SUITE_P(
    Table, BooleanForm,
    ::testing::Values(BoolCase{Value(""), false}, BoolCase{Value("0"), false}, BoolCase{Value("no"), false},
                      BoolCase{Value("NO"), false}, BoolCase{Value("off"), false}, BoolCase{Value("Off"), false},
                      BoolCase{Value("false"), false}, BoolCase{Value("FALSE"), false}, BoolCase{Value("true"), true},
                      BoolCase{Value("yes"), true}, BoolCase{Value("on"), true}, BoolCase{Value("1"), true},
                      BoolCase{Value(" "), true}, BoolCase{Value("anything"), true}, BoolCase{Value("00"), true},
                      BoolCase{Value(true), true}, BoolCase{Value(false), false}, BoolCase{Value::number("0"), false},
                      BoolCase{Value::number("0.0"), false}, BoolCase{Value::number("1"), true},
                      BoolCase{Value::number("-3"), true}, BoolCase{Value::number("0.5"), true},
                      BoolCase{Value(), false}));

struct DurationCase {
  std::string text;
  // Zero stands both for a zero duration and for text that does not parse, so the result alone
  // cannot tell "0" from "abc".
  std::int64_t want;
};

class DurationForm : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationForm, Parses) { EXPECT_EQ(ParseDurationNs(GetParam().text), GetParam().want) << GetParam().text; }

// The longest row is exactly the 64-bit maximum: 2562047h47m is 9223372020 s, and 16.854775807 s
// more gives 9223372036854775807 ns. One nanosecond further yields 0 instead of wrapping round.
// Bare fractions are cut towards zero, so "-2.5" gives -2. Days must be whole, unsigned and in
// front, which rules out "1.5d", "-1d" and "12h1d". The two non-ASCII microsecond rows are the
// micro sign and the Greek letter mu.
INSTANTIATE_TEST_SUITE_P(Table, DurationForm,
                         ::testing::Values(
                             // Bare numbers count nanoseconds, fraction cut off.
                             DurationCase{"30", 30 * kNs}, DurationCase{"0", 0}, DurationCase{"-5", -5},
                             DurationCase{"1.9", 1}, DurationCase{"-2.5", -2}, DurationCase{"1000000000", kS},
                             // Every unit.
                             DurationCase{"1ns", kNs}, DurationCase{"1us", kUs}, DurationCase{"1\xC2\xB5s", kUs},
                             DurationCase{"1\xCE\xBCs", kUs}, DurationCase{"1ms", kMs}, DurationCase{"30s", 30 * kS},
                             DurationCase{"2m", 2 * kMin}, DurationCase{"3h", 3 * kH},
                             // Combinations, fractions, signs.
                             DurationCase{"1h30m", kH + 30 * kMin}, DurationCase{"2.5s", 2500 * kMs},
                             DurationCase{"0.3s", 300 * kMs}, DurationCase{"1.000000001s", kS + 1},
                             DurationCase{".5s", 500 * kMs}, DurationCase{"-1.5s", -1500 * kMs},
                             DurationCase{"+2s", 2 * kS}, DurationCase{"1m0.5s", kMin + 500 * kMs},
                             DurationCase{"2562047h47m16.854775807s", std::numeric_limits<std::int64_t>::max()},
                             // Days first, then more pairs.
                             DurationCase{"1d", kDay}, DurationCase{"1D", kDay}, DurationCase{"1d12h", kDay + 12 * kH},
                             DurationCase{"2d30m", 2 * kDay + 30 * kMin}, DurationCase{"365d", 365 * kDay},
                             // Invalid: 0.
                             DurationCase{"", 0}, DurationCase{"abc", 0}, DurationCase{"5x", 0}, DurationCase{"1h5", 0},
                             DurationCase{"s", 0}, DurationCase{"1.2.3", 0}, DurationCase{"1d12", 0},
                             DurationCase{"12h1d", 0}, DurationCase{"-1d", 0}, DurationCase{"1.5d", 0},
                             DurationCase{"1 s", 0}, DurationCase{"99999999999999d", 0},
                             DurationCase{"2562047h47m16.854775808s", 0}, DurationCase{"9223372036854775807d", 0}));

// A number counts nanoseconds just like a bare number in a string. Booleans, null and arrays give
// 0, and an array is not searched for a usable element.
TEST(DurationForm, ValuesOfEveryKind) {
  EXPECT_EQ(ToDurationNs(Value::number("30")), 30);
  EXPECT_EQ(ToDurationNs(Value("30s")), 30 * kS);
  EXPECT_EQ(ToDurationNs(Value(true)), 0);
  EXPECT_EQ(ToDurationNs(Value()), 0);
  EXPECT_EQ(ToDurationNs(Value(Array{Value("1s")})), 0);
}

struct SizeCase {
  std::string text;
  // Unlike a duration, a size that cannot be read is negative, so it can be told from a real 0; an
  // empty text still counts as 0.
  std::int64_t want;
};

class SizeForm : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeForm, Parses) { EXPECT_EQ(ParseSize(GetParam().text), GetParam().want) << GetParam().text; }

// Units are powers of 1024 whether written kb, ki or kib. Seven EiB still fit into the signed
// 64-bit result, eight do not.
constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = kKiB * 1024;
constexpr std::int64_t kGiB = kMiB * 1024;
constexpr std::int64_t kTiB = kGiB * 1024;
constexpr std::int64_t kPiB = kTiB * 1024;
constexpr std::int64_t kEiB = kPiB * 1024;

// Scaling comes before cutting off: 2.3k is 2355.2 and becomes 2355, whereas cutting first would
// give 2048. Likewise 0.0009765625k is exactly 1. A unit without a number ("k"), a sign ("-1k")
// and a doubled unit ("1kk") are all refused with -1.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeForm,
    ::testing::Values(SizeCase{"", 0}, SizeCase{"0", 0}, SizeCase{"100", 100}, SizeCase{"100b", 100},
                      SizeCase{"100B", 100}, SizeCase{"100bytes", 100}, SizeCase{"100BYTES", 100}, SizeCase{"1k", kKiB},
                      SizeCase{"1kb", kKiB}, SizeCase{"1ki", kKiB}, SizeCase{"1kib", kKiB}, SizeCase{"1kilobyte", kKiB},
                      SizeCase{"1KB", kKiB}, SizeCase{"1KiB", kKiB}, SizeCase{"1m", kMiB}, SizeCase{"1mb", kMiB},
                      SizeCase{"1mi", kMiB}, SizeCase{"1mib", kMiB}, SizeCase{"1mebibyte", kMiB},
                      SizeCase{"8MB", 8 * kMiB}, SizeCase{"1g", kGiB}, SizeCase{"1gb", kGiB}, SizeCase{"1gi", kGiB},
                      SizeCase{"1gib", kGiB}, SizeCase{"1gigabyte", kGiB}, SizeCase{"1t", kTiB}, SizeCase{"1tb", kTiB},
                      SizeCase{"1ti", kTiB}, SizeCase{"1tib", kTiB}, SizeCase{"1terabyte", kTiB}, SizeCase{"1p", kPiB},
                      SizeCase{"1pb", kPiB}, SizeCase{"1pi", kPiB}, SizeCase{"1pib", kPiB}, SizeCase{"1petabyte", kPiB},
                      SizeCase{"1e", kEiB}, SizeCase{"1eb", kEiB}, SizeCase{"1ei", kEiB}, SizeCase{"1eib", kEiB},
                      SizeCase{"1exabyte", kEiB}, SizeCase{"7EB", 7 * kEiB},
                      // Fractions are cut off after scaling, exactly.
                      SizeCase{"1.5k", 1536}, SizeCase{"0.5mb", kMiB / 2}, SizeCase{"2.3k", 2355},
                      SizeCase{"0.0009765625k", 1}, SizeCase{"1.9", 1},
                      // Unknown units: -1.
                      SizeCase{"1x", -1}, SizeCase{"1kk", -1}, SizeCase{"k", -1}, SizeCase{"abc", -1},
                      SizeCase{"1.2.3k", -1}, SizeCase{"-1k", -1}, SizeCase{"1ib", -1}));

// Kept apart from the table above because only the sign is promised here, not a particular
// negative value.
class HugeSizeForm : public ::testing::TestWithParam<std::string> {};

// Results that do not fit into 64 bits are negative.
TEST_P(HugeSizeForm, IsNegative) { EXPECT_LT(ParseSize(GetParam()), 0) << GetParam(); }

// "8e" marks the border: it is 2 to the 63rd, one more than the largest signed 64-bit value. The
// last row overflows through its digits alone, with no unit.
INSTANTIATE_TEST_SUITE_P(Table, HugeSizeForm,
                         ::testing::Values("1z", "1zb", "1zi", "1zib", "1zettabyte", "1y", "1yb", "1yi", "1yib",
                                           "1yottabyte", "1bb", "1brontobyte", "1ZB", "8e", "16eb",
                                           "99999999999999999999"));

// A plain number is a count of bytes, and null reads as 0 rather than as an error.
TEST(SizeForm, ValuesOfEveryKind) {
  EXPECT_EQ(ToSize(Value::number("1024")), 1024);
  EXPECT_EQ(ToSize(Value("1k")), 1024);
  EXPECT_EQ(ToSize(Value()), 0);
}

struct LooseCase {
  std::string a, b;
  bool equal;
};

class LooseMatching : public ::testing::TestWithParam<LooseCase> {};

TEST_P(LooseMatching, ComparesLettersAndDigitsIgnoringCase) {
  EXPECT_EQ(LooseKeyEqual(GetParam().a, GetParam().b), GetParam().equal) << GetParam().a << " ~ " << GetParam().b;
}

// Dropped characters leave no trace, so "-" equals the empty name. Digits do count, which keeps
// "server1" apart from "server". Case is folded for ASCII letters alone: the last two rows differ
// in whether the umlaut itself changes case.
INSTANTIATE_TEST_SUITE_P(
    Table, LooseMatching,
    ::testing::Values(LooseCase{"address", "address", true}, LooseCase{"Address", "address", true},
                      LooseCase{"ADDRESS", "address", true}, LooseCase{"add-ress", "address", true},
                      LooseCase{"add_ress", "address", true}, LooseCase{"add ress", "address", true},
                      LooseCase{"client_max_body_size", "clientMaxBodySize", true},
                      LooseCase{"HTTP-Server", "httpserver", true}, LooseCase{"a.b", "ab", true},
                      LooseCase{"addresses", "address", false}, LooseCase{"adress", "address", false},
                      LooseCase{"server1", "server", false}, LooseCase{"", "", true}, LooseCase{"-", "", true},
                      // Non-ASCII characters are kept and compared as they are.
                      LooseCase{"gr\xC3\xBC\xC3\x9F", "GR\xC3\xBC\xC3\x9F", true},
                      LooseCase{"gr\xC3\xBC\xC3\x9F", "gr\xC3\x9C\xC3\x9F", false}));

// The comparison walks both names without building their loose keys; it must agree with comparing the
// keys for every pair, including names that differ only in dropped bytes at either end.
TEST(LooseMatching, AgreesWithComparingTheLooseKeys) {
  // The name with a NUL inside needs its length spelled out, or it would shrink to "a". The lone
  // byte FF is not valid UTF-8 and must still compare without trouble.
  const std::string names[] = {
      "",         "-",        "_a",         "a_",   "A",        "a",         "ab",          "a-b-",
      "--ab",     "aB1",      "ab1.",       "ab12", "1",        "x y z",     "XYZ",         std::string("a\0b", 3),
      "\xC3\xBC", "\xC3\x9C", "-\xC3\xBC-", "\xFF", "password", "pass_word", "Pass-Word[]", "passwords",
      "passwor"};
  for (const std::string& a : names) {
    // Running over both orders of each pair, and each name with itself, also catches a comparison
    // that is not symmetric.
    for (const std::string& b : names) {
      EXPECT_EQ(LooseKeyEqual(a, b), LooseKey(a) == LooseKey(b)) << "'" << a << "' ~ '" << b << "'";
    }
  }
}

TEST(LooseMatching, PreparedLooseKeyMatchesAsLooseKeyEqual) {
  const std::string names[] = {"",
                               "-",
                               "_a",
                               "A",
                               "a",
                               "ab",
                               "a-b-",
                               "aB1",
                               "ab1.",
                               "ab12",
                               "x y z",
                               "\xC3\xBC",
                               "\xC3\x9C",
                               "password",
                               "Pass_Word",
                               "PASS-WORD[]",
                               "passwords",
                               "passwor",
                               std::string("a\0b", 3)};
  for (const std::string& key : names) {
    for (const std::string& name : names) {
      // The first argument is a raw key and the second a name already turned into its loose key;
      // handing over a raw second name would be a different question.
      EXPECT_EQ(LooseKeyMatches(key, LooseKey(name)), LooseKeyEqual(key, name)) << "'" << key << "' ~ '" << name << "'";
    }
  }
}

// An exact key wins over a loose match that comes before it in key order, on a walked map too.
TEST(LooseMatching, PreparedFindLoosePrefersTheExactKey) {
  // The map has 3 entries in the first round and 15 in the second, so that both ways of searching
  // are used. The added keys match none of the names looked up.
  for (int padding : {0, 12}) {
    Object m{{"ADDRESS", Value("loose")}, {"Add_Ress", Value("loose too")}, {"address", Value("exact")}};
    for (int i = 0; i < padding; ++i) m["zz" + std::to_string(i)] = Value("padding");
    const Value* v = FindLoose(m, "address", LooseKey("address"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->as_string(), "exact");
    // This spelling is not a key of the map, so all three address keys qualify loosely. Upper case
    // sorts before lower case, which puts "ADDRESS" ahead of "Add_Ress" and "address".
    v = FindLoose(m, "ADD-ress", LooseKey("ADD-ress"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->as_string(), "loose");  // the first in key order
    EXPECT_EQ(FindLoose(m, "addresses", LooseKey("addresses")), nullptr);
  }
}

TEST(LooseMatching, FindLoosePrefersTheExactKey) {
  Object m{{"ADDRESS", Value("loose")}, {"address", Value("exact")}};
  std::string matched;
  // The optional last argument receives the key as the map spells it, not as the caller asked for
  // it.
  const Value* v = FindLoose(m, "address", &matched);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->as_string(), "exact");
  EXPECT_EQ(matched, "address");

  Object only_loose{{"Add_Ress", Value("x")}};
  v = FindLoose(only_loose, "address", &matched);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(matched, "Add_Ress");
  EXPECT_EQ(FindLoose(only_loose, "port"), nullptr);
}

struct MatchCase {
  std::string label;
  std::vector<std::string> keys;
  std::vector<std::string_view> names;
  // Result when the exact keys of all names are set aside first and the loose matches are taken
  // from what is left.
  std::vector<std::string> before_loose;  // the key each name takes, "-" for none
  // Result when the names are served one after another, each by its exact key or else by a loose
  // one, with no regard to what a later name needs.
  std::vector<std::string> in_turn;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label for a failing
// case instead of a dump of the struct's bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.label; }

class MatchKeysTest : public ::testing::TestWithParam<MatchCase> {};

// A name without a match has a null entry, shown as "-". No case may therefore use "-" as a real
// key, or the two could not be told apart.
std::vector<std::string> matched_keys(const std::vector<const Entry*>& entries) {
  std::vector<std::string> out;
  for (const Entry* e : entries) out.push_back(e ? e->first : "-");
  return out;
}

TEST_P(MatchKeysTest, TakesExactKeysThenUnusedLooseOnes) {
  const MatchCase& c = GetParam();
  Object m;
  // Each value repeats its key, since these cases are about which entry is taken, not about what
  // it holds.
  for (const std::string& k : c.keys) m[k] = Value(k);
  const auto before_loose = MatchKeys(m, c.names, ExactKeys::BeforeLoose);
  const auto in_turn = MatchKeys(m, c.names, ExactKeys::InTurn);
  EXPECT_EQ(matched_keys(before_loose), c.before_loose);
  EXPECT_EQ(matched_keys(in_turn), c.in_turn);
  for (const Entry* e : before_loose) {
    if (e) {
      EXPECT_EQ(e, &*m.find(e->first));  // the map's own entry, not a copy
    }
  }
}

// With each name's LooseKey made beforehand the same entries are taken, on maps short enough to be
// walked and on maps searched as trees alike (the case again with keys no name matches, past that size).
TEST_P(MatchKeysTest, PreparedLooseNamesTakeTheSameEntries) {
  const MatchCase& c = GetParam();
  std::vector<std::string> loose;
  // The loose keys stand at the same indexes as the names, which is how the prepared calls below
  // pair them.
  for (std::string_view n : c.names) loose.push_back(LooseKey(n));
  for (int padding : {0, 12}) {
    Object m;
    for (const std::string& k : c.keys) m[k] = Value(k);
    for (int i = 0; i < padding; ++i) m["zz" + std::to_string(i)] = Value("padding");
    // Both modes run against the same map, each with its own column of expected keys.
    for (auto [exact, expected] :
         {std::pair{ExactKeys::BeforeLoose, &c.before_loose}, {ExactKeys::InTurn, &c.in_turn}}) {
      // This overload writes into storage supplied by the caller, with one slot for each name,
      // empty at the start.
      std::vector<const Entry*> found(c.names.size(), nullptr);
      MatchKeys(m, c.names, loose, exact, found);
      EXPECT_EQ(matched_keys(found), *expected) << "padding " << padding;
      // Pointers are compared here, so the two overloads must choose the very same entries, not
      // merely equal keys.
      EXPECT_EQ(found, MatchKeys(m, c.names, exact)) << "padding " << padding;
    }
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const Value* prepared = FindLoose(m, c.names[i], loose[i]);
      // Equal pointers cover the failing case too: where one lookup finds nothing, both must
      // return null.
      EXPECT_EQ(prepared, FindLoose(m, c.names[i])) << c.names[i] << ", padding " << padding;
      if (m.contains(c.names[i])) {
        EXPECT_EQ(prepared, &m.find(c.names[i])->second);
      }
    }
  }
}

// Two cases show the rules best. For "ab", "aB" and "AB" against "A-B" and "a_b", the first two
// names use up the entries and the third gets none. For "aB" and "Ab" against "Ab" and "ab_",
// setting exact keys aside leaves "ab_" for the first name; in turn, the first name takes "Ab",
// and the second still gets it as its exact key. So an entry serves one loose match, while an
// exact match may share it. GoogleTest builds test names from the labels, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchKeysTest,
    ::testing::Values(
        MatchCase{"NoNames", {"a"}, {}, {}, {}}, MatchCase{"NoKeys", {}, {"a"}, {"-"}, {"-"}},
        MatchCase{"ExactOverLoose", {"ADDRESS", "address"}, {"address"}, {"address"}, {"address"}},
        MatchCase{"FirstLooseInKeyOrder", {"add-ress", "Add_Ress"}, {"address"}, {"Add_Ress"}, {"Add_Ress"}},
        MatchCase{
            "LooseEntryServesOneName", {"a_b", "A-B"}, {"ab", "aB", "AB"}, {"A-B", "a_b", "-"}, {"A-B", "a_b", "-"}},
        MatchCase{"ExactKeyServesSeveralNames", {"x", "X"}, {"x", "x", "X"}, {"x", "x", "X"}, {"x", "x", "X"}},
        // The first name's loose match is the second name's exact key.
        MatchCase{"ExactKeyOfALaterName", {"Ab", "ab_"}, {"aB", "Ab"}, {"ab_", "Ab"}, {"Ab", "Ab"}},
        MatchCase{"ExactKeyOfALaterNameNothingElse", {"abc"}, {"abC", "abc"}, {"-", "abc"}, {"abc", "abc"}},
        MatchCase{"NoLooseMatch", {"addresses", "port"}, {"address"}, {"-"}, {"-"}}),
    [](const auto& p) { return p.param.label; });

}  // namespace
}  // namespace vesk::json
