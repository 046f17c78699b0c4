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

// A header name or value of an answer: held in place up to kInline bytes (every name and value the
// server sets itself fits), on the heap beyond.
class HeaderText {
 public:
  static constexpr std::size_t kInline = 46;

  HeaderText() = default;
  explicit HeaderText(std::string_view s);
  // `name` in canonical form.
  static HeaderText CanonicalName(std::string_view name);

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
    HeaderText name;  // canonical
    HeaderText value;
  };
  // Answers carry a handful of headers: room for them in place, more go to the heap.
  using Items = boost::container::small_vector<Item, 4>;

  // Replaces every earlier value of the header.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  // The first value of the header, or nullopt.
  std::optional<std::string_view> Get(std::string_view name) const;
  bool empty() const { return items_.empty(); }
  const Items& items() const { return items_; }

 private:
  Items items_;
};

// The standard reason phrase of a status ("Not Found" for 404), empty for statuses that have none.
std::string_view ReasonPhrase(int status);

}  // namespace vesk::http
