// One log entry and its text: what a logging call captured, and the layout every destination uses.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ctx/context.h"
#include "log/clock.h"
#include "log/level.h"
#include "log/settings.h"
#include "log/stack_listing.h"

namespace vesk::log {

// Per-call choices beyond the level.
struct EntryOptions {
  bool header = true;   // false: no time, level tag, prefix or caller
  bool stack = true;    // false: no "Stack:" listing even at error level and above
  bool trace = true;    // false: the context's trace id is not shown
  int extra_skip = 0;   // further innermost frames to leave out of the caller and the listing
  bool posted = false;  // the console gets it through ConsoleSink::Post: written soon, in its turn
};

// What a logging call captured; the context is copied, so the entry can be written later.
struct Entry {
  TimePoint time;
  Level level = Level::Print;
  std::optional<TraceId> trace;  // the context's, written as 32 hex digits at layout
  std::string ctx_values;        // the ctxKeys values joined by ", ", or empty
  std::string content;           // the values joined
  EntryOptions options;
  std::shared_ptr<const Stack> stack;  // only when a caller or a listing is wanted
};

// The parts that come from the call stack, resolved once per entry and shared by its destinations.
struct StackParts {
  std::string caller_function;  // flag 64
  std::string caller_file;      // flags 2/4, already shortened for 4
  std::size_t caller_line = 0;
  std::string listing;
};

// Joins values with single spaces; after a value that ends in a line feed no space is added and a
// leading line feed of the next value is dropped.
std::string JoinValues(const std::vector<std::string>& values);

// The ctxKeys values present in the context, joined by ", ".
std::string ContextValues(const Context* ctx, const std::vector<std::string>& keys);

// Whether the entry needs the call stack: a caller element or a listing.
bool WantsCaller(const Settings& s, const EntryOptions& o);
bool WantsListing(const Settings& s, Level level, const EntryOptions& o);

// Resolves the caller and the listing of an entry's stack.
StackParts ResolveStackParts(const Settings& s, const Entry& e, StackMode mode);

// The entry's text for one destination, ending with a line feed.
std::string LayoutEntry(const Settings& s, const Entry& e, const StackParts& parts, bool colour);

// Room for an entry's fixed elements besides its context values and prefix: the time, the level tag and
// the trace id in braces (34 bytes).
inline constexpr std::size_t kEntryHeadRoom = 96 + 34;

// The same layout in three pieces, for a text whose content is appended in place (Logger::WriteComposed):
// the elements before the content; the space before it (only when something precedes it), given as
// the position from which the content counts; and after the content, the listing and the line feed.
void AppendEntryHead(std::string& out, const Settings& s, const Entry& e, const StackParts& parts, bool colour);
std::size_t StartEntryContent(std::string& out);
void AppendEntryTail(std::string& out, std::size_t content_from, const StackParts& parts);

// Whether the entry's text is the same for every destination: no level tag, the only element that
// takes colour.
bool ColourFreeLayout(const Settings& s, Level level, const EntryOptions& o);

// The level tag element ("[INFO]", coloured when asked), or "" when there is none.
std::string TagElement(const Settings& s, Level level, bool colour);

}  // namespace vesk::log
