// Whether call-stack frames get names and source lines here. They do on Linux (libbacktrace) and in a
// Windows build with PDB files; a MinGW-w64 build under Wine has only DWARF debug information, which
// the Windows debugger engine does not read, so tests of named listings skip there.
#pragma once

#include "errors/call_stack.h"
#include "errors/keep_frame.h"

namespace vesk::testing {

inline constexpr const char* kUnnamedFrames = "call-stack frames have no names here";

VESK_NOINLINE inline bool StackFramesAreNamed() {
  errors::Stack stack = errors::CaptureStack(0, 1);
  VESK_KEEP_FRAME();
  return !stack.empty() && !stack[0].name().empty();
}

}  // namespace vesk::testing
