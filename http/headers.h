// Response headers as the HTTP layer sends them: names in canonical form, kept in order of first setting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/container/small_vector.hpp>

namespace vesk::http {

// "trace-id" -> "Trace-Id": each dash-separated word with an upper-case first letter, the rest lower case.
std::string CanonicalHeaderName(std::string_view name);

bool HeaderNameEqual(std::string_view a, std::string_view b);

// Whether `name` is its own canonical form (CanonicalHeaderName(name) == name).
constexpr bool IsCanonicalHeaderName(std::string_view name) {
  bool start = true;
  for (char c : name) {
    if (start ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) return false;
    start = c == '-';
  }
  return true;
}

// A header name the server spells itself as a literal, checked to be canonical when the program is
// compiled: lines set under it skip the canonical rewrite and compare names byte for byte.
class KnownHeaderName {
 public:
  consteval KnownHeaderName(const char* name) : text_(name) {
    // Not a constant expression, so a literal that is not canonical does not compile.
    if (!IsCanonicalHeaderName(text_)) throw "header name not in canonical form";
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// A header name or value of an answer: held in place up to kInline bytes (every name and value the
// server sets itself fits), on the heap beyond.
class HeaderText {
 public:
  static constexpr std::size_t kInline = 46;

  // Selects the constructor that writes a name in canonical form.
  struct Canonicalize {};

  HeaderText() = default;
  explicit HeaderText(std::string_view s);
  // `name` in canonical form.
  HeaderText(Canonicalize, std::string_view name);

  std::string_view view() const {
    return long_ ? std::string_view(*long_) : std::string_view(inline_.data(), inline_size_);
  }

 private:
  std::array<char, kInline> inline_;
  std::uint8_t inline_size_ = 0;
  std::shared_ptr<const std::string> long_;  // set for text beyond kInline; never changed once set
};

class ResponseHeaders {
 public:
  struct Item {
    // Both texts as given: `name` is canonical already.
    Item(std::string_view canonical_name, std::string_view v) : name(canonical_name), value(v) {}
    Item(HeaderText::Canonicalize tag, std::string_view any_name, std::string_view v) : name(tag, any_name), value(v) {}

    HeaderText name;  // canonical
    HeaderText value;
  };
  // Answers carry a handful of headers: room for them in place, more go to the heap.
  using Items = boost::container::small_vector<Item, 4>;

  // Replaces every earlier value of the header.
  void Set(std::string_view name, std::string_view value);
  // Set for a name spelled canonically in the source: no rewrite of the name, names compared exactly.
  void SetKnown(KnownHeaderName name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  // The first value of the header, or nullopt.
  std::optional<std::string_view> Get(std::string_view name) const;
  bool empty() const { return items_.empty(); }
  const Items& items() const { return items_; }

 private:
  // Del for a canonical name: stored names are canonical, so equal bytes mean equal names.
  void DelCanonical(std::string_view name);

  Items items_;
};

// The standard reason phrase of a status ("Not Found" for 404), empty for statuses that have none.
std::string_view ReasonPhrase(int status);

}  // namespace vesk::http
