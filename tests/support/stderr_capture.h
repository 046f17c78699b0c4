// A test fixture that captures standard error, where the chat writes its lines, for the whole test.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace vesk::testing {

class StderrCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { ::testing::internal::CaptureStderr(); }
  void TearDown() override {
    if (!stderr_taken_) ::testing::internal::GetCapturedStderr();
  }
  // What the test wrote to standard error so far; capturing ends here.
  std::string Stderr() {
    stderr_taken_ = true;
    return ::testing::internal::GetCapturedStderr();
  }

 private:
  bool stderr_taken_ = false;
};

}  // namespace vesk::testing
