#include "log/stack_text.h"

#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace vesk::log {

std::string ErrorStackRecord(const errors::Error& e) { return ErrorStackRecord(e, CurrentStackMode()); }

std::string ErrorStackRecord(const errors::Error& e, StackMode mode) {
  if (!e.stack()) return {};
  // The chain up to and including the first error without a stack.
  std::vector<const errors::Error*> chain;
  for (const errors::Error* cur = &e; cur; cur = cur->cause()) {
    chain.push_back(cur);
    if (!cur->stack()) break;
  }
  // Addresses listed by errors further in: an outer error shows only what is its own.
  std::vector<std::unordered_set<std::uintptr_t>> inner_addresses(chain.size());
  std::unordered_set<std::uintptr_t> seen;
  for (std::size_t i = chain.size(); i-- > 0;) {
    inner_addresses[i] = seen;
    if (const errors::Stack* st = chain[i]->stack()) {
      for (const auto& f : *st) seen.insert(reinterpret_cast<std::uintptr_t>(f.address()));
    }
  }
  ListingOptions opts{.mode = mode};
  std::string out;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    out += fmt::format("{}. {}\n", i + 1, chain[i]->own_text());
    const errors::Stack* st = chain[i]->stack();
    if (!st) break;
    int k = 0;
    for (const ResolvedFrame& f : ResolveAll(*st)) {
      if (inner_addresses[i].count(f.address) || !ShownInListing(f, opts)) continue;
      ++k;
      out += fmt::format("   {}).{}{}\n        {}:{}\n", k, k < 10 ? "  " : " ", f.function.empty() ? "??" : f.function,
                         f.file.empty() ? "??" : f.file, f.line);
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
