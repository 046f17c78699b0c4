// Capturing the calling thread's stack as return addresses, for errors that record where they were made.
#pragma once

#include <cstddef>

#include <boost/stacktrace/stacktrace.hpp>

#include "errors/call_frames.h"

namespace vesk::errors {

using Stack = boost::stacktrace::stacktrace;

// The same frames that `Stack(skip, max_depth)` records when constructed in the caller, innermost first:
// the first is the return address into the caller itself, and `skip` of them are left out.
//
// On x86-64 Linux the walk reads the unwind tables itself and keeps, per return address and thread, the
// rule that leads to the caller's frame (where its frame starts, where its return address and frame
// pointer are saved), so a stack seen before costs a few loads per frame instead of a full pass through
// the unwinder. Anything the rules cannot express (signal frames, unwind expressions, code without unwind
// tables) makes it capture through Boost.Stacktrace instead.
// (libunwind's cached walk would do the same job, but its library also defines the _Unwind_* entry
// points and would take C++ exception unwinding over from the compiler's runtime.)
Stack CaptureStack(std::size_t skip, std::size_t max_depth);

// The same frames as CaptureStack, recorded into `out` (inline for the usual depths).
void CaptureFrames(std::size_t skip, std::size_t max_depth, CallFrames& out);

// The Boost.Stacktrace capture alone, with the same meaning (for comparison in tests).
Stack CaptureStackSlowly(std::size_t skip, std::size_t max_depth);

}  // namespace vesk::errors
