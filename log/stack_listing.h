// Call-stack listings: which frames belong to which component, which of them a listing shows, and
// the numbered text. Frames are captured as bare addresses (cheap) and resolved to function, file and
// line only when an entry is written; resolved frames are cached by address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/stacktrace/stacktrace.hpp>

namespace vesk::log {

using Stack = boost::stacktrace::stacktrace;

// The most frames a logging call examines.
inline constexpr std::size_t kMaxFrames = 1000;

// Process-wide `vesk.stack.mode`: "detail" keeps the frames of our own web-layer components; anything
// else (the default "brief") hides them.
enum class StackMode { Brief, Detail };
inline constexpr std::string_view kStackModeSetting = "vesk.stack.mode";
StackMode CurrentStackMode();

enum class Component {
  Own,      // the program's own code (and its tests)
  Logging,  // log/ and the stack capture itself
  Http,     // http/
  Config,   // config/
  Cli,      // cli/
  Runtime,  // the C++ standard library, the C library, start-up code, frames without any information
  Library,  // other third-party code (Boost, OpenSSL, ...)
};

// Classifies a frame by its source file (relative to `source_root`, the directory the program was
// built from) or, without a file, by its function name.
Component ClassifyFrame(std::string_view file, std::string_view function, std::string_view source_root);

// The directory the program was built from, with a trailing '/'.
std::string_view SourceRoot();

struct ResolvedFrame {
  std::uintptr_t address = 0;
  std::string function;
  std::string file;
  std::size_t line = 0;
  Component component = Component::Runtime;
};

// Resolves one captured frame (a return address) to the call site it belongs to.
ResolvedFrame Resolve(const boost::stacktrace::frame& f);
std::vector<ResolvedFrame> ResolveAll(const Stack& stack);
// The same frames as the resolve cache holds them, without copies (at most kMaxFrames).
using SharedFrame = std::shared_ptr<const ResolvedFrame>;
std::vector<SharedFrame> ResolveShared(const Stack& stack);
// Builds the symbolizer's debug-information state in the background, so the first error entry is fast.
void WarmUpSymbolizer();

struct ListingOptions {
  StackMode mode = StackMode::Brief;
  std::string filter;  // frames whose file path contains this are left out (empty: none)
};

// Whether a listing shows the frame: never for logging and runtime frames, nor for frames matching the
// filter; in brief mode also not for the web-layer components and third-party libraries.
bool ShownInListing(const ResolvedFrame& f, const ListingOptions& opts);

// One block per frame, numbered from 1: "1.  function\n    file:line\n" (one space after the dot from
// number 10 on). Frames are taken as given; filter them with ShownInListing first.
std::string FormatListing(const std::vector<ResolvedFrame>& frames);

// A logging call's frames: drops the innermost frames of the logging machinery, then `skip` more.
std::vector<ResolvedFrame> CallFrames(const Stack& stack, int skip);

// The caller of a logging call among CallFrames: the first frame outside the logging, HTTP server and
// configuration components (and the runtime). nullptr when there is none.
const ResolvedFrame* FindCaller(const std::vector<ResolvedFrame>& frames);

// The listing of CallFrames after ShownInListing.
std::string CallListing(const std::vector<ResolvedFrame>& frames, const ListingOptions& opts);

}  // namespace vesk::log
