/*
 * Turns a captured entry into its text in two steps: ResolveStackParts resolves the call stack
 * once, then the layout functions append the head, the content and the tail to one string.
 * LayoutEntry runs them in that order. Code that composes content in place must keep the same
 * order, because the tail compares the string's length with the position StartEntryContent gave.
 */
#include "log/entry.h"

#include <array>

#include <fmt/format.h>

#include "log/time_layout.h"

namespace vesk::log {
namespace {

std::string_view base_name(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string JoinValues(const std::vector<std::string>& values) {
  std::string out;
  bool first = true;
  for (const std::string& v : values) {
    std::string_view value = v;
    // A flag rather than a test for empty output: an empty first value still gets its space, so
    // {"", "a"} gives " a".
    if (first) {
      first = false;
    } else if (!out.empty() && out.back() == '\n') {
      // Only one line feed goes: {"a\n", "\nb"} gives "a\nb", with no blank line between them.
      if (!value.empty() && value.front() == '\n') value.remove_prefix(1);
    } else {
      out += ' ';
    }
    out += value;
  }
  return out;
}

std::string ContextValues(const Context* ctx, const std::vector<std::string>& keys) {
  if (!ctx || keys.empty()) return {};
  std::string out;
  for (const std::string& key : keys) {
    auto it = ctx->values().find(key);
    if (it == ctx->values().end()) continue;
    if (!out.empty()) out += ", ";
    out += it->second;
  }
  return out;
}

bool WantsCaller(const Settings& s, const EntryOptions& o) {
  return s.header && o.header && (s.flags & (flag::kFileLong | flag::kFileShort | flag::kCallerFunction));
}

bool WantsListing(const Settings& s, Level level, const EntryOptions& o) {
  return s.st_status == 1 && o.stack && LevelHasListing(level);
}

StackParts ResolveStackParts(const Settings& s, const Entry& e, StackMode mode) {
  StackParts parts;
  if (!e.stack) return parts;
  // Both skips are added, and the caller and the listing then work from the same resolved frames.
  std::vector<ResolvedFrame> frames = CallFrames(*e.stack, s.st_skip + e.options.extra_skip);
  if (WantsCaller(s, e.options)) {
    if (const ResolvedFrame* caller = FindCaller(frames)) {
      if (s.flags & flag::kCallerFunction) parts.caller_function = caller->function;
      // The short form wins when both file flags are set.
      if (s.flags & flag::kFileShort) parts.caller_file = base_name(caller->file);
      else if (s.flags & flag::kFileLong) parts.caller_file = caller->file;
      parts.caller_line = caller->line;
    }
  }
  if (WantsListing(s, e.level, e.options)) {
    parts.listing = CallListing(frames, ListingOptions{.mode = mode, .filter = s.st_filter});
  }
  return parts;
}

std::string TagElement(const Settings& s, Level level, bool colour) {
  std::string_view tag = LevelTag(level);
  if (tag.empty()) return {};
  // A configured prefix replaces the tag but cannot give one to a level that has none; a prefix of
  // empty text removes the element.
  if (auto it = s.level_prefixes.find(static_cast<int>(level)); it != s.level_prefixes.end()) tag = it->second;
  if (tag.empty()) return {};
  if (!colour) return fmt::format("[{}]", tag);
  return fmt::format("\x1b[{}m[{}]\x1b[0m", LevelColour(level), tag);
}

namespace {

void append_trace_hex(std::string& out, const TraceId& t) {
  const std::array<char, 32> digits = t.hex_digits();
  out.append(digits.data(), digits.size());
}

}  // namespace

void AppendEntryHead(std::string& out, const Settings& s, const Entry& e, const StackParts& parts, bool colour) {
  auto add = [&](std::string_view element) {
    // Empty elements add nothing, not even a separator, so a missing tag or prefix causes no
    // double space.
    if (element.empty()) return;
    if (!out.empty()) out += ' ';
    out += element;
  };
  auto open_brace = [&] {
    if (!out.empty()) out += ' ';
    out += '{';
  };
  bool header = s.header && e.options.header;
  if (header) {
    // The time is the first element: written in place when it has the flags' layout.
    if (s.time_format.empty()) AppendFlagsTimeAt(out, s.flags, e.time);
    else add(FormatDatePattern(s.time_format, ToLocalTime(e.time)));
    if (s.level_print) add(TagElement(s, e.level, colour));
  }
  if (e.options.trace && e.trace) {
    open_brace();
    append_trace_hex(out, *e.trace);
    out += '}';
  }
  if (!e.ctx_values.empty()) {
    open_brace();
    out += e.ctx_values;
    out += '}';
  }
  if (header) {
    add(s.prefix);
    if (!parts.caller_function.empty()) add("[" + parts.caller_function + "]");
    if (!parts.caller_file.empty()) add(fmt::format("{}:{}:", parts.caller_file, parts.caller_line));
  }
}

std::size_t StartEntryContent(std::string& out) {
  if (!out.empty()) out += ' ';
  return out.size();
}

// With a 20-byte head StartEntryContent returns 21; a length still at 21 here means no content
// came, so the space is removed. A position of 0 means nothing preceded the content and no space
// was added.
void AppendEntryTail(std::string& out, std::size_t content_from, const StackParts& parts) {
  // Empty content is no element: the space made for it goes again.
  if (out.size() == content_from && content_from > 0) out.pop_back();
  if (!parts.listing.empty()) {
    out += "\nStack:\n";
    out += parts.listing;
  }
  out += '\n';
}

std::string LayoutEntry(const Settings& s, const Entry& e, const StackParts& parts, bool colour) {
  std::string out;
  out.reserve(kEntryHeadRoom + e.ctx_values.size() + s.prefix.size() + e.content.size() + parts.listing.size());
  AppendEntryHead(out, s, e, parts, colour);
  if (e.content.empty()) {
    // A position one past the end can never equal the length, so the last byte of the head is
    // kept.
    AppendEntryTail(out, out.size() + 1, parts);  // nothing to take back
    return out;
  }
  const std::size_t from = StartEntryContent(out);
  out += e.content;
  AppendEntryTail(out, from, parts);
  return out;
}

bool ColourFreeLayout(const Settings& s, Level level, const EntryOptions& o) {
  // Colour does not decide whether a tag exists, so the plain form answers for both.
  return !(s.header && o.header && s.level_print) || TagElement(s, level, false).empty();
}

}  // namespace vesk::log
