// The translation of ANSI colour sequences into Windows console attributes (platform-neutral part).
#include <gtest/gtest.h>

#include "platform/console.h"
#include "support/system.h"

namespace vesk::platform {
namespace {

// The three foreground bits without kIntensity, which bold and the bright colours add.
constexpr std::uint16_t kWhite = attr::kRed | attr::kGreen | attr::kBlue;

struct Case {
  const char* name;
  const char* input;
  // The expected pieces in order, each an attribute with the text written under it. Text on both
  // sides of a sequence that changes no colour joins into one run.
  std::vector<ConsoleRun> runs;
};

class AnsiTranslatorTest : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiTranslatorTest, Runs) {
  AnsiAttributeTranslator t(kWhite);
  EXPECT_EQ(t.Translate(GetParam().input), GetParam().runs) << GetParam().name;
}

// Codes 39 and 49 restore only the foreground or only the background, while 0 and an empty
// parameter restore both. Bold is remembered apart from the colour: after 1, code 31 stays intense
// until 22; later 91 is intense by itself, so the next 31 drops that again.
INSTANTIATE_TEST_SUITE_P(
    Table, AnsiTranslatorTest,
    ::testing::Values(
        Case{"plain", "hello\n", {{kWhite, "hello\n"}}}, Case{"empty", "", {}},
        Case{"level tag",
             "2025 \x1b[32m[INFO]\x1b[0m started\n",
             {{kWhite, "2025 "}, {attr::kGreen, "[INFO]"}, {kWhite, " started\n"}}},
        Case{"every tag colour",
             "\x1b[33mY\x1b[36mC\x1b[35mM\x1b[31mR\x1b[91mB",
             {{attr::kRed | attr::kGreen, "Y"},
              {attr::kGreen | attr::kBlue, "C"},
              {attr::kRed | attr::kBlue, "M"},
              {attr::kRed, "R"},
              {attr::kRed | attr::kIntensity, "B"}}},
        Case{"reset forms", "\x1b[31ma\x1b[mb", {{attr::kRed, "a"}, {kWhite, "b"}}},
        Case{"combined", "\x1b[1;34;43mx", {{attr::kBlue | attr::kIntensity | attr::kBackRed | attr::kBackGreen, "x"}}},
        Case{"default colours",
             "\x1b[31;44ma\x1b[39mb\x1b[49mc",
             {{attr::kRed | attr::kBackBlue, "a"}, {kWhite | attr::kBackBlue, "b"}, {kWhite, "c"}}},
        Case{"other sequences dropped", "a\x1b[2Kb\x1b[4mc\x1b(d", {{kWhite, "abcd"}}},
        Case{"bad parameters ignored", "\x1b[9999;32mg", {{attr::kGreen, "g"}}},
        Case{"bold stays over a colour change",
             "\x1b[1m\x1b[31ma\x1b[22mb\x1b[91mc\x1b[31md",
             {{attr::kRed | attr::kIntensity, "a"},
              {attr::kRed, "b"},
              {attr::kRed | attr::kIntensity, "c"},
              {attr::kRed, "d"}}}));

// The translator holds an incomplete sequence between calls, even a lone escape character, and
// writes none of it as text. The colour also carries over: "red" takes the attribute finished at
// the start of its own call.
TEST(AnsiTranslator, SequenceSplitAcrossWrites) {
  AnsiAttributeTranslator t(kWhite);
  EXPECT_EQ(t.Translate("a\x1b[3"), (std::vector<ConsoleRun>{{kWhite, "a"}}));
  EXPECT_EQ(t.Translate("1mred"), (std::vector<ConsoleRun>{{attr::kRed, "red"}}));
  EXPECT_EQ(t.Translate("\x1b"), std::vector<ConsoleRun>{});
  EXPECT_EQ(t.Translate("[0mplain"), (std::vector<ConsoleRun>{{kWhite, "plain"}}));
}

TEST(AnsiTranslator, UnfinishedSequenceDoesNotGrowWithoutBound) {
  AnsiAttributeTranslator t(kWhite);
  std::string junk = "\x1b[" + std::string(1000, '1');
  EXPECT_TRUE(t.Translate(junk).empty());
  // The endless sequence has been given up by now. Were it still open, the "t" would end it as its
  // final letter and be swallowed, leaving "ext".
  EXPECT_EQ(t.Translate("text"), (std::vector<ConsoleRun>{{kWhite, "text"}}));
}

TEST(AnsiTranslator, KeepsTheConsoleDefault) {
  const std::uint16_t yellow_on_blue = attr::kRed | attr::kGreen | attr::kBackBlue;
  AnsiAttributeTranslator t(yellow_on_blue);
  // Code 32 replaces the foreground bits only, so the blue background stays; the reset returns to
  // the attribute given to the constructor, not to white on black.
  EXPECT_EQ(t.Translate("\x1b[32mg\x1b[0md"),
            (std::vector<ConsoleRun>{{attr::kGreen | attr::kBackBlue, "g"}, {yellow_on_blue, "d"}}));
}

TEST(Terminal, PipesAreNoTerminal) {
  testing::Pipe pipe = testing::MakePipe();
  ASSERT_GE(pipe.read, 0);
  // The number is kept for the write after the close. Nothing may open a descriptor in between,
  // since the system could hand out the same number again and the write would then succeed.
  const int write_end = pipe.write;
  EXPECT_FALSE(IsTerminal(write_end));
  std::string error;
  EXPECT_TRUE(WriteAll(write_end, "abc", &error));
  // The write end must be closed first, or reading to the end would wait for more bytes.
  testing::Close(pipe.write);
  EXPECT_EQ(testing::ReadToEnd(pipe.read), "abc");
  testing::Close(pipe.read);
  EXPECT_FALSE(WriteAll(write_end, "x", &error));  // a closed descriptor
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vesk::platform
