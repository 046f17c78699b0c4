#include "http/body_json.h"

#include <string>
#include <vector>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "http/params_grammar.h"

namespace vesk::http {
namespace {

// Builds the value tree straight from the reader's events; the reader runs iteratively, so the only
// bound on nesting is the one this builder enforces.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  bool Null() { return add(json::Value()); }
  bool Bool(bool b) { return add(json::Value(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return add(json::Value::number(std::string(s, n))); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return add(json::Value(std::string(s, n))); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    keys_.emplace_back(s, n);
    return true;
  }
  bool StartObject() { return open(json::Value(json::Object{})); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(json::Value(json::Array{})); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  json::Value& root() { return root_; }

 private:
  bool open(json::Value container) {
    if (open_.size() >= kMaxParamDepth) return false;
    open_.push_back(std::move(container));
    return true;
  }
  bool close() {
    json::Value done = std::move(open_.back());
    open_.pop_back();
    return add(std::move(done));
  }
  bool add(json::Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return true;
    }
    json::Value& top = open_.back();
    if (top.is_array()) {
      top.as_array().push_back(std::move(v));
    } else {
      top.as_object().insert_or_assign(std::move(keys_.back()), std::move(v));
      keys_.pop_back();
    }
    return true;
  }

  std::vector<json::Value> open_;
  std::vector<std::string> keys_;
  json::Value root_;
};

}  // namespace

std::optional<json::Object> DecodeJsonObject(std::string_view text) {
  constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  TreeBuilder builder;
  if (reader.Parse<kFlags>(stream, builder).IsError()) return std::nullopt;
  // The reader takes a NUL byte for the end of its input; anything after one is not JSON.
  if (stream.Tell() != text.size()) return std::nullopt;
  if (!builder.root().is_object()) return std::nullopt;
  return std::move(builder.root().as_object());
}

}  // namespace vesk::http
