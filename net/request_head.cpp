#include "net/request_head.h"

#include <limits>
#include <stdexcept>

#include "text/ascii.h"

namespace vesk::net {

std::uint32_t RequestHead::Store(std::string_view s) {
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

void RequestHead::insert(std::string_view name, std::string_view value) {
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
