#include "log/listing_memo.h"

#include <array>
#include <cstring>
#include <vector>

namespace vesk::log {
namespace {

struct KeptListing {
  StackMode mode = StackMode::Brief;
  std::vector<const void*> addresses;
  std::string lines;
};

// Resolving an address always gives the same frame, and which frames a mode shows depends on the frame
// alone, so a listing found here is the one the frames would give again.
struct Memo {
  static constexpr std::size_t kEntries = 8;
  std::array<KeptListing, kEntries> entries;
  std::size_t used = 0;
  std::size_t next = 0;  // the entry replaced next once all are used
};

Memo& memo() {
  thread_local Memo m;
  return m;
}

// The memo holds few listings, so they are told apart by their addresses alone, compared as bytes.
bool same_frames(const KeptListing& k, errors::FrameAddresses stack) {
  return k.addresses.size() == stack.size() &&
         (stack.empty() || std::memcmp(k.addresses.data(), stack.data(), stack.size() * sizeof(const void*)) == 0);
}

}  // namespace

bool AppendKeptListing(errors::FrameAddresses stack, StackMode mode, std::string& out) {
  Memo& m = memo();
  for (std::size_t i = 0; i < m.used; ++i) {
    const KeptListing& k = m.entries[i];
    if (k.mode == mode && same_frames(k, stack)) {
      out += k.lines;
      return true;
    }
  }
  return false;
}

void KeepListing(errors::FrameAddresses stack, StackMode mode, std::string_view lines) {
  Memo& m = memo();
  KeptListing* slot = nullptr;
  if (m.used < Memo::kEntries) {
    slot = &m.entries[m.used++];
  } else {
    slot = &m.entries[m.next];
    m.next = (m.next + 1) % Memo::kEntries;
  }
  slot->mode = mode;
  slot->addresses.clear();
  slot->addresses.assign(stack.begin(), stack.end());
  slot->lines.assign(lines);
}

}  // namespace vesk::log
