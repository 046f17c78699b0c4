#include "http/params/grammar.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "http/params/url.h"
#include "text/ascii.h"
#include "text/url.h"

namespace vesk::http {
namespace {

using json::Array;
using json::Object;
using json::Value;

// Splits a decoded name into its head and bracketed parts. A "[" opens a part only when none is open;
// reading stops after the first "]" that is not directly followed by "[".
std::vector<std::string> split_path(const std::string& name) {
  std::vector<std::string> keys;
  std::size_t open = 0;  // position of the open "["; 0 means none, since a name never starts with "["
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '[' && open == 0) {
      open = i;
    } else if (c == ']' && open > 0) {
      if (keys.empty()) keys.push_back(name.substr(0, open));
      keys.push_back(name.substr(open + 1, i - open - 1));
      open = 0;
      if (i + 1 < name.size() && name[i + 1] != '[') break;
    }
  }
  if (keys.empty()) keys.push_back(name);
  return keys;
}

// In the head, spaces and dots become "_", and so does a "[" that opened no complete pair; the text
// after such a "[" is kept unchanged.
std::string normalise_head(const std::string& head) {
  std::string out;
  out.reserve(head.size());
  for (std::size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (c == ' ' || c == '.' || c == '[') {
      out += '_';
      if (c == '[') {
        out.append(head, i + 1, std::string::npos);
        break;
      }
    } else {
      out += c;
    }
  }
  return out;
}

// Single and double quotes at either end of a key are dropped: a['b'] and a["b"] name "b".
std::string trim_quotes(std::string_view s) { return std::string(text::TrimChars(s, "'\"")); }

bool is_quote(char c) { return c == '\'' || c == '"'; }

// No "[", space or dot: nothing in the name makes a path or needs normalising. A plain loop, as a
// search for any of three bytes looks each byte up in the set with a call.
bool is_plain_name(std::string_view name) {
  for (char c : name) {
    if (c == '[' || c == ' ' || c == '.') return false;
  }
  return true;
}

// Nothing to decode and nothing to normalise: the raw name is the key as it stands (no escape, "+",
// "[", space or dot, and no quote at either end).
bool is_plain_raw_name(std::string_view raw) {
  return !text::HasFormEscape(raw) && is_plain_name(raw) && !is_quote(raw.front()) && !is_quote(raw.back());
}

// Sets `name` to the text `value`, the later pair winning: key and text made in the map's own entry,
// with no key or value made first to be moved there.
void put_plain(Object& out, std::string_view name, std::string_view value) {
  auto it = out.lower_bound(name);
  if (it != out.end() && it->first == name) {
    it->second = Value(std::string(value));
    return;
  }
  out.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(value));
}

errors::ErrorPtr kind_error(const char* expected, const std::string& name, const Value& found) {
  return errors::New(std::string("expected a ") + expected + " for " + QuoteForError(name) + ", but it holds a " +
                     json::kind_name(found.kind()));
}

// Places `value` at the path `keys` below `root`.
errors::ErrorPtr place(Object& root, const std::vector<std::string>& keys, std::string value) {
  Object* cur = &root;
  std::size_t i = 0;
  for (;;) {
    const std::string key = trim_quotes(keys[i]);
    const std::size_t remaining = keys.size() - i;
    if (remaining == 1) {
      (*cur)[key] = Value(std::move(value));
      return nullptr;
    }
    if (keys[i + 1].empty() && remaining == 2) {  // a[]: append to a list
      if (key.empty()) return nullptr;
      auto it = cur->find(key);
      if (it == cur->end()) {
        (*cur)[key] = Value(Array{Value(std::move(value))});
        return nullptr;
      }
      if (!it->second.is_array()) return kind_error("list", key, it->second);
      it->second.as_array().emplace_back(std::move(value));
      return nullptr;
    }
    if (keys[i + 1].empty() && !keys[i + 2].empty()) {  // a[][b]: a list of maps
      auto it = cur->try_emplace(key, Value(Array{})).first;
      if (!it->second.is_array()) return kind_error("list", key, it->second);
      Array& rows = it->second.as_array();
      const std::string member = trim_quotes(keys[i + 2]);
      // The value joins the last map unless that map already holds the name; then a new map starts.
      if (rows.empty() || !rows.back().is_object() || rows.back().find(member) != nullptr) {
        rows.emplace_back(Object{});
      }
      cur = &rows.back().as_object();
      i += 2;
      continue;
    }
    auto it = cur->try_emplace(key, Value(Object{})).first;  // a[b]: nested maps
    if (!it->second.is_object()) return kind_error("map", key, it->second);
    cur = &it->second.as_object();
    i += 1;
  }
}

}  // namespace

errors::ErrorPtr ParseParams(std::string_view s, json::Object& out) {
  out.clear();
  std::string name;
  std::string value;
  while (true) {
    const std::size_t amp = s.find('&');
    const std::string_view segment = s.substr(0, amp);
    const std::size_t eq = segment.find('=');
    if (eq != std::string_view::npos && eq > 0) {
      const std::string_view raw_name = segment.substr(0, eq);
      const std::string_view raw_value = segment.substr(eq + 1);
      // The usual pair, a plain name and a value without escapes, goes in as it came.
      if (is_plain_raw_name(raw_name) && !text::HasFormEscape(raw_value)) {
        put_plain(out, raw_name, raw_value);
        if (amp == std::string_view::npos) break;
        s.remove_prefix(amp + 1);
        continue;
      }
      if (auto err = UrlDecode(raw_name, name)) {
        out.clear();
        return errors::Wrap(err, "URL decoding failed for " + QuoteForError(raw_name));
      }
      // Only the text of a failure depends on whether the name fills the password.
      value.clear();
      if (text::AppendPercentDecoded(raw_value, value, /*plus_as_space=*/true) != text::kNoBrokenEscape) {
        const Quoting quoting = QuotingForName(name);
        errors::ErrorPtr err = UrlDecode(raw_value, value, quoting);
        out.clear();
        return errors::Wrap(err, "URL decoding failed for " + QuoteForError(raw_value, 256, quoting));
      }
      std::size_t lead = 0;
      while (lead < name.size() && name[lead] == ' ') ++lead;
      name.erase(0, lead);
      if (!name.empty() && is_plain_name(name)) {
        // A plain name: one key, a head with nothing to normalise, the value placed at the top.
        const bool quoted = is_quote(name.front()) || is_quote(name.back());
        out.insert_or_assign(quoted ? trim_quotes(name) : name, Value(std::move(value)));
      } else if (!name.empty() && name.front() != '[') {
        std::vector<std::string> keys = split_path(name);
        if (keys.size() > kMaxParamDepth) {
          out.clear();
          return errors::New("the name " + QuoteForError(name, 64) + " is nested deeper than " +
                             std::to_string(kMaxParamDepth) + " levels");
        }
        keys[0] = normalise_head(keys[0]);
        if (auto err = place(out, keys, std::move(value))) {
          out.clear();
          return err;
        }
      }
    }
    if (amp == std::string_view::npos) break;
    s.remove_prefix(amp + 1);
  }
  return nullptr;
}

}  // namespace vesk::http
