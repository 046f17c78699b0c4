#include "net/request_head.h"

#include <limits>
#include <stdexcept>

#include "text/ascii.h"

namespace vesk::net {

namespace {
// Storage larger than this is given back to the heap: one long header block does not stay on the thread.
constexpr std::size_t kLargestKeptText = 16 * 1024;
constexpr std::size_t kMostKeptSlots = 256;
}  // namespace

// The storage of the last head freed on this thread with nothing stored since; the next head that
// reserves room takes it.
struct RequestHead::Spare {
  std::string text;
  std::vector<Slot> slots;
};

RequestHead::Spare& RequestHead::ThisThreadSpare() {
  thread_local Spare spare;
  return spare;
}

RequestHead::~RequestHead() {
  if (text_.capacity() <= std::string().capacity() && slots_.capacity() == 0) return;  // nothing to leave
  if (text_.capacity() > kLargestKeptText || slots_.capacity() > kMostKeptSlots) return;
  Spare& spare = ThisThreadSpare();
  if (spare.text.capacity() < text_.capacity()) {
    text_.clear();
    spare.text.swap(text_);
  }
  if (spare.slots.capacity() < slots_.capacity()) {
    slots_.clear();
    spare.slots.swap(slots_);
  }
}

RequestHead::RequestHead(const RequestHead& o)
    : text_(o.borrowed_ ? std::string(o.borrowed_, o.borrowed_size_) : o.text_), slots_(o.slots_),
      common_first_(o.common_first_), common_count_(o.common_count_), verb_(o.verb_), method_at_(o.method_at_),
      method_len_(o.method_len_), target_at_(o.target_at_), target_len_(o.target_len_), version_(o.version_) {}

RequestHead& RequestHead::operator=(const RequestHead& o) {
  if (this != &o) *this = RequestHead(o);
  return *this;
}

void RequestHead::borrow(std::string_view block, std::size_t fields) {
  // Offsets are 32 bits wide; a larger block (never received under the header limit) is copied.
  if (!text_.empty() || !slots_.empty() || block.size() > std::numeric_limits<std::uint32_t>::max()) {
    reserve(block.size(), fields);
    return;
  }
  // Only the field list needs room: the text stays empty while the block is borrowed.
  if (slots_.capacity() < fields) {
    Spare& spare = ThisThreadSpare();
    if (slots_.capacity() < spare.slots.capacity()) slots_.swap(spare.slots);
    slots_.reserve(fields);
  }
  borrowed_ = block.data();
  borrowed_size_ = static_cast<std::uint32_t>(block.size());
  borrowed_kept_ = false;
}

void RequestHead::KeepOwnText() {
  if (!borrowed_) return;
  // Offsets into the block stay valid in a copy of it that starts the text.
  if (borrowed_kept_) text_.assign(borrowed_, borrowed_size_);
  borrowed_ = nullptr;
}

void RequestHead::reserve(std::size_t bytes, std::size_t fields) {
  if (text_.empty() && slots_.empty()) {
    Spare& spare = ThisThreadSpare();
    if (text_.capacity() < spare.text.capacity()) text_.swap(spare.text);
    if (slots_.capacity() < spare.slots.capacity()) slots_.swap(spare.slots);
  }
  text_.reserve(bytes);
  slots_.reserve(fields);
}

std::uint32_t RequestHead::StoreElsewhere(std::string_view s) {
  if (borrowed_) {
    if (s.empty()) return 0;  // any offset views nothing
    KeepOwnText();            // text from elsewhere is appended after the block's copy
  }
  // Offsets are 32 bits wide; the header limit keeps a received block far below that.
  if (text_.size() + s.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("request head too large");
  }
  auto at = static_cast<std::uint32_t>(text_.size());
  text_.append(s);
  return at;
}

void RequestHead::method(boost::beast::http::verb v) {
  verb_ = v;
  boost::beast::string_view s = boost::beast::http::to_string(v);
  method_at_ = Store(std::string_view(s.data(), s.size()));
  method_len_ = static_cast<std::uint32_t>(s.size());
}

void RequestHead::method_string(std::string_view s) {
  verb_ = boost::beast::http::string_to_verb(boost::beast::string_view(s.data(), s.size()));
  method_at_ = Store(s);
  method_len_ = static_cast<std::uint32_t>(s.size());
}

void RequestHead::target(std::string_view t) {
  target_at_ = Store(t);
  target_len_ = static_cast<std::uint32_t>(t.size());
}

std::size_t RequestHead::CommonOf(std::string_view name) {
  // Told apart by length first: most names are none of these and cost one switch.
  auto is = [&](std::string_view common, Common f) {
    return text::EqualsIgnoringCase(name, common) ? static_cast<std::size_t>(f) : kCommon;
  };
  switch (name.size()) {
    case 4: return is("Host", Common::host);
    case 10: return is("X-Url-Path", Common::url_path);
    case 11: return is("traceparent", Common::traceparent);
    case 12: return is("Content-Type", Common::content_type);
    case 14: return is("Content-Length", Common::content_length);
    case 17: return is("Transfer-Encoding", Common::transfer_encoding);
    default: return kCommon;
  }
}

void RequestHead::IndexCommon() {
  common_first_ = {};
  common_count_ = {};
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    std::size_t k = CommonOf(View(slots_[i].name_at, slots_[i].name_len));
    if (k == kCommon) continue;
    if (common_count_[k]++ == 0) common_first_[k] = static_cast<std::uint32_t>(i + 1);
  }
}

void RequestHead::insert(std::string_view name, std::string_view value) {
  if (std::size_t k = CommonOf(name); k != kCommon && common_count_[k]++ == 0) {
    common_first_[k] = static_cast<std::uint32_t>(slots_.size() + 1);
  }
  Slot s;
  s.name_at = Store(name);
  s.name_len = static_cast<std::uint32_t>(name.size());
  s.value_at = Store(value);
  s.value_len = static_cast<std::uint32_t>(value.size());
  slots_.push_back(s);
}

void RequestHead::set(std::string_view name, std::string_view value) {
  erase(name);
  insert(name, value);
}

void RequestHead::erase(std::string_view name) {
  // The bytes of removed lines stay in the text; heads are short-lived and rarely edited.
  std::erase_if(slots_, [&](const Slot& s) { return text::EqualsIgnoringCase(View(s.name_at, s.name_len), name); });
  IndexCommon();
}

RequestHead::const_iterator RequestHead::find(std::string_view name) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (text::EqualsIgnoringCase(View(slots_[i].name_at, slots_[i].name_len), name)) return const_iterator(this, i);
  }
  return end();
}

std::size_t RequestHead::count(std::string_view name) const {
  std::size_t n = 0;
  for (const Slot& s : slots_) n += text::EqualsIgnoringCase(View(s.name_at, s.name_len), name) ? 1 : 0;
  return n;
}

std::string_view RequestHead::operator[](std::string_view name) const {
  auto it = find(name);
  return it == end() ? std::string_view() : (*it).value();
}

}  // namespace vesk::net
