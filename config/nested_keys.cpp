/*
 * Splits dotted names into parts and stores values in nested maps along those parts. A line-based
 * reader calls SplitDotted first and passes the parts to SetAt, which uses MapAt to reach or make
 * the parent map. A name can hold either a value or further keys, and both functions refuse to
 * turn one into the other.
 */
#include "config/nested_keys.h"

#include "config/readers.h"

namespace vesk::config {
namespace {

// Joins the first n parts for a message: {"a", "b", "c"} with n = 2 gives "a.b", the part where
// the walk stopped.
std::string joined(const std::vector<std::string>& path, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && i < path.size(); ++i) {
    if (i) s += '.';
    s += path[i];
  }
  return s;
}

}  // namespace

errors::ErrorPtr SplitDotted(std::string_view name, std::vector<std::string>& parts) {
  parts.clear();
  // The loop shortens name, so the message needs this copy of the full text.
  const std::string whole(name);
  while (true) {
    auto dot = name.find('.');
    std::string_view part = name.substr(0, dot);
    if (part.empty()) return errors::New("empty name part in \"" + whole + "\"");
    parts.emplace_back(part);
    if (parts.size() > kMaxDepth) return errors::New("more than " + std::to_string(kMaxDepth) + " name parts");
    if (dot == std::string_view::npos) return nullptr;
    name.remove_prefix(dot + 1);
  }
}

errors::ErrorPtr MapAt(json::Object& root, const std::vector<std::string>& path, std::string_view what,
                       json::Object*& out) {
  json::Object* cur = &root;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // try_emplace inserts only when the key is missing, so existing maps are kept and extended.
    // Below a newly made map everything is new, so a failure can only occur before anything was
    // added.
    auto [it, added] = cur->try_emplace(path[i], json::Object{});
    if (!it->second.is_object()) {
      return errors::New(std::string(what) + ": \"" + joined(path, i + 1) +
                         "\" already holds a value, so it cannot also hold keys");
    }
    cur = &it->second.as_object();
  }
  out = cur;
  return nullptr;
}

errors::ErrorPtr SetAt(json::Object& root, const std::vector<std::string>& path, json::Value value,
                       std::string_view what) {
  if (path.empty()) return errors::New(std::string(what) + ": empty key");
  json::Object* parent = nullptr;
  std::vector<std::string> prefix(path.begin(), path.end() - 1);
  if (auto err = MapAt(root, prefix, what, parent)) return err;
  auto it = parent->find(path.back());
  // A map already here must not be overwritten, or the keys below it would be lost; a plain value
  // may be replaced.
  if (it != parent->end() && it->second.is_object()) {
    return errors::New(std::string(what) + ": \"" + joined(path, path.size()) +
                       "\" already holds keys, so it cannot also hold a value");
  }
  (*parent)[path.back()] = std::move(value);
  return nullptr;
}

}  // namespace vesk::config
