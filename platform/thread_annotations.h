// Annotations for clang's thread-safety analysis (-Wthread-safety): which lock guards which member,
// and which functions must be called with it held. They expand to nothing for other compilers.
#pragma once

#if defined(__clang__)
#define VESK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VESK_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VESK_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VESK_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VESK_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VESK_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) VESK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) VESK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VESK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VESK_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) VESK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS VESK_THREAD_ANNOTATION(no_thread_safety_analysis)
