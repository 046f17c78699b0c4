// Ending the process at once: the handlers registered for it run, the last first, then the process
// ends with the status given; what was written before stays written.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/process_exit.h"
#include "support/system.h"

namespace vesk::platform {
namespace {

void first_handler() { WriteAll(kStderrFd, "first handler\n"); }
void second_handler() { WriteAll(kStderrFd, "second handler\n"); }

TEST(QuickExit, RunsTheHandlersLastFirstAndEndsWithTheStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        AtQuickExit(first_handler);
        AtQuickExit(second_handler);
        QuickExit(3);
      },
      ::testing::ExitedWithCode(3), "second handler\nfirst handler\n");
}

TEST(ProcessId, IsThisProcesssOwn) {
  EXPECT_GT(ProcessId(), 0);
  EXPECT_EQ(ProcessId(), ProcessId());
}

TEST(BrokenPipes, AWriteToAPipeWithoutReaderFailsAndTheProcessGoesOn) {
  IgnoreBrokenPipes();
  testing::Pipe pipe = testing::MakePipe();
  ASSERT_GE(pipe.read, 0);
  testing::Close(pipe.read);
  std::string error;
  EXPECT_FALSE(WriteAll(pipe.write, "nobody reads this", &error));
  EXPECT_FALSE(error.empty());
  testing::Close(pipe.write);
}

}  // namespace
}  // namespace vesk::platform
