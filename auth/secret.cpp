/*
 * Keeps bytes in one heap block that doubles when full; the old block is wiped before it is freed.
 */
#include "auth/secret.h"

#include <cstring>

#include <sodium.h>

namespace vesk::auth {

Secret::~Secret() {
  if (data_) {
    sodium_memzero(data_, capacity_);
    delete[] data_;
  }
}

void Secret::push_back(char c) {
  if (size_ == capacity_) {
    // Capacity runs 0, 128, 256, so the 129th byte causes the first copy.
    const std::size_t grown = capacity_ ? capacity_ * 2 : 128;
    char* bigger = new char[grown];
    if (data_) {
      std::memcpy(bigger, data_, size_);
      sodium_memzero(data_, capacity_);
      delete[] data_;
    }
    data_ = bigger;
    capacity_ = grown;
  }
  data_[size_++] = c;
}

void Secret::pop_back() {
  if (size_ > 0) sodium_memzero(data_ + --size_, 1);
}

}  // namespace vesk::auth
