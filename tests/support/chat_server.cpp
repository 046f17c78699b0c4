/*
 * Gives each test its own server process and checks the chat by counting matching lines in the log
 * text that process has written so far. WaitForLine repeats that count until enough lines are
 * there or its limit passes.
 */
#include "support/chat_server.h"

#include <regex>
#include <sstream>

#include "support/wait.h"

namespace vesk::testing {

int CountChatLines(const std::string& log, const std::string& text) {
  static const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  int n = 0;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    // What follows the 20-character stamp must equal `text` whole: "hi there" does not count for
    // "hi".
    if (std::regex_search(line, m, prefix) && line.substr(m.length()) == text) ++n;
  }
  return n;
}

void ChatServerTest::SetUp() {
  server_ = std::make_unique<ServerProcess>();
  port_ = static_cast<std::uint16_t>(server_->WaitForPort());
  ASSERT_GT(port_, 0) << server_->Stdout() << server_->Stderr();
}

void ChatServerTest::TearDown() {
  if (server_) server_->Kill();
}

bool ChatServerTest::WaitForLine(const std::string& text, int count, std::chrono::milliseconds limit) {
  return WaitFor([&] { return CountChatLines(Stderr(), text) >= count; }, limit);
}

}  // namespace vesk::testing
