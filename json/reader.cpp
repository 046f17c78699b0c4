/*
 * Turns JSON text into a value tree in one pass: RapidJSON's iterative parser fires events into a
 * handler that keeps unfinished containers on one stack and pending member names on another. A
 * finished value moves into the innermost open container, or becomes the root when none is open.
 * The encoding check is a compile-time parser flag, so the run-time option selects between two
 * instantiations.
 */
#include "json/reader.h"

#include <vector>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace vesk::json {
namespace {

// Builds the value tree straight from the reader's events.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  explicit TreeBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool Null() { return add(Value()); }
  bool Bool(bool b) { return add(Value(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return add(Value::number(std::string(s, n))); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return add(Value(std::string(s, n))); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    keys_.emplace_back(s, n);
    return true;
  }
  bool StartObject() { return open(Value(Object{})); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Value(Array{})); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  bool too_deep() const { return too_deep_; }
  Value& root() { return root_; }

 private:
  bool open(Value container) {
    // Counts the containers already open, so a limit of 2 accepts [[1]] and refuses the third
    // bracket of [[[1]]]; a scalar root passes even with 0. Returning false makes the parser stop.
    if (open_.size() >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(std::move(container));
    return true;
  }
  bool close() {
    // The container leaves the stack before it is added, so that add finds its parent on top, or
    // an empty stack for the root.
    Value done = std::move(open_.back());
    open_.pop_back();
    return add(std::move(done));
  }
  bool add(Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& top = open_.back();
    if (top.is_array()) {
      top.as_array().push_back(std::move(v));
    } else {
      // A repeated member name keeps its last value.
      top.as_object().insert_or_assign(std::move(keys_.back()), std::move(v));
      keys_.pop_back();
    }
    return true;
  }

  std::size_t max_depth_;
  std::vector<Value> open_;
  // Names still waiting for their values: in {"a":{"b":1}} both are held until 1 takes b, then the
  // closing inner object takes a.
  std::vector<std::string> keys_;
  Value root_;
  bool too_deep_ = false;
};

template <unsigned Flags>
ReadResult read(std::string_view text, std::size_t max_depth) {
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  TreeBuilder builder(max_depth);
  rapidjson::ParseResult parsed = reader.Parse<Flags>(stream, builder);
  ReadResult r;
  r.consumed = stream.Tell();
  r.offset = parsed.Offset();
  r.too_deep = builder.too_deep();
  if (parsed.IsError()) {
    // A depth stop also arrives as a parse error, raised by the handler's refusal, so only the
    // flag reports it and the error text stays empty.
    if (!r.too_deep) r.error = rapidjson::GetParseError_En(parsed.Code());
    return r;
  }
  r.ok = true;
  r.value = std::move(builder.root());
  return r;
}

}  // namespace

ReadResult ReadJsonText(std::string_view text, const ReadOptions& options) {
  constexpr unsigned kBase = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
  if (options.validate_encoding) {
    return read<kBase | rapidjson::kParseValidateEncodingFlag>(text, options.max_depth);
  }
  return read<kBase>(text, options.max_depth);
}

}  // namespace vesk::json
