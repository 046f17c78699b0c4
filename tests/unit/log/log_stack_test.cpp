// Call-stack listings and error-chain records.
#include <gtest/gtest.h>

#include <regex>

#include "errors/error.h"
#include "errors/keep_frame.h"
#include "log/stack_listing.h"
#include "log/stack_text.h"
#include "support/stack_names.h"
#include "support/system.h"

namespace vesk::log {
namespace {

struct ClassifyCase {
  const char* file;
  const char* function;
  Component component;
};

TEST(ClassifyFrame, ByPathUnderTheSourceRootElseByKindOfCode) {
  const std::string root = "/src/vesk/";
  const ClassifyCase cases[] = {
      {"/src/vesk/log/logger.cpp", "vesk::log::Logger::Write", Component::Logging},
      {"/src/vesk/log/logger.h", "", Component::Logging},
      {"/src/vesk/http/server.cpp", "", Component::Http},
      {"/src/vesk/config/store.cpp", "", Component::Config},
      {"/src/vesk/cli/command.cpp", "", Component::Cli},
      {"/src/vesk/args/settings.cpp", "", Component::Cli},
      {"/src/vesk/http/server/server.cpp", "", Component::Http},
      {"/src/vesk/internal/service/auth_service.cpp", "", Component::Own},
      {"/src/vesk/errors/error.cpp", "", Component::Own},
      {"/src/vesk/main.cpp", "main", Component::Own},
      {"/src/vesk/tests/unit/x_test.cpp", "", Component::Own},
      {"/src/vesk/logger/x.cpp", "", Component::Own},  // only the log/ directory itself
      {"/usr/include/c++/12/bits/std_function.h", "", Component::Runtime},
      {"../sysdeps/nptl/libc_start_call_main.h", "__libc_start_call_main", Component::Runtime},
      {"../csu/libc-start.c", "", Component::Runtime},
      {"/usr/include/boost/stacktrace/stacktrace.hpp", "", Component::Logging},
      {"/usr/include/boost/asio/impl/co_spawn.hpp", "", Component::Library},
      {"/elsewhere/vesk/log/x.cpp", "", Component::Library},
      // Without a file, by the function's name.
      {"", "", Component::Runtime},
      {"", "vesk::log::Logger::Info()", Component::Logging},
      {"", "void vesk::http::Serve<int>(int)", Component::Http},
      {"", "vesk::config::Load()", Component::Config},
      {"", "vesk::cli::Run()", Component::Cli},
      {"", "vesk::args::Setting()", Component::Cli},
      {"", "vesk::(anonymous namespace)::helper()", Component::Own},
      {"", "void std::_Construct<vesk::x>(vesk::x*)", Component::Runtime},
      {"", "__libc_start_main", Component::Runtime},
      {"", "_start", Component::Runtime},
      {"", "testing::Test::Run()", Component::Library},
      {"", "main", Component::Library},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyFrame(c.file, c.function, root), c.component) << c.file << " " << c.function;
  }
}

TEST(ListingFilter, BriefShowsOnlyOwnFramesDetailKeepsComponents) {
  struct Case {
    Component component;
    bool brief;
    bool detail;
  };
  const Case cases[] = {
      {Component::Own, true, true},      {Component::Logging, false, false}, {Component::Http, false, true},
      {Component::Config, false, true},  {Component::Cli, false, true},      {Component::Runtime, false, false},
      {Component::Library, false, true},
  };
  for (const auto& c : cases) {
    ResolvedFrame f{1, "f", "/src/x.cpp", 1, c.component};
    EXPECT_EQ(ShownInListing(f, {.mode = StackMode::Brief}), c.brief) << static_cast<int>(c.component);
    EXPECT_EQ(ShownInListing(f, {.mode = StackMode::Detail}), c.detail) << static_cast<int>(c.component);
  }
  ResolvedFrame vendor{1, "f", "/src/vendor/x.cpp", 1, Component::Own};
  EXPECT_FALSE(ShownInListing(vendor, {.mode = StackMode::Detail, .filter = "vendor/"}));
  EXPECT_TRUE(ShownInListing(vendor, {.mode = StackMode::Detail, .filter = "other/"}));
}

TEST(StackMode, FromTheProcessSetting) {
  testing::UnsetEnv("VESK_STACK_MODE");
  EXPECT_EQ(CurrentStackMode(), StackMode::Brief);
  testing::SetEnv("VESK_STACK_MODE", "DETAIL");
  EXPECT_EQ(CurrentStackMode(), StackMode::Detail);
  testing::SetEnv("VESK_STACK_MODE", "brief");
  EXPECT_EQ(CurrentStackMode(), StackMode::Brief);
  testing::SetEnv("VESK_STACK_MODE", "whatever");
  EXPECT_EQ(CurrentStackMode(), StackMode::Brief);
  testing::UnsetEnv("VESK_STACK_MODE");
}

// Errors made at known lines, one calling the other, so the chain shares its outer frames. The empty
// asm statements keep optimised builds from turning the calls into tail calls, which would drop frames.
#define KEEP_FRAME() VESK_KEEP_FRAME()
int inner_line = 0;
int outer_line = 0;
int call_line = 0;

VESK_NOINLINE errors::ErrorPtr make_inner() {
  // clang-format off
  inner_line = __LINE__; errors::ErrorPtr e = errors::New("disk full");
  // clang-format on
  KEEP_FRAME();
  return e;
}

VESK_NOINLINE errors::ErrorPtr make_outer() {
  // clang-format off
  call_line = __LINE__; errors::ErrorPtr inner = make_inner();
  // clang-format on
  KEEP_FRAME();
  // clang-format off
  outer_line = __LINE__; errors::ErrorPtr e = errors::Wrap(inner, "saving failed");
  // clang-format on
  KEEP_FRAME();
  return e;
}

std::vector<std::string> numbered_lines(const std::string& record, const std::regex& re) {
  std::vector<std::string> out;
  for (std::sregex_iterator it(record.begin(), record.end(), re), end; it != end; ++it) out.push_back((*it)[0]);
  return out;
}

TEST(ErrorRecord, FramesSharedWithTheInnerErrorAreShownOnlyThere) {
  if (!testing::StackFramesAreNamed()) GTEST_SKIP() << testing::kUnnamedFrames;
  errors::ErrorPtr err = make_outer();
  std::string record = ErrorStackRecord(*err, StackMode::Brief);
  const std::string file = __FILE__;
  // 1. the outer error: only its own frame (make_outer at the wrap); the test body and the rest are
  // shared with the inner error.
  std::string expected_outer = "1. saving failed\n   1).  vesk::log::(anonymous namespace)::make_outer()\n        " +
                               file + ":" + std::to_string(outer_line) + "\n2. disk full\n";
  ASSERT_EQ(record.substr(0, expected_outer.size()), expected_outer) << record;
  std::string inner = record.substr(expected_outer.size());
  std::string expected_inner_head = "   1).  vesk::log::(anonymous namespace)::make_inner()\n        " + file + ":" +
                                    std::to_string(inner_line) +
                                    "\n   2).  vesk::log::(anonymous namespace)::make_outer()\n        " + file + ":" +
                                    std::to_string(call_line) + "\n   3).  ";
  EXPECT_EQ(inner.substr(0, expected_inner_head.size()), expected_inner_head) << record;
  EXPECT_NE(inner.find("ErrorRecord_FramesSharedWithTheInnerErrorAreShownOnlyThere_Test::TestBody()"),
            std::string::npos);
}

TEST(ErrorRecord, ChainEndsAtAnErrorWithoutStack) {
  errors::ErrorPtr plain = errors::Text("root cause");
  errors::ErrorPtr wrapped = errors::Wrap(errors::Wrap(plain, "middle"), "top");
  std::string record = ErrorStackRecord(*wrapped, StackMode::Brief);
  static const std::regex heads("(^|\n)[0-9]+\\. [^\n]*");
  std::vector<std::string> lines = numbered_lines(record, heads);
  ASSERT_EQ(lines.size(), 3u) << record;
  EXPECT_EQ(lines[0], "1. top");
  EXPECT_EQ(lines[1], "\n2. middle");
  EXPECT_EQ(lines[2], "\n3. root cause");
  EXPECT_EQ(record.substr(record.size() - 14), "3. root cause\n");
  EXPECT_EQ(ErrorStackRecord(*plain), "");
}

TEST(ErrorRecord, FrameNumbersTakeOneSpaceFromTen) {
  if (!testing::StackFramesAreNamed()) GTEST_SKIP() << testing::kUnnamedFrames;
  // A deep chain of own frames: recursion gives more than ten frames under one error.
  struct Deep {
    VESK_NOINLINE static errors::ErrorPtr make(int n) {
      errors::ErrorPtr e = n == 0 ? errors::New("deep") : make(n - 1);
      KEEP_FRAME();
      return e;
    }
  };
  errors::ErrorPtr err = Deep::make(12);
  std::string record = ErrorStackRecord(*err, StackMode::Brief);
  EXPECT_NE(record.find("\n   9).  "), std::string::npos) << record;
  EXPECT_NE(record.find("\n   10). "), std::string::npos) << record;
}

// The frame lines of a stack seen before are taken from a small per-thread memo; they must be the lines
// the frames give, for the mode asked, also once more stacks were seen than the memo keeps.
TEST(ErrorRecord, RepeatedStacksGiveTheSameRecordInEachMode) {
  if (!testing::StackFramesAreNamed()) GTEST_SKIP() << testing::kUnnamedFrames;
  struct Deep {
    VESK_NOINLINE static errors::ErrorPtr make(int n) {
      errors::ErrorPtr e = n == 0 ? errors::New("deep") : make(n - 1);
      KEEP_FRAME();
      return e;
    }
  };
  // Two errors for each depth, made at the same place: equal stacks, different errors.
  std::vector<errors::ErrorPtr> made[2];
  for (auto& errors_of_round : made) {
    for (int depth = 0; depth < 12; ++depth) errors_of_round.push_back(Deep::make(depth));
  }
  const std::vector<errors::ErrorPtr>& errs = made[0];
  std::vector<std::string> brief, detail;
  for (const auto& e : errs) {
    brief.push_back(ErrorStackRecord(*e, StackMode::Brief));
    detail.push_back(ErrorStackRecord(*e, StackMode::Detail));
    // Both were just kept: these come from the memo.
    EXPECT_EQ(ErrorStackRecord(*e, StackMode::Brief), brief.back());
    EXPECT_EQ(ErrorStackRecord(*e, StackMode::Detail), detail.back());
  }
  for (std::size_t d = 1; d < errs.size(); ++d) {
    // One more own frame per level of depth, so every stack lists differently.
    EXPECT_GT(brief[d].size(), brief[d - 1].size()) << d;
    EXPECT_GE(detail[d].size(), brief[d].size()) << d;
  }
  // Twenty-four listings cycle through a memo of fewer entries: each is made again after it left.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t d = 0; d < errs.size(); ++d) {
      EXPECT_EQ(ErrorStackRecord(*errs[d], StackMode::Detail), detail[d]) << d;
      EXPECT_EQ(ErrorStackRecord(*errs[d], StackMode::Brief), brief[d]) << d;
    }
  }
  for (std::size_t d = 0; d < errs.size(); ++d) {
    EXPECT_EQ(ErrorStackRecord(*made[1][d], StackMode::Brief), brief[d]) << d;
    EXPECT_EQ(ErrorStackRecord(*made[1][d], StackMode::Detail), detail[d]) << d;
  }
}

TEST(ErrorRecord, FullTextIsMessageThenRecord) {
  errors::ErrorPtr err = make_outer();
  EXPECT_EQ(ErrorFullText(*err), "saving failed: disk full\n" + ErrorStackRecord(*err));
  EXPECT_EQ(ErrorFullText(*errors::Text("plain")), "plain");
}

TEST(ErrorRecord, CodedErrorWithoutTextShowsTheCodeMessage) {
  errors::ErrorPtr err = errors::NewCode(errors::codes::ValidationFailed);
  EXPECT_EQ(ErrorStackRecord(*err, StackMode::Brief).substr(0, 21), "1. Validation Failed\n");
}

}  // namespace
}  // namespace vesk::log
