// The request line and header fields of one HTTP request as read from the connection, shared by the
// HTTP layer and the WebSocket upgrade. A single field may be as long as the whole header block is
// allowed to be: names and values are kept in one text and found by 32-bit offsets. The text is the
// head's own, or the connection's read buffer while the head borrows it (see borrow).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>  // Boost.Core's string_view, under the verb header, uses it without including it
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/verb.hpp>

namespace vesk::net {

class RequestHead {
  struct Slot {
    std::uint32_t name_at = 0, name_len = 0, value_at = 0, value_len = 0;
  };

 public:
  // One field line: its name as sent and its value without surrounding white space.
  class Field {
   public:
    Field(std::string_view name, std::string_view value) : name_(name), value_(value) {}
    std::string_view name_string() const { return name_; }
    std::string_view value() const { return value_; }

   private:
    std::string_view name_, value_;
  };

  // Walks the fields in the order they were received; views stay valid until the head changes.
  class const_iterator {
   public:
    using value_type = Field;
    using difference_type = std::ptrdiff_t;

    const_iterator() = default;
    const_iterator(const RequestHead* head, std::size_t index) : head_(head), index_(index) {}
    Field operator*() const { return head_->FieldAt(index_); }
    // Field is a view made on demand; the arrow hands out a temporary holding it.
    struct Arrow {
      Field field;
      const Field* operator->() const { return &field; }
    };
    Arrow operator->() const { return Arrow{**this}; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& o) const { return index_ == o.index_; }

   private:
    const RequestHead* head_ = nullptr;
    std::size_t index_ = 0;
  };

  boost::beast::http::verb method() const { return verb_; }
  void method(boost::beast::http::verb v);
  std::string_view method_string() const { return View(method_at_, method_len_); }
  void method_string(std::string_view s);
  std::string_view target() const { return View(target_at_, target_len_); }
  void target(std::string_view t);
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  int version() const { return version_; }
  void version(int v) { version_ = v; }

  // Adds a field line after the others.
  void insert(std::string_view name, std::string_view value);
  // Replaces every line of the named field by one.
  void set(std::string_view name, std::string_view value);
  // Removes every line of the named field (names compare ASCII case-insensitively, as everywhere here).
  void erase(std::string_view name);

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, slots_.size()); }
  // The first line of the named field, or end().
  const_iterator find(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  // The value of the first line of the named field, empty when there is none.
  std::string_view operator[](std::string_view name) const;
  std::size_t size() const { return slots_.size(); }

  // The fields the server itself asks every request for: their first line and number of lines are kept
  // as the lines are stored, so that these are found without a search.
  enum class Common : std::uint8_t { host, content_length, content_type, transfer_encoding, traceparent, url_path };
  // The value of the first line of the field, empty when there is none; the number of its lines.
  std::string_view value(Common f) const {
    std::uint32_t first = common_first_[static_cast<std::size_t>(f)];
    return first ? View(slots_[first - 1].value_at, slots_[first - 1].value_len) : std::string_view();
  }
  std::size_t count(Common f) const { return common_count_[static_cast<std::size_t>(f)]; }

  RequestHead() = default;
  // The moved head's borrowed block goes with it; a moved-from head is only destroyed or assigned to.
  RequestHead(RequestHead&&) = default;
  RequestHead& operator=(RequestHead&&) = default;
  // A copy holds its own text, also of a head that borrows its block.
  RequestHead(const RequestHead& o);
  RequestHead& operator=(const RequestHead& o);
  // Leaves its storage to the next head that reserves room on this thread (see reserve).
  ~RequestHead();

  // Room for `bytes` of names, values, method and target and for `fields` field lines, taken before a
  // header block is stored. An empty head first takes the storage the last head freed on this thread
  // left behind, so that the requests of a keep-alive connection take no allocation for their heads.
  void reserve(std::size_t bytes, std::size_t fields = 0);
  // For an empty head about to store the header block `block` (the request line, the fields and the
  // blank line, as read): the method, target, names and values given later that lie in it are kept as
  // views of it instead of copies, and `fields` field lines are given room. The caller keeps the block
  // unchanged until the head lets go of it: until KeepOwnText or the head's end. Any other text stored
  // is copied as usual (the block is copied first, once anything of it is kept).
  void borrow(std::string_view block, std::size_t fields);
  // Copies the borrowed block, if any, into the head's own text: the head no longer needs it.
  void KeepOwnText();
  // Whether the head holds views of a borrowed block.
  bool borrows() const { return borrowed_ != nullptr; }

 private:
  struct Spare;
  static Spare& ThisThreadSpare();

  static constexpr std::size_t kCommon = 6;
  // The Common field of a name; kCommon for any other name.
  static std::size_t CommonOf(std::string_view name);
  // Sets the kept first lines and counts from the lines, after some were removed.
  void IndexCommon();

  // Where the offsets count from: the borrowed block, or the head's own text.
  const char* base() const { return borrowed_ ? borrowed_ : text_.data(); }
  std::string_view View(std::uint32_t at, std::uint32_t len) const { return std::string_view(base() + at, len); }
  Field FieldAt(std::size_t i) const {
    const Slot& s = slots_[i];
    return Field(View(s.name_at, s.name_len), View(s.value_at, s.value_len));
  }
  // The offset of `s`: where it lies in the borrowed block, else where it is appended to the text.
  // Inline for the common case, a line of the borrowed block.
  std::uint32_t Store(std::string_view s) {
    if (borrowed_) {
      // Unsigned: a view that starts before the block gives an offset past its end.
      std::uintptr_t at = reinterpret_cast<std::uintptr_t>(s.data()) - reinterpret_cast<std::uintptr_t>(borrowed_);
      if (at <= borrowed_size_ && s.size() <= borrowed_size_ - at) {
        borrowed_kept_ = true;
        return static_cast<std::uint32_t>(at);
      }
    }
    return StoreElsewhere(s);
  }
  // Store for a text that is not in the borrowed block: appended to the head's own text.
  std::uint32_t StoreElsewhere(std::string_view s);

  std::string text_;
  // The borrowed block (see borrow), null when the offsets are into text_; whether any of it is kept.
  const char* borrowed_ = nullptr;
  std::uint32_t borrowed_size_ = 0;
  bool borrowed_kept_ = false;
  std::vector<Slot> slots_;
  std::array<std::uint32_t, kCommon> common_first_{};  // index of the first line plus one; 0: none
  std::array<std::uint32_t, kCommon> common_count_{};
  boost::beast::http::verb verb_ = boost::beast::http::verb::unknown;
  std::uint32_t method_at_ = 0, method_len_ = 0, target_at_ = 0, target_len_ = 0;
  int version_ = 11;
};

}  // namespace vesk::net
