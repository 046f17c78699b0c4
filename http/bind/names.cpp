#include "http/bind/names.h"

#include <algorithm>
#include <string>

#include "json/forms.h"
#include "text/ascii.h"

namespace vesk::http {
namespace {

std::string_view cut_tag(std::string_view tag) {
  return text::TrimChars(tag.substr(0, tag.find(',')), " ");
}

}  // namespace

bool TakesPartInBinding(std::string_view field_name) {
  return !field_name.empty() && field_name.front() >= 'A' && field_name.front() <= 'Z';
}

std::string_view ParamName(std::string_view field_name, const json::FieldTags& tags) {
  for (std::string_view tag : {tags.vesk, tags.param, tags.c, tags.p, tags.json}) {
    if (!tag.empty()) {
      std::string_view name = cut_tag(tag);
      return name.empty() ? field_name : name;
    }
  }
  return field_name;
}

std::string_view AliasName(const json::FieldTags& tags) {
  if (!tags.param.empty()) return cut_tag(tags.param);
  return cut_tag(tags.p);
}

std::string_view ValidationTag(const json::FieldTags& tags) {
  return tags.valid.empty() ? tags.v : tags.valid;
}

std::vector<const json::Value*> MatchNames(const json::Object& data, std::span<const std::string_view> names) {
  std::vector<const json::Value*> found(names.size(), nullptr);
  // Entries already taken, by the address of their value: a record has a handful of fields, so a
  // linear look beats building a set per request.
  std::vector<const json::Value*> used;
  used.reserve(names.size());
  const auto taken = [&](const json::Value* v) { return std::find(used.begin(), used.end(), v) != used.end(); };
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto it = data.find(names[i]); it != data.end()) {
      found[i] = &it->second;
      if (!taken(found[i])) used.push_back(found[i]);
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (found[i]) continue;
    for (const auto& [key, value] : data) {
      if (json::LooseKeyEqual(key, names[i]) && !taken(&value)) {
        found[i] = &value;
        used.push_back(&value);
        break;
      }
    }
  }
  return found;
}

}  // namespace vesk::http
