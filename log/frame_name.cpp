#include "log/frame_name.h"

namespace vesk::log {
namespace {

bool strip_suffix(std::string_view& s, std::string_view suffix) {
  if (s.size() < suffix.size() || s.substr(s.size() - suffix.size()) != suffix) return false;
  s.remove_suffix(suffix.size());
  return true;
}

}  // namespace

std::string OwnFunctionName(std::string_view name) {
  std::string_view s = name;
  // clang: the coroutine's own signature, then the part's name.
  for (std::string_view part : {" (.resume)", " (.destroy)", " (.cleanup)"}) {
    if (strip_suffix(s, part)) return std::string(s);
  }
  // GCC: the part takes a pointer to the frame, whose type is named inside the coroutine itself:
  // "f(f(args)::_Z<mangled f>.Frame*) [clone .actor]".
  if (!strip_suffix(s, " [clone .actor]") && !strip_suffix(s, " [clone .destroy]")) return std::string(name);
  strip_suffix(s, " const");  // a lambda's call operator; its own name below says so again
  if (!strip_suffix(s, ".Frame*)")) return std::string(name);
  std::size_t mangled = s.rfind("::_Z");
  if (mangled == std::string_view::npos) return std::string(name);
  s = s.substr(0, mangled);  // "f(f(args)"
  // The coroutine's own name begins after the '(' that opens the part's parameter list: the '(' outside
  // braces and angle brackets whose rest starts with the same function name again.
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<' || c == '{' || c == '[') ++depth;
    else if (c == '>' || c == '}' || c == ']') --depth;
    else if (c == '(' && depth == 0) {
      if (s.substr(i, 21) == "(anonymous namespace)") {
        i += 20;
        continue;
      }
      std::string_view own = s.substr(i + 1);
      std::string_view head = s.substr(0, i);
      if (!head.empty() && own.substr(0, head.size()) == head) return std::string(own);
    }
  }
  return std::string(name);
}

}  // namespace vesk::log
