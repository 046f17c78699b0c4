// Keeping a function's own frame on the stack, on every compiler: call-stack skip counts assume that
// the function is not inlined and that its last call is not turned into a jump.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define VESK_NOINLINE __declspec(noinline)
// No code moves across this point, so a call just before it stays a call.
#define VESK_KEEP_FRAME() _ReadWriteBarrier()
#else
#define VESK_NOINLINE [[gnu::noinline]]
#define VESK_KEEP_FRAME() asm volatile("" ::: "memory")
#endif
