/*
 * Turns a logger node of the configuration into fields of Settings by means of one table that
 * pairs each key with a function converting and storing its value. ApplySettingsMap matches the
 * node's keys against the table's names and runs the functions in table order, stopping at the
 * first error. The small converters above the table refuse values by returning false, and the
 * table's functions turn that into an error naming the key. The table and its name list are built
 * once, on first use, and shared by all callers.
 */
#include "log/settings.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>
#include <system_error>

#include <fmt/format.h>

#include "args/settings.h"
#include "json/forms.h"
#include "platform/path_text.h"

namespace vesk::log {
namespace {

using json::Value;

// Strings are quoted so that the message shows whether the node held the text "5" or the number 5.
std::string describe(const Value& v) { return v.is_string() ? "\"" + v.as_string() + "\"" : v.to_text(); }

errors::ErrorPtr conversion_error(std::string_view key, const Value& v, std::string_view type) {
  return errors::New(fmt::format("invalid value {} for logger setting \"{}\": expected {}", describe(v), key, type));
}

// Scalars as text; lists and maps are refused.
bool to_text(const Value& v, std::string& out) {
  switch (v.kind()) {
    // Null counts as the empty text, so a null in the node clears a text setting instead of
    // failing.
    case Value::Kind::Null: out.clear(); return true;
    case Value::Kind::Bool:
    case Value::Kind::Number:
    case Value::Kind::String: out = v.to_text(); return true;
    default: return false;
  }
}

// A decimal number (optional sign, optional fraction that is cut off) as a whole number.
bool parse_whole(std::string_view s, std::int64_t& out) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  s = s.substr(b, e - b);
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  std::int64_t n = 0;
  bool digits = false, fraction = false;
  for (char c : s) {
    // Only the first dot is accepted. Later digits are still checked but not counted, so "-12.9"
    // gives -12, while "1.2.3" and "1e3" are refused.
    if (c == '.' && !fraction) {
      fraction = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (fraction) continue;
    // Tested before the multiplication, so that n * 10 + 9 still fits; signed overflow would be
    // undefined behaviour. Negating the result afterwards fits as well.
    if (n > (INT64_MAX - 9) / 10) return false;
    n = n * 10 + (c - '0');
    digits = true;
  }
  if (!digits && !fraction) return false;
  out = neg ? -n : n;
  return true;
}

bool to_whole(const Value& v, std::int64_t& out) {
  if (v.is_null()) {
    out = 0;
    return true;
  }
  // Numbers are read from their text and not through a double, which would round large whole
  // numbers such as 9007199254740993.
  if (v.is_number()) return parse_whole(v.number_text(), out);
  if (v.is_string()) return parse_whole(v.as_string(), out);
  return false;
}

bool to_int(const Value& v, int& out) {
  std::int64_t n = 0;
  // A number outside the 32-bit range is refused instead of being cut down: 4294967297 would
  // otherwise become 1.
  if (!to_whole(v, n) || n < INT32_MIN || n > INT32_MAX) return false;
  out = static_cast<int>(n);
  return true;
}

// One setting of the logger node: its key and how a value of it is applied.
struct SettingKey {
  std::string_view key;
  // Returns null on success. The key is handed in so that errors can name it.
  std::function<errors::ErrorPtr(Settings&, std::string_view key, const Value&)> apply;
};

// Wraps a setter that takes text and may itself refuse it. The setter is captured by value because
// the returned function outlives this call.
template <class F>
SettingKey text_key(std::string_view key, F set) {
  return {key, [set](Settings& s, std::string_view k, const Value& v) -> errors::ErrorPtr {
            std::string text;
            if (!to_text(v, text)) return conversion_error(k, v, "a text");
            return set(s, std::move(text));
          }};
}

SettingKey bool_key(std::string_view key, bool Settings::*member) {
  return {key, [member](Settings& s, std::string_view, const Value& v) -> errors::ErrorPtr {
            // The conversion reports no failure here, so a bool setting never produces an error.
            s.*member = json::ToBool(v);
            return nullptr;
          }};
}

SettingKey int_key(std::string_view key, int Settings::*member) {
  return {key, [member](Settings& s, std::string_view k, const Value& v) -> errors::ErrorPtr {
            int n = 0;
            if (!to_int(v, n)) return conversion_error(k, v, "a whole number");
            s.*member = n;
            return nullptr;
          }};
}

SettingKey duration_key(std::string_view key, std::int64_t Settings::*member) {
  return {key, [member](Settings& s, std::string_view, const Value& v) -> errors::ErrorPtr {
            s.*member = json::ToDurationNs(v);
            return nullptr;
          }};
}

const std::vector<SettingKey>& setting_keys() {
  // Order matters, as settings are applied in it: when a node holds both "stdout" and
  // "StdoutPrint", the later row writes the shared field last and wins. The table is never
  // deleted, so it stays usable while other static objects are destroyed.
  static const auto* keys = new std::vector<SettingKey>{
      text_key("path", [](Settings& s, std::string t) { return ApplyPath(s, t); }),
      text_key("file",
               [](Settings& s, std::string t) -> errors::ErrorPtr {
                 s.file = std::move(t);
                 return nullptr;
               }),
      text_key("level",
               [](Settings& s, std::string t) -> errors::ErrorPtr {
                 int set = LevelSetFromName(t);
                 // A negative set marks an unknown level name; s.level then keeps its value.
                 if (set < 0) return errors::New("invalid level string: " + t);
                 s.level = set;
                 return nullptr;
               }),
      bool_key("stdout", &Settings::stdout_print),
      bool_key("StdoutPrint", &Settings::stdout_print),
      bool_key("header", &Settings::header),
      bool_key("HeaderPrint", &Settings::header),
      bool_key("levelPrint", &Settings::level_print),
      text_key("timeFormat",
               [](Settings& s, std::string t) -> errors::ErrorPtr {
                 s.time_format = std::move(t);
                 return nullptr;
               }),
      int_key("flags", &Settings::flags),
      text_key("prefix",
               [](Settings& s, std::string t) -> errors::ErrorPtr {
                 s.prefix = std::move(t);
                 return nullptr;
               }),
      int_key("stStatus", &Settings::st_status),
      int_key("stSkip", &Settings::st_skip),
      text_key("stFilter",
               [](Settings& s, std::string t) -> errors::ErrorPtr {
                 s.st_filter = std::move(t);
                 return nullptr;
               }),
      {"ctxKeys",
       [](Settings& s, std::string_view k, const Value& v) -> errors::ErrorPtr {
         // Collected aside and stored only when each item has converted, so a bad item leaves the
         // old list in place. A null value gives an empty list and thereby clears the setting.
         std::vector<std::string> ctx_keys;
         if (v.is_array()) {
           for (const Value& item : v.as_array()) {
             std::string text;
             if (!to_text(item, text)) return conversion_error(k, v, "a list of texts");
             ctx_keys.push_back(std::move(text));
           }
         } else if (!v.is_null()) {
           // A single scalar is taken as a list of one, so "ctxKeys" may hold one name without
           // brackets.
           std::string text;
           if (!to_text(v, text)) return conversion_error(k, v, "a list of texts");
           ctx_keys.push_back(std::move(text));
         }
         s.ctx_keys = std::move(ctx_keys);
         return nullptr;
       }},
      {"levelPrefixes",
       [](Settings& s, std::string_view k, const Value& v) -> errors::ErrorPtr {
         // Unlike null for "ctxKeys", null here keeps the prefixes already set.
         if (v.is_null()) return nullptr;
         if (!v.is_object()) return conversion_error(k, v, "a map from level bit value to text");
         std::map<int, std::string> prefixes;
         // Object keys are text, so the level bit is parsed from it: the key "16" sets the tag
         // stored under 16. The finished map replaces the old one as a whole; it is not merged
         // into it.
         for (const auto& [bit_text, tag] : v.as_object()) {
           std::int64_t bit = 0;
           std::string text;
           if (!parse_whole(bit_text, bit) || !to_text(tag, text)) {
             return conversion_error(k, v, "a map from level bit value to text");
           }
           prefixes[static_cast<int>(bit)] = std::move(text);
         }
         s.level_prefixes = std::move(prefixes);
         return nullptr;
       }},
      {"rotateSize",
       [](Settings& s, std::string_view k, const Value& v) -> errors::ErrorPtr {
         std::int64_t size = json::ToSize(v);
         // -1 is the conversion's mark for a size it cannot read.
         if (size == -1) return errors::New("invalid rotate size: " + v.to_text());
         s.rotate_size = size;
         return nullptr;
       }},
      duration_key("rotateExpire", &Settings::rotate_expire_ns),
      int_key("rotateBackupLimit", &Settings::rotate_backup_limit),
      duration_key("rotateBackupExpire", &Settings::rotate_backup_expire_ns),
      int_key("rotateBackupCompress", &Settings::rotate_backup_compress),
      duration_key("rotateCheckInterval", &Settings::rotate_check_interval_ns),
      bool_key("stdoutColorDisabled", &Settings::stdout_color_disabled),
      bool_key("writerColorEnable", &Settings::writer_color_enable),
  };
  return *keys;
}

const std::vector<std::string_view>& setting_names() {
  // Derived from the table so that both have the same order: ApplySettingsMap pairs the match at
  // index i with the table row at index i.
  static const auto* names = [] {
    auto* out = new std::vector<std::string_view>();
    for (const SettingKey& setting : setting_keys()) out->push_back(setting.key);
    return out;
  }();
  return *names;
}

}  // namespace

const std::vector<std::string_view>& SettingNames() { return setting_names(); }

Settings DefaultSettings() {
  Settings s;
  // Clears only the debug bit; the other level bits of the defaults stay set.
  if (!args::SettingOn(kLoggerDebugSetting, true)) s.level &= ~static_cast<int>(Level::Debug);
  return s;
}

errors::ErrorPtr ApplyPath(Settings& s, std::string_view path) {
  std::string dir(path);
  // One trailing backslash is dropped, so "logs\" becomes "logs". The empty test follows because a
  // lone backslash ends up empty too.
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  if (dir.empty()) return errors::New("logging path is empty");
  std::error_code ec;
  std::filesystem::path p = platform::PathFromText(dir);
  if (!std::filesystem::is_directory(p, ec)) {
    ec.clear();
    std::filesystem::create_directories(p, ec);
    if (ec || !std::filesystem::is_directory(p)) {
      std::error_code cwd_ec;
      // The working directory goes into the message because a relative path is resolved against
      // it.
      std::string cwd = platform::PathText(std::filesystem::current_path(cwd_ec));
      return errors::New(fmt::format("Mkdir \"{}\" failed in PWD \"{}\"", dir, cwd));
    }
  }
  // Stored only once the directory is known to exist, so a refused path leaves the previous one in
  // force.
  s.path = std::move(dir);
  return nullptr;
}

errors::ErrorPtr ApplySettingsMap(Settings& s, const json::Object& node) {
  if (node.empty()) return errors::New("configuration cannot be empty");
  // Setting by setting: the exact key, else a loosely matching key that no earlier setting has taken.
  const std::vector<const json::Entry*> entries = json::MatchKeys(node, setting_names(), json::ExactKeys::InTurn);
  const std::vector<SettingKey>& settings = setting_keys();
  for (std::size_t i = 0; i < settings.size(); ++i) {
    // A setting without a matching key keeps its current value, so a node needs to hold only what
    // it changes.
    if (!entries[i]) continue;
    // The first error ends the loop. Settings from earlier rows stay applied to s, and later ones
    // are not looked at.
    if (auto err = settings[i].apply(s, settings[i].key, entries[i]->second)) return err;
  }
  return nullptr;
}

}  // namespace vesk::log
