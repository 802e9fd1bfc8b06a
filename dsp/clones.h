// A function compiled twice, for AVX2 and for any x86-64, the loader choosing one. Under
// ThreadSanitizer the loader's chooser (an ifunc resolver) would run instrumented before
// the sanitizer's runtime is up and crash the program, so that build has one plain copy.
#pragma once

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VOKARI_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VOKARI_CLONES
#endif
