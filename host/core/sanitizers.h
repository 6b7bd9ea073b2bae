// Which sanitizer this build runs under, as 0 or 1, for gcc and clang alike:
// code that takes memory or binds symbols its own way steps aside for them.
#pragma once

#if defined(__has_feature)
#define DURVO_HAS_FEATURE(f) __has_feature(f)
#else
#define DURVO_HAS_FEATURE(f) 0
#endif

#if defined(__SANITIZE_ADDRESS__) || DURVO_HAS_FEATURE(address_sanitizer)
#define DURVO_ADDRESS_SANITIZER 1
#else
#define DURVO_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__) || DURVO_HAS_FEATURE(thread_sanitizer)
#define DURVO_THREAD_SANITIZER 1
#else
#define DURVO_THREAD_SANITIZER 0
#endif

#if DURVO_HAS_FEATURE(memory_sanitizer)
#define DURVO_MEMORY_SANITIZER 1
#else
#define DURVO_MEMORY_SANITIZER 0
#endif
