// Golden layouts of the structured logger with a fixed clock and a fake terminal.
#include <gtest/gtest.h>

#include <regex>

#include "errors/error.h"
#include "errors/keep_frame.h"
#include "log/async_writer.h"
#include "log/logger.h"
#include "support/log_fakes.h"
#include "support/stack_names.h"
#include "support/temp_dir.h"

namespace vesk::log {
namespace {

using testing::FakeConsole;
using testing::FixedClock;

// Fixes the bytes of the structured logger's entries: time, level tag, trace id, context values,
// prefix, caller, text and stack listing. The fixture makes loggers on a fake console with a fixed
// clock, and a test then compares the collected output with text put together from the constants
// here. Making another logger replaces the console, so the output read afterwards belongs to the
// latest one. Colour, stack mode and the debug level also depend on environment variables, which
// are process-wide and therefore reset between cases. The last test compares two ways of writing
// the same entry, in the file as well.
constexpr const char* kTime = "2025-01-31 09:05:07.042";

// The bytes run upwards from a0, one step each, so the id prints as kTraceHex, and a swapped or
// dropped byte would show at once.
TraceId fixed_trace() {
  TraceId t;
  for (std::size_t i = 0; i < t.bytes.size(); ++i) t.bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
  return t;
}
constexpr const char* kTraceHex = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

class LayoutTest : public ::testing::Test {
 protected:
  // Some tests leave these variables changed, for example the colour test ends with TERM unset.
  // Setting them here makes each test independent of the order in which they run.
  void SetUp() override {
    testing::UseZone();
    testing::UnsetEnv("NO_COLOR");
    testing::SetEnv("TERM", "xterm");
    testing::UnsetEnv("VESK_STACK_MODE");
  }

  // A logger on a fake console with the fixed clock.
  Logger make(Settings s = Settings{}, bool terminal = false) {
    Logger l(std::move(s));
    // Each call installs a new console, so a loop that makes one logger per case starts with empty
    // output. A logger made earlier keeps its own console, which out() no longer reads.
    console_ = std::make_shared<FakeConsole>(terminal);
    l.SetConsole(console_);
    l.SetClock(FixedClock());
    return l;
  }
  std::string out() const { return console_->all(); }

  // Null until make() has run, so a test must make a logger before it calls out().
  std::shared_ptr<FakeConsole> console_;
};

TEST_F(LayoutTest, DefaultInfoEntry) {
  Logger l = make();
  l.Info(nullptr, "server started");
  EXPECT_EQ(out(), std::string(kTime) + " [INFO] server started\n");
  EXPECT_EQ(console_->writes().size(), 1u);  // one write per entry
}

TEST_F(LayoutTest, TagIsColouredOnlyOnATerminal) {
  // The colour codes enclose the tag with its brackets and nothing else; the time and the text
  // stay plain on a terminal.
  Logger tty = make(Settings{}, true);
  tty.Info(nullptr, "x");
  EXPECT_EQ(out(), std::string(kTime) + " \x1b[32m[INFO]\x1b[0m x\n");

  Logger piped = make(Settings{}, false);
  piped.Info(nullptr, "x");
  EXPECT_EQ(out(), std::string(kTime) + " [INFO] x\n");
}

TEST_F(LayoutTest, ColourIsOffForNoColorDumbTerminalAndTheSetting) {
  struct Case {
    const char* no_color;
    const char* term;
    bool disabled;
    bool coloured;
  };
  // An empty NO_COLOR counts as not set, and a missing TERM does not turn colour off. The value
  // dumb, a non-empty NO_COLOR or the setting is each enough to do so.
  const Case cases[] = {
      {nullptr, "xterm", false, true}, {"1", "xterm", false, false},    {"", "xterm", false, true},
      {nullptr, "dumb", false, false}, {nullptr, "xterm", true, false}, {nullptr, nullptr, false, true},
  };
  for (const auto& c : cases) {
    if (c.no_color) testing::SetEnv("NO_COLOR", c.no_color);
    else testing::UnsetEnv("NO_COLOR");
    if (c.term) testing::SetEnv("TERM", c.term);
    else testing::UnsetEnv("TERM");
    Settings s;
    s.stdout_color_disabled = c.disabled;
    Logger l = make(s, true);
    l.Warning(nullptr, "w");
    std::string tag = c.coloured ? "\x1b[35m[WARN]\x1b[0m" : "[WARN]";
    EXPECT_EQ(out(), std::string(kTime) + " " + tag + " w\n")
        << (c.no_color ? c.no_color : "-") << " " << (c.term ? c.term : "-") << " " << c.disabled;
  }
}

TEST_F(LayoutTest, EveryLevelHasItsTagAndColour) {
  struct Case {
    Level level;
    const char* tagged;
  };
  const Case cases[] = {
      {Level::Debug, "\x1b[33m[DEBU]\x1b[0m"},  {Level::Info, "\x1b[32m[INFO]\x1b[0m"},
      {Level::Notice, "\x1b[36m[NOTI]\x1b[0m"}, {Level::Warning, "\x1b[35m[WARN]\x1b[0m"},
      {Level::Error, "\x1b[31m[ERRO]\x1b[0m"},  {Level::Critical, "\x1b[91m[CRIT]\x1b[0m"},
      {Level::Panic, "\x1b[91m[PANI]\x1b[0m"},  {Level::Fatal, "\x1b[91m[FATA]\x1b[0m"},
  };
  Settings s;
  s.st_status = 0;  // no listings here
  for (const auto& c : cases) {
    Logger l = make(s, true);
    // Write with the panic or fatal level just writes the entry; it neither throws nor exits as
    // the Panic and Fatal calls do, so the loop can cover those levels too.
    l.Write(c.level, nullptr, "m");
    EXPECT_EQ(out(), std::string(kTime) + " " + c.tagged + " m\n");
  }
  Logger l = make(s, true);
  // Print has no level, so even on a terminal its entry has neither tag nor colour.
  l.Print(nullptr, "plain");
  EXPECT_EQ(out(), std::string(kTime) + " plain\n");
}

TEST_F(LayoutTest, ElementsInOrder) {
  Settings s;
  s.prefix = "[svc]";
  // The order of this list decides the order of the values, not the order in which they are set. A
  // key without a value is passed over with no gap, giving {ann, s1}, and a value whose key is not
  // listed stays out.
  s.ctx_keys = {"user", "missing", "session"};
  Logger l = make(s);
  Context ctx(fixed_trace());
  ctx.set_value("user", "ann");
  ctx.set_value("session", "s1");
  ctx.set_value("other", "not shown");
  l.Info(&ctx, "hello", 42, "world");
  EXPECT_EQ(out(), std::string(kTime) + " [INFO] {" + kTraceHex + "} {ann, s1} [svc] hello 42 world\n");
}

TEST_F(LayoutTest, HeaderOffKeepsTraceAndContextValues) {
  Settings s;
  // The header is the time, the tag and the prefix, so the prefix set below must not show up
  // either.
  s.header = false;
  s.prefix = "[svc]";
  s.ctx_keys = {"user"};
  Logger l = make(s);
  Context ctx(fixed_trace());
  ctx.set_value("user", "ann");
  l.Info(&ctx, "body");
  EXPECT_EQ(out(), std::string("{") + kTraceHex + "} {ann} body\n");
}

TEST_F(LayoutTest, PerCallHeaderAndTraceSwitches) {
  Logger l = make();
  Context ctx(fixed_trace());
  // Switching off the header leaves the trace id in place, as the test above shows, so a bare
  // table needs both switches. The text ends in its own line feed and the logger adds one more.
  l.Write(Level::Info, &ctx, "\nTABLE\n", EntryOptions{.header = false, .trace = false});
  EXPECT_EQ(out(), "\nTABLE\n\n");  // an empty line, the table, an empty line
  Logger l2 = make();
  l2.Write(Level::Info, &ctx, "no trace", EntryOptions{.trace = false});
  EXPECT_EQ(out(), std::string(kTime) + " [INFO] no trace\n");
}

TEST_F(LayoutTest, LevelPrintOffAndReplacementTags) {
  Settings s;
  s.level_print = false;
  Logger l = make(s);
  l.Info(nullptr, "x");
  EXPECT_EQ(out(), std::string(kTime) + " x\n");

  Settings p;
  p.level_prefixes = {{32, "I"}, {128, ""}};
  Logger l2 = make(p, true);
  l2.Info(nullptr, "x");
  l2.Warning(nullptr, "y");  // an empty replacement leaves the tag out
  EXPECT_EQ(out(), std::string(kTime) + " \x1b[32m[I]\x1b[0m x\n" + kTime + " y\n");
}

TEST_F(LayoutTest, TimeByFlagsOrTimeFormat) {
  struct Case {
    int flags;
    const char* time_format;
    const char* time;
  };
  // 40 is 8 plus 32 and gives the date and the time with milliseconds; adding 16 makes 56 and puts
  // the time in whole seconds between them. A time format that is not empty takes the place of
  // what the flags would print. In the last one g gives the hour without a leading zero, 9 and not
  // 09.
  const Case cases[] = {
      {40, "", "2025-01-31 09:05:07.042"},
      {56, "", "2025-01-31 09:05:07 09:05:07.042"},
      {16, "", "09:05:07"},
      {0, "", ""},
      {40, "Y/m/d H:i:s", "2025/01/31 09:05:07"},
      {40, "D, j M Y g:i A", "Fri, 31 Jan 2025 9:05 AM"},
  };
  for (const auto& c : cases) {
    Settings s;
    s.flags = c.flags;
    s.time_format = c.time_format;
    Logger l = make(s);
    l.Info(nullptr, "m");
    std::string time = c.time;
    // Without a time the space after it goes too, so the entry starts with the tag.
    EXPECT_EQ(out(), (time.empty() ? "" : time + " ") + "[INFO] m\n") << c.flags << " " << c.time_format;
  }
}

TEST_F(LayoutTest, ValuesJoinWithTheLineFeedRule) {
  struct Case {
    std::vector<std::string> values;
    const char* joined;
  };
  // An empty value still takes its separator, which is why the pair of an empty string and b
  // starts with a space. An empty list gives an empty string.
  const Case cases[] = {
      {{"a", "b", "c"}, "a b c"},
      {{"a\n", "b"}, "a\nb"},
      {{"a\n", "\nb"}, "a\nb"},      // the leading line feed after one is dropped
      {{"a", "\nb"}, "a \nb"},       // only after a value ending in a line feed
      {{"a\n", "\n\nb"}, "a\n\nb"},  // just one line feed dropped
      {{"", "b"}, " b"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinValues(c.values), c.joined);

  Settings s;
  s.header = false;
  Logger l = make(s);
  // The first value ends in a line feed, so no space follows it and the second value loses its
  // leading one; the file gets a single line break between them.
  l.WriteValues(Level::Info, nullptr, {"report\n", "\nrest"});
  EXPECT_EQ(out(), "report\nrest\n");
}

TEST_F(LayoutTest, ValueKinds) {
  Settings s;
  s.header = false;
  Logger l = make(s);
  const char* none = nullptr;
  // The null pointer prints as an empty value, which leaves two spaces between v and boom. The
  // JSON number keeps the text it was made from, 12.50, while the plain double prints as 2.5.
  l.Info(nullptr, 1, 2.5, true, std::string("s"), std::string_view("v"), none, errors::Text("boom"),
         json::Value::number("12.50"));
  EXPECT_EQ(out(), "1 2.5 true s v  boom 12.50\n");
}

TEST_F(LayoutTest, FormatOperations) {
  Logger l = make();
  l.Infof(nullptr, "{}-{}", 1, "two");
  l.Printf(nullptr, "p{}", 3);
  EXPECT_EQ(out(), std::string(kTime) + " [INFO] 1-two\n" + kTime + " p3\n");
}

TEST_F(LayoutTest, LevelSetFiltersButPrintRaiseAndFatalPass) {
  Settings s;
  // With this set the four entries from debug to warning vanish, while the error and critical ones
  // stay. The print and the panic entry come out as well.
  s.level = kLevelsError;
  s.st_status = 0;
  Logger l = make(s);
  l.Debug(nullptr, "d");
  l.Info(nullptr, "i");
  l.Notice(nullptr, "n");
  l.Warning(nullptr, "w");
  l.Error(nullptr, "e");
  l.Critical(nullptr, "c");
  l.Print(nullptr, "p");
  l.Write(Level::Panic, nullptr, "r");
  EXPECT_EQ(out(), std::string(kTime) + " [ERRO] e\n" + kTime + " [CRIT] c\n" + kTime + " p\n" + kTime + " [PANI] r\n");
}

TEST_F(LayoutTest, StdoutOffWritesNothingToTheConsole) {
  Settings s;
  s.stdout_print = false;
  Logger l = make(s);
  l.Info(nullptr, "x");
  EXPECT_EQ(out(), "");
}

TEST_F(LayoutTest, CallerFileAndFunction) {
  if (!testing::StackFramesAreNamed()) GTEST_SKIP() << testing::kUnnamedFrames;
  struct Case {
    int flags;
    bool full_path;
    bool function;
    bool file;
  };
  // 40 keeps the usual time in front. Bit 4 adds the file name, bit 2 the full path and bit 64 the
  // function; the file name wins if both file bits are set.
  const Case cases[] = {
      {40 | 4, false, false, true},     {40 | 2, true, false, true},
      {40 | 2 | 4, false, false, true},  // both: the file name
      {40 | 64, false, true, false},    {40 | 64 | 4, false, true, true},
  };
  for (const auto& c : cases) {
    Settings s;
    s.flags = c.flags;
    s.prefix = "P";
    Logger l = make(s);
    // clang-format off
    l.Info(nullptr, "m"); const int line = __LINE__;
    // clang-format on
    std::string expected = std::string(kTime) + " [INFO] P";
    // The caller stands between prefix and text: first the function in brackets, then file and
    // line with a colon at the end.
    if (c.function)
      expected += " [" +
                  std::string("vesk::log::(anonymous namespace)::LayoutTest_CallerFileAndFunction_Test::TestBody()") +
                  "]";
    if (c.file)
      expected += " " + (c.full_path ? std::string(__FILE__) : std::string("log_logger_layout_test.cpp")) + ":" +
                  std::to_string(line) + ":";
    expected += " m\n";
    EXPECT_EQ(out(), expected) << c.flags;
  }
}

// Puts one known frame between the test body and the logger. It must not be inlined, or skipping
// one frame would go past the test body and the expected line number would be wrong.
VESK_NOINLINE void log_from_helper(Logger& l) {
  l.Info(nullptr, "m");
  VESK_KEEP_FRAME();  // no tail call: the helper keeps its frame in optimised builds
}

TEST_F(LayoutTest, StSkipLeavesOutInnermostFrames) {
  if (!testing::StackFramesAreNamed()) GTEST_SKIP() << testing::kUnnamedFrames;
  Settings s;
  s.flags = 40 | 4 | 64;
  Logger plain = make(s);
  log_from_helper(plain);
  EXPECT_NE(out().find("[vesk::log::(anonymous namespace)::log_from_helper(vesk::log::Logger&)]"), std::string::npos)
      << out();
  // make() took the settings by value, so this change reaches the second logger and leaves the
  // first as it was. With one frame skipped, the caller is the test body at the line where it
  // calls the helper.
  s.st_skip = 1;
  Logger skipping = make(s);
  // clang-format off
  log_from_helper(skipping); const int line = __LINE__;
  // clang-format on
  EXPECT_NE(out().find("TestBody()] log_logger_layout_test.cpp:" + std::to_string(line) + ": m\n"), std::string::npos)
      << out();
}

TEST_F(LayoutTest, ErrorEntriesCarryAStackListing) {
  if (!testing::StackFramesAreNamed()) GTEST_SKIP() << testing::kUnnamedFrames;
  Logger l = make();
  // clang-format off
  l.Error(nullptr, "failed"); const int line = __LINE__;
  // clang-format on
  std::string text = out();
  std::string head = std::string(kTime) + " [ERRO] failed\nStack:\n";
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  // Brief mode: only our own frames; the first one is this test's body at the logging call.
  std::string first =
      "1.  vesk::log::(anonymous namespace)::LayoutTest_ErrorEntriesCarryAStackListing_Test::TestBody()\n    " +
      std::string(__FILE__) + ":" + std::to_string(line) + "\n";
  // The listing ends with its own line feed and the entry adds another, hence the empty line at
  // the end. Comparing the whole rest also proves that no second frame is listed.
  EXPECT_EQ(text.substr(head.size()), first + "\n") << text;
}

TEST_F(LayoutTest, ListingIsLeftOutWhenSwitchedOff) {
  Settings s;
  s.st_status = 0;
  Logger off = make(s);
  off.Error(nullptr, "e");
  EXPECT_EQ(out(), std::string(kTime) + " [ERRO] e\n");
  Logger l = make();
  // The switch in the call drops the listing for this one entry, although the logger's own
  // settings would add it.
  l.Write(Level::Critical, nullptr, "c", EntryOptions{.stack = false});
  EXPECT_EQ(out(), std::string(kTime) + " [CRIT] c\n");
  // The logger and its console are the same as before, so the output now holds the critical entry
  // followed by this one.
  l.Warning(nullptr, "warnings never have one");
  EXPECT_EQ(out(), std::string(kTime) + " [CRIT] c\n" + kTime + " [WARN] warnings never have one\n");
}

TEST_F(LayoutTest, StFilterLeavesOutMatchingFrames) {
  Settings s;
  // The filter is a part of this file's name. When it leaves no frame, the Stack: heading
  // disappears as well and the entry ends after its text.
  s.st_filter = "log_logger_layout_test";
  Logger l = make(s);
  l.Error(nullptr, "e");
  // Every frame of ours comes from this file, so nothing is left to list.
  EXPECT_EQ(out(), std::string(kTime) + " [ERRO] e\n");
}

TEST_F(LayoutTest, DetailModeShowsMoreFrames) {
  if (!testing::StackFramesAreNamed()) GTEST_SKIP() << testing::kUnnamedFrames;
  testing::SetEnv("VESK_STACK_MODE", "detail");
  Logger l = make();
  l.Error(nullptr, "e");
  std::string detail = out();
  // The mode must be cleared before the second logger writes, or both listings would be detailed
  // and the comparison would prove nothing.
  testing::UnsetEnv("VESK_STACK_MODE");
  Logger b = make();
  b.Error(nullptr, "e");
  std::string brief = out();
  // Finds the start of a numbered frame: a line feed, digits, a dot and one or two spaces, since
  // numbers from 10 on have one space. Location lines begin with spaces and do not match. Being
  // static, the expression can be used in the lambda without a capture.
  static const std::regex frame_start("\n[0-9]+\\.  ?");
  auto count = [](const std::string& s) {
    return std::distance(std::sregex_iterator(s.begin(), s.end(), frame_start), std::sregex_iterator());
  };
  EXPECT_EQ(count(brief), 1) << brief;
  EXPECT_GT(count(detail), 1) << detail;  // the test framework's frames
}

TEST_F(LayoutTest, ListingNumbersTakeOneSpaceFromTen) {
  // Eleven frames cross the step from 9 to 10, where the second space is given up so that the
  // function names stay in one column.
  std::vector<ResolvedFrame> frames(11, ResolvedFrame{0, "f", "/src/a.cpp", 7, Component::Own});
  std::string listing = FormatListing(frames);
  // The first frame takes 23 bytes: 6 for the number and name with their line feed, 17 for the
  // indented location.
  EXPECT_EQ(listing.substr(0, 23), "1.  f\n    /src/a.cpp:7\n");
  EXPECT_NE(listing.find("\n9.  f\n    /src/a.cpp:7\n10. f\n    /src/a.cpp:7\n11. f\n"), std::string::npos) << listing;
}

TEST_F(LayoutTest, ServerMessagesLoseTrailingLineEndsAndBecomeErrors) {
  Settings s;
  s.st_status = 0;
  Logger l = make(s);
  WriteServerMessage(l, "http: TLS handshake error from 127.0.0.1:5000: EOF\r\n\n");
  // Nothing is left of this message, yet an entry is written. It ends right after the tag, without
  // the space that would come before a text.
  WriteServerMessage(l, "\r\n");
  EXPECT_EQ(out(),
            std::string(kTime) + " [ERRO] http: TLS handshake error from 127.0.0.1:5000: EOF\n" + kTime + " [ERRO]\n");
}

TEST_F(LayoutTest, OddSettingsStillGiveAnEntry) {
  struct Case {
    const char* name;
    Settings settings;
  };
  Settings huge_skip;
  // Far more frames than a test's call stack holds, combined with flags that ask for path and
  // function, so the logger has to cope without a caller to show.
  huge_skip.st_skip = 100000;
  huge_skip.flags = 40 | 2 | 64;
  Settings negative_skip;
  negative_skip.st_skip = -7;
  Settings negative_flags;
  negative_flags.flags = -1;  // every bit
  Settings odd_time;
  odd_time.time_format = "{}\\%s%n\x01";
  Settings odd_prefixes;
  // The keys -1 and 0 are not single level bits, and the last tag is 300 characters long.
  odd_prefixes.level_prefixes = {{-1, "x"}, {0, "zero"}, {256, std::string(300, 'E')}};
  const Case cases[] = {{"huge skip", huge_skip},
                        {"negative skip", negative_skip},
                        {"negative flags", negative_flags},
                        {"odd time format", odd_time},
                        {"odd prefixes", odd_prefixes}};
  for (const auto& c : cases) {
    Logger l = make(c.settings);
    // The bytes ff and fe can never occur in UTF-8; they must reach the console unchanged.
    l.Error(nullptr, "still written", std::string("\xff\xfe not utf-8"));
    // The queue has to be written out before the next line counts the writes.
    AsyncWriter::Instance().Flush();  // -1 has the asynchronous bit too
    ASSERT_EQ(console_->writes().size(), 1u) << c.name;
    EXPECT_NE(out().find("still written \xff\xfe not utf-8"), std::string::npos) << c.name << ": " << out();
  }
}

TEST_F(LayoutTest, RaiseWritesThenThrowsTheText) {
  Settings s;
  s.st_status = 0;
  Logger l = make(s);
  try {
    l.Panic(nullptr, "gone wrong");
    // Reached if Panic returns instead of throwing.
    FAIL() << "no fault";
  } catch (const errors::Fault& f) {
    EXPECT_STREQ(f.what(), "gone wrong");
    // Stops the test here if the fault carries no error, since the next line dereferences it.
    ASSERT_TRUE(f.error());
    EXPECT_EQ(f.error()->text(), "gone wrong");
  }
  EXPECT_EQ(out(), std::string(kTime) + " [PANI] gone wrong\n");
}

TEST_F(LayoutTest, FatalWritesAndExitsWithStatusOne) {
  // In this style GoogleTest starts the test program anew for the child process instead of
  // carrying on from a fork, which matters once the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child, so its exit does not end the test run. The empty pattern asks
  // nothing of the standard error output.
  EXPECT_EXIT(
      {
        Logger l;  // the real standard output
        l.mutable_settings().st_status = 0;
        l.Fatal(nullptr, "cannot go on");
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(LayoutTest, ConsoleFailureLosesOnlyThatEntry) {
  Logger l = make();
  console_->set_fail(true);
  // The failed write does not reach the caller as an exception, and the entry is not tried again
  // once the console works.
  l.Info(nullptr, "lost");
  console_->set_fail(false);
  l.Info(nullptr, "kept");
  EXPECT_EQ(out(), std::string(kTime) + " [INFO] kept\n");
}

TEST_F(LayoutTest, CopiesKeepSettingsAndDestinations) {
  Settings s;
  s.prefix = "copy";
  Logger l = make(s);
  // The copy has its own settings but writes to the same console: turning the tag off in the copy
  // leaves the original's tag on, and both entries arrive in one output.
  Logger copy(l);
  copy.mutable_settings().level_print = false;
  copy.Info(nullptr, "x");
  l.Info(nullptr, "y");
  EXPECT_EQ(out(), std::string(kTime) + " copy x\n" + kTime + " [INFO] copy y\n");
}

TEST(DefaultLogger, IsOneProcessWideInstanceWithDefaults) {
  Logger& a = Default();
  Logger& b = Default();
  EXPECT_EQ(&a, &b);
  Logger server;
  EXPECT_NE(&server, &a);
  // These checks read the shared instance, so they hold as long as no test in the same process
  // changes its settings.
  EXPECT_EQ(a.settings().file, "{Y-m-d}.log");
  EXPECT_EQ(a.settings().flags, 40);
  EXPECT_TRUE(a.settings().stdout_print);
  EXPECT_TRUE(a.settings().path.empty());
}

TEST(LoggerDebugSetting, OffRemovesTheDebugBitFromNewLoggers) {
  testing::UnsetEnv("VESK_LOG_DEBUG");
  EXPECT_EQ(Logger().settings().level, kLevelsAll);
  testing::SetEnv("VESK_LOG_DEBUG", "false");
  // 16 is the debug bit. The variable is read when a logger or a set of default settings is made,
  // so each check below needs a new one.
  EXPECT_EQ(Logger().settings().level, kLevelsAll & ~16);
  testing::SetEnv("VESK_LOG_DEBUG", "0");
  EXPECT_EQ(DefaultSettings().level, kLevelsAll & ~16);
  testing::SetEnv("VESK_LOG_DEBUG", "1");
  EXPECT_EQ(DefaultSettings().level, kLevelsAll);
  testing::UnsetEnv("VESK_LOG_DEBUG");
}

// A composed entry has the bytes of the same text written whole, on the console and in the file, both
// where its text is laid out once (no tag) and where each destination lays it out (a coloured tag).
TEST_F(LayoutTest, ComposedEntryHasTheBytesOfTheWholeText) {
  struct Case {
    const char* name;
    bool level_print;
    bool header;
    std::string prefix;
    const char* text;
  };
  const Case cases[] = {
      {"no tag", false, true, "", "200 \"GET /x\" fields"},
      {"coloured tag", true, true, "", "fields"},
      {"no header", false, false, "", "fields"},
      {"prefix", false, true, "pre", "fields"},
      {"empty text", false, true, "", ""},
  };
  Context ctx(TraceId{});
  ctx.set_trace(fixed_trace());
  for (const Case& c : cases) {
    // The casts give both entries one type; a bare nullptr beside a pointer would not form a list
    // that the loop can deduce.
    for (const Context* context : {static_cast<const Context*>(nullptr), static_cast<const Context*>(&ctx)}) {
      // With the fixed clock both loggers write to a file of the same name, so each needs its own
      // directory.
      testing::TempDir whole_dir, composed_dir;
      Settings s;
      s.level_print = c.level_print;
      s.header = c.header;
      s.prefix = c.prefix;
      Logger whole = make(s, /*terminal=*/true);
      ASSERT_FALSE(whole.SetPath(whole_dir.str()));
      whole.WriteText(Level::Error, context, c.text, EntryOptions{.stack = false});
      // Has to be read before the next make(), which replaces the console.
      const std::string expected = out();
      Logger composed = make(s, /*terminal=*/true);
      ASSERT_FALSE(composed.SetPath(composed_dir.str()));
      // The callback appends and does not assign, so whatever the string already holds stays in
      // place.
      composed.WriteComposed(Level::Error, context, EntryOptions{.stack = false}, 8,
                             [&](std::string& text) { text += c.text; });
      EXPECT_EQ(out(), expected) << c.name;
      EXPECT_EQ(testing::ReadFile(composed_dir / "2025-01-31.log"), testing::ReadFile(whole_dir / "2025-01-31.log"))
          << c.name;
      // Two entries that both lacked the trace id would still be equal, so its presence is checked
      // separately.
      if (context) {
        EXPECT_NE(expected.find(std::string("{") + kTraceHex + "}"), std::string::npos) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace vesk::log
