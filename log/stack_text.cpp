#include "log/stack_text.h"

#include <unordered_set>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "log/digits.h"
#include "log/listing_memo.h"

namespace vesk::log {
std::string ErrorStackRecord(const errors::Error& e) { return ErrorStackRecord(e, CurrentStackMode()); }

std::string ErrorStackRecord(const errors::Error& e, StackMode mode) {
  std::string out;
  AppendErrorStackRecord(out, e, mode);
  return out;
}

void AppendErrorStackRecord(std::string& out, const errors::Error& e, StackMode mode) {
  if (!e.has_stack()) return;
  // The chain up to and including the first error without a stack; nearly always one or two errors.
  boost::container::small_vector<const errors::Error*, 4> chain;
  std::size_t stacks = 0;
  for (const errors::Error* cur = &e; cur; cur = cur->cause()) {
    chain.push_back(cur);
    if (!cur->has_stack()) break;
    ++stacks;
  }
  // Addresses listed by errors further in: an outer error shows only what is its own. Only a chain with
  // more than one stack has any.
  std::vector<std::unordered_set<std::uintptr_t>> inner_addresses(stacks > 1 ? chain.size() : 0);
  if (stacks > 1) {
    std::unordered_set<std::uintptr_t> seen;
    for (std::size_t i = chain.size(); i-- > 0;) {
      inner_addresses[i] = seen;
      for (const void* address : chain[i]->stack_addresses()) seen.insert(reinterpret_cast<std::uintptr_t>(address));
    }
  }
  ListingOptions opts{.mode = mode};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    AppendDecimal(out, i + 1);
    out += ". ";
    out += chain[i]->own_log_text();
    out += '\n';
    if (!chain[i]->has_stack()) break;
    // A chain with one stack lists all of its shown frames; those lines are the same every time, and
    // the kept ones need only the return addresses.
    const errors::FrameAddresses addresses = chain[i]->stack_addresses();
    const bool memo = inner_addresses.empty() && addresses.size() <= kMaxFrames;
    if (memo && AppendKeptListing(addresses, mode, out)) continue;
    const std::size_t lines_from = out.size();
    std::size_t k = 0;
    for (const SharedFrame& f : ResolveShared(*chain[i]->stack())) {
      if ((!inner_addresses.empty() && inner_addresses[i].count(f->address)) || !ShownInListing(*f, opts)) continue;
      ++k;
      out += "   ";
      AppendDecimal(out, k);
      out += k < 10 ? ").  " : "). ";
      out += f->function.empty() ? std::string_view("??") : std::string_view(f->function);
      out += "\n        ";
      out += f->file.empty() ? std::string_view("??") : std::string_view(f->file);
      out += ':';
      AppendDecimal(out, f->line);
      out += '\n';
    }
    if (memo) KeepListing(addresses, mode, std::string_view(out).substr(lines_from));
  }
}

std::string ErrorFullText(const errors::Error& e) {
  std::string text = e.log_text();
  if (e.has_stack()) {
    text += '\n';
    AppendErrorStackRecord(text, e, CurrentStackMode());
  }
  return text;
}

}  // namespace vesk::log
