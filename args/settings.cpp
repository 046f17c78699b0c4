/*
 * Holds the process's command line, raw and parsed, in one shared object and answers setting
 * lookups from it. SetProcessArguments fills it; Setting asks the parsed options first and the
 * environment second, and SettingOn reduces the answer to a flag.
 */
#include "args/settings.h"

#include <cstdlib>
#include <mutex>

#include "args/parser.h"
#include "text/ascii.h"

namespace vesk::args {
namespace {

struct ProcessLine {
  std::mutex mu;
  std::vector<std::string> args;
  ParsedLine parsed;
};

ProcessLine& process_line() {
  static ProcessLine p;
  return p;
}

}  // namespace

void SetProcessArguments(std::vector<std::string> args) {
  auto& p = process_line();
  std::lock_guard lock(p.mu);
  // Parse reads args, so it must run before the move on the next line empties them.
  p.parsed = Parse(args);
  p.args = std::move(args);
}

const std::vector<std::string>& ProcessArguments() { return process_line().args; }

std::string EnvName(std::string_view dotted_name) {
  std::string s(dotted_name);
  for (char& c : s) {
    if (c == '.') c = '_';
    else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::optional<std::string> Setting(std::string_view dotted_name) { return Setting(dotted_name, EnvName(dotted_name)); }

std::optional<std::string> Setting(std::string_view dotted_name, const std::string& env_name) {
  {
    auto& p = process_line();
    std::lock_guard lock(p.mu);
    // An option given with an empty value is still present and hides the environment variable.
    if (auto v = p.parsed.get(dotted_name)) return v;
  }
  if (const char* env = std::getenv(env_name.c_str())) return std::string(env);
  return std::nullopt;
}

bool SettingOn(std::string_view dotted_name, bool when_absent) {
  auto v = Setting(dotted_name);
  // The default applies only when neither source has the name; a value that is present but empty
  // means off.
  if (!v) return when_absent;
  const std::string s = text::LowerAscii(*v);
  return !(s.empty() || s == "0" || s == "false");
}

}  // namespace vesk::args
