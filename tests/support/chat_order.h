// The order check of chat tests whose senders number their messages "s<sender>-m<n>" from 0: within one
// client's stream, each sender's messages come in the order sent, each once, none skipped.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::testing {

inline std::string SenderText(int sender, int n) { return "s" + std::to_string(sender) + "-m" + std::to_string(n); }

inline ::testing::AssertionResult EachSenderInOrder(const std::vector<std::string>& texts) {
  std::map<int, int> next_of_sender;
  for (const std::string& t : texts) {
    const int s = std::stoi(t.substr(1, t.find('-') - 1));
    const int m = std::stoi(t.substr(t.find('m') + 1));
    if (m != next_of_sender[s]) {
      return ::testing::AssertionFailure() << t << " where m" << next_of_sender[s] << " of sender " << s << " was due";
    }
    next_of_sender[s] = m + 1;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vesk::testing
