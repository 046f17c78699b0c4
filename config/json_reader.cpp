// JSON through RapidJSON's event reader: iterative parsing (no recursion on deep input), numbers kept as
// their literal text, strings checked to be valid UTF-8.
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <string>
#include <vector>

#include "config/readers.h"

namespace vesk::config {
namespace {

class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  bool Null() { return add(json::Value()); }
  bool Bool(bool b) { return add(json::Value(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return add(json::Value::number(std::string(s, n))); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return add(json::Value(std::string(s, n))); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    open_.back().key.assign(s, n);
    return true;
  }
  bool StartObject() { return open(json::Object{}); }
  bool StartArray() { return open(json::Array{}); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  bool too_deep() const { return too_deep_; }
  json::Value take() { return std::move(root_); }

 private:
  struct Open {
    json::Value container;
    std::string key;  // the member name waiting for its value, for maps
  };

  bool open(json::Value container) {
    if (open_.size() >= kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    open_.emplace_back();
    open_.back().container = std::move(container);
    return true;
  }

  bool close() {
    json::Value done = std::move(open_.back().container);
    open_.pop_back();
    return add(std::move(done));
  }

  bool add(json::Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Open& top = open_.back();
    if (top.container.is_array()) top.container.as_array().push_back(std::move(v));
    else top.container.as_object()[top.key] = std::move(v);  // a repeated name keeps its last value
    return true;
  }

  std::vector<Open> open_;
  json::Value root_;
  bool too_deep_ = false;
};

}  // namespace

errors::ErrorPtr ReadJson(std::string_view content, json::Value& out) {
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseValidateEncodingFlag;
  rapidjson::MemoryStream stream(content.data(), content.size());
  rapidjson::Reader reader;
  TreeBuilder builder;
  rapidjson::ParseResult ok = reader.Parse<kFlags>(stream, builder);
  if (builder.too_deep()) {
    return errors::New("json: nesting deeper than " + std::to_string(kMaxDepth) + " levels at offset " +
                       std::to_string(ok.Offset()));
  }
  if (!ok) {
    return errors::New(std::string("json: ") + rapidjson::GetParseError_En(ok.Code()) + " (at offset " +
                       std::to_string(ok.Offset()) + ")");
  }
  out = builder.take();
  return nullptr;
}

}  // namespace vesk::config
