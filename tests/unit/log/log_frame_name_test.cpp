// Coroutine frames are listed under the coroutine's own name; every other name stays as it is.
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

#include "log/frame_name.h"
#include "log/stack_listing.h"
#include "support/stack_names.h"

namespace vesk::log {
namespace {

TEST(OwnFunctionName, CoroutinePartsAreNamedAfterTheCoroutine) {
  // Each pair holds the demangled name and the expected result. In the long form the function's
  // name is repeated inside its own parentheses, followed by a mangled frame type; the parameters
  // come from that inner copy, so run(run(int)::...Frame*) becomes run(int). A clone suffix alone
  // is not enough, as the odd(x) row shows.
  const std::pair<std::string, std::string> cases[] = {
      {"vesk::controller::LoginController::Login(vesk::controller::LoginController::Login(vesk::Context&, "
       "vesk::api::v1::common::LoginReq&)::_ZN4vesk10controller15LoginController5LoginERNS_7ContextERNS_3api2v16"
       "common8LoginReqE.Frame*) [clone .actor]",
       "vesk::controller::LoginController::Login(vesk::Context&, vesk::api::v1::common::LoginReq&)"},
      {"(anonymous namespace)::run((anonymous namespace)::run(int)::_ZN12_GLOBAL__N_13runEi.Frame*) [clone .destroy]",
       "(anonymous namespace)::run(int)"},
      {"vesk::f()::{lambda(int)#1}::operator()(vesk::f()::{lambda(int)#1}::operator()(int) "
       "const::_ZZN4vesk1fEvENKUliE_clEi.Frame*) const [clone .actor]",
       "vesk::f()::{lambda(int)#1}::operator()(int) const"},
      {"vesk::g(int) (.resume)", "vesk::g(int)"},
      {"vesk::g(int) (.destroy)", "vesk::g(int)"},
      // Not coroutine parts: unchanged.
      {"vesk::h(int)", "vesk::h(int)"},
      {"vesk::h(int) [clone .cold]", "vesk::h(int) [clone .cold]"},
      {"odd(x) [clone .actor]", "odd(x) [clone .actor]"},
      {"", ""},
  };
  for (const auto& [demangled, own] : cases) EXPECT_EQ(OwnFunctionName(demangled), own) << demangled;
}

// Kept at namespace scope because a detached coroutine hands no result back to the test.
std::vector<ResolvedFrame> captured;

// The otherwise unused int puts a parameter list into the name that the test looks for.
boost::asio::awaitable<void> CapturingCoroutine(int) {
  captured = ResolveAll(Stack());
  co_return;
}

TEST(OwnFunctionName, ACapturedCoroutineFrameShowsTheCoroutinesName) {
  if (!vesk::testing::StackFramesAreNamed()) GTEST_SKIP() << vesk::testing::kUnnamedFrames;
  boost::asio::io_context io;
  // The coroutine runs inside io.run() on this thread, so the frames are ready when that call
  // returns.
  boost::asio::co_spawn(io, CapturingCoroutine(1), boost::asio::detached);
  io.run();
  bool found = false;
  for (const ResolvedFrame& f : captured) {
    EXPECT_EQ(f.function.find("[clone .actor]"), std::string::npos) << f.function;
    if (f.function == "vesk::log::(anonymous namespace)::CapturingCoroutine(int)") found = true;
  }
  // Without this check an empty listing would pass, since the loop would have nothing to compare.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vesk::log
