#include <gtest/gtest.h>

#include <string>

#include "auth/password_input.h"
#include "support/system.h"

namespace vesk::auth {
namespace {

// Feeds `input` through a pipe (so not a terminal), reads one password line, and returns what is left.
struct Outcome {
  std::string password;
  std::string error;
  std::string rest;
};

Outcome read_from_pipe(const std::string& input) {
  testing::Pipe pipe = testing::MakePipe();
  EXPECT_TRUE(testing::WriteFd(pipe.write, input));
  testing::Close(pipe.write);
  Outcome out;
  Secret secret;
  if (auto err = ReadPasswordLine(pipe.read, "Password: ", secret)) out.error = err->text();
  out.password = std::string(secret.view());
  out.rest = testing::ReadToEnd(pipe.read);
  testing::Close(pipe.read);
  return out;
}

TEST(PasswordInput, ReadsTheFirstLineWithoutItsLineFeed) {
  struct Case {
    std::string input, password, error, rest;
  };
  const Case cases[] = {
      {"secret\n", "secret", "", ""},
      {"secret", "secret", "", ""},
      {"secret\nsecond line\n", "secret", "", "second line\n"},
      {" with spaces \n", " with spaces ", "", ""},
      {"crlf\r\n", "crlf\r", "", ""},  // only the line feed ends the line
      {"\n", "", "the password must not be empty", ""},
      {"\nsecret\n", "", "the password must not be empty", "secret\n"},
      {"", "", "no password on standard input", ""},
      {std::string("nul\0inside\n", 11), std::string("nul\0inside", 10), "", ""},
  };
  for (const Case& c : cases) {
    Outcome out = read_from_pipe(c.input);
    EXPECT_EQ(out.password, c.password);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.rest, c.rest);
  }
}

TEST(PasswordInput, LongPasswordsGrowTheBuffer) {
  std::string long_password;
  for (int i = 0; i < 5000; ++i) long_password += static_cast<char>('a' + i % 26);
  Outcome out = read_from_pipe(long_password + "\n");
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.password, long_password);
}

TEST(PasswordInput, UnreadableInputIsAnError) {
  Secret secret;
  auto err = ReadPasswordLine(-1, "Password: ", secret);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), "reading the password failed: Bad file descriptor");
}

}  // namespace
}  // namespace vesk::auth
