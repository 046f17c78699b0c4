#include "log/stack_text.h"

#include <fmt/format.h>

namespace vesk::log {

std::string ErrorStackRecord(const errors::Error& e) {
  std::string out;
  int n = 1;
  for (const errors::Error* cur = &e; cur; cur = cur->cause(), ++n) {
    out += fmt::format("{}. {}\n", n, cur->own_text());
    const errors::Stack* st = cur->stack();
    if (!st) break;
    int k = 1;
    for (const auto& frame : *st) {
      out += fmt::format("   {}).{}{}\n        {}:{}\n", k, k < 10 ? "  " : " ", frame.name(), frame.source_file(),
                         frame.source_line());
      ++k;
    }
  }
  return out;
}

std::string ErrorFullText(const errors::Error& e) {
  std::string text = e.text();
  if (e.stack()) text += "\n" + ErrorStackRecord(e);
  return text;
}

}  // namespace vesk::log
