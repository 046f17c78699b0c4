// How a frame leads to its caller's frame on x86-64, read from the unwind tables the unwinder uses.
#pragma once

#include <cstdint>

namespace vesk::errors {

// How to reach the caller's frame from a return address in this frame. `usable` is false when the
// frame's unwind information says more than these fields can hold.
struct FrameRule {
  bool usable = false;
  bool outermost = false;     // the return address is undefined: the stack ends here
  bool cfa_from_rbp = false;  // the frame address is rbp + cfa_offset, else rsp + cfa_offset
  bool rbp_saved = false;     // rbp is restored from frame address + rbp_offset
  std::int32_t cfa_offset = 0;
  std::int32_t ra_offset = 0;
  std::int32_t rbp_offset = 0;
};

// The rule for the frame that `pc` (a return address) returns into: the row of its unwind program that
// applies at the call, evaluated as the unwinder evaluates it. Not usable for signal frames, unwind
// expressions, registers saved in other registers, or code without an unwind-table entry.
FrameRule ReadFrameRule(std::uintptr_t pc);

}  // namespace vesk::errors
