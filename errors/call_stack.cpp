#include "errors/call_stack.h"

#include "errors/keep_frame.h"
#include "errors/unwind_rules.h"

#include <cstdint>
#include <utility>

namespace vesk::errors {
namespace {

// Boost's collector for Windows (RtlCaptureStackBackTrace, whose first frame is its caller) counts its
// own frame among those to skip, where the other collectors leave theirs out: one more skip evens it.
#ifdef BOOST_WINDOWS
constexpr std::size_t kCollectorFrames = 1;
#else
constexpr std::size_t kCollectorFrames = 0;
#endif

}  // namespace

// Stack(k) made here records this function's own frame first; one more skip leaves it out.
VESK_NOINLINE Stack CaptureStackSlowly(std::size_t skip, std::size_t max_depth) {
  return Stack(skip + 1 + kCollectorFrames, max_depth);
}

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)

namespace {

// The registers a walk needs: where the frame returns to, its stack pointer and its frame pointer.
struct Registers {
  std::uintptr_t pc;
  std::uintptr_t sp;
  std::uintptr_t bp;
};

}  // namespace
}  // namespace vesk::errors

// Stores the caller's state just after this call returns: pc (the return address), sp and rbp.
extern "C" void vesk_errors_read_registers(vesk::errors::Registers* out);
asm(R"(
    .text
    .p2align 4
    .type vesk_errors_read_registers, @function
vesk_errors_read_registers:
    .cfi_startproc
    movq (%rsp), %rax
    movq %rax, 0(%rdi)
    leaq 8(%rsp), %rax
    movq %rax, 8(%rdi)
    movq %rbp, 16(%rdi)
    ret
    .cfi_endproc
    .size vesk_errors_read_registers, .-vesk_errors_read_registers
)");

namespace vesk::errors {
namespace {

// Rules already read, per thread: a two-way table by return address (the most recently used way first).
// A frame rule is looked up often (every capture passes the same frames) and reading it costs far more
// than keeping it; two ways keep two frames of one stack that fall on the same set from evicting each
// other on every capture.
struct CachedRule {
  std::uintptr_t pc = 0;
  FrameRule rule;
};
constexpr std::size_t kRuleSets = 512;
static_assert(kRuleSets == std::size_t{1} << 9, "the set index below takes 9 bits");
thread_local CachedRule t_rules[kRuleSets][2];

const FrameRule& cached_rule_for(std::uintptr_t pc) {
  CachedRule* set = t_rules[(pc * 0x9E3779B97F4A7C15ull) >> 55];  // the top 9 bits: 512 sets
  if (set[0].pc == pc) return set[0].rule;
  if (set[1].pc != pc) {
    set[1].rule = ReadFrameRule(pc);
    set[1].pc = pc;
  }
  std::swap(set[0], set[1]);
  return set[0].rule;
}

// Walks from `r` (the state in the frame that `r.pc` returns into), storing return addresses after
// skipping `skip`. Returns false when a frame needs the full unwinder.
[[gnu::no_sanitize("address", "thread")]] bool walk(Registers r, std::size_t skip, std::size_t max_depth,
                                                    boost::stacktrace::frame::native_frame_ptr_t* out,
                                                    std::size_t& count) {
  count = 0;
  std::uintptr_t pc = r.pc, sp = r.sp, bp = r.bp;
  bool first = true;  // the walk's own frame is unwound before anything is recorded
  while (true) {
    if (!first) {
      if (pc == 0) return true;  // the unwinder records nothing for an undefined return address
      if (skip > 0) {
        --skip;
      } else {
        out[count++] = reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(pc);
        if (count == max_depth) return true;
      }
    }
    const FrameRule& rule = cached_rule_for(pc);
    if (!rule.usable) return false;
    std::uintptr_t cfa = (rule.cfa_from_rbp ? bp : sp) + static_cast<std::intptr_t>(rule.cfa_offset);
    // Saved registers are aligned stack slots of frames further out, as the unwinder reads them.
    std::uintptr_t next_bp = rule.rbp_saved ? *reinterpret_cast<const std::uintptr_t*>(cfa + rule.rbp_offset) : bp;
    std::uintptr_t next_pc = rule.outermost ? 0 : *reinterpret_cast<const std::uintptr_t*>(cfa + rule.ra_offset);
    pc = next_pc;
    sp = cfa;
    bp = next_bp;
    first = false;
  }
}

}  // namespace

// One more skip leaves this frame out, whose return address CaptureFrames records first.
[[gnu::noinline]] Stack CaptureStack(std::size_t skip, std::size_t max_depth) {
  CallFrames frames;
  CaptureFrames(skip + 1, max_depth, frames);
  VESK_KEEP_FRAME();
  return frames.stack();
}

[[gnu::noinline]] void CaptureFrames(std::size_t skip, std::size_t max_depth, CallFrames& out) {
  using Native = boost::stacktrace::frame::native_frame_ptr_t;
  constexpr std::size_t kBuffer = 256;
  if (max_depth > 0 && max_depth <= kBuffer) {
    Native frames[kBuffer];
    Registers r;
    vesk_errors_read_registers(&r);
    std::size_t count = 0;
    if (walk(r, skip, max_depth, frames, count)) {
      out.Assign(frames, count);
      return;
    }
  }
  // Made here (not by a call that could become a jump), so that this frame is the one skipped.
  out.Assign(Stack(skip + 1, max_depth));
  VESK_KEEP_FRAME();
}

#else

VESK_NOINLINE Stack CaptureStack(std::size_t skip, std::size_t max_depth) {
  return Stack(skip + 1 + kCollectorFrames, max_depth);
}

VESK_NOINLINE void CaptureFrames(std::size_t skip, std::size_t max_depth, CallFrames& out) {
  out.Assign(Stack(skip + 1 + kCollectorFrames, max_depth));
  VESK_KEEP_FRAME();
}

#endif

}  // namespace vesk::errors
