// A buffer for a password in memory: wiped when it grows and when it is destroyed, so no copy of the
// text is left behind in freed memory.
#pragma once

#include <cstddef>
#include <string_view>

namespace vesk::auth {

class Secret {
 public:
  Secret() = default;
  ~Secret();
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  void push_back(char c);
  // Drops the last byte (wiped); nothing when empty.
  void pop_back();
  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vesk::auth
