// Two or four doubles side by side, for running independent filter channels
// or windows in one pass. Each lane does exactly the scalar sequence of
// operations (no fused multiply-add, no reassociation), so results match
// scalar code bit for bit, whichever width runs.
#pragma once

#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
typedef double Double2 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));
#else
#error "Double2 needs the GCC vector extension"
#endif

inline Double2 load2(const double* p) {
    Double2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(double* p, Double2 v) {
    std::memcpy(p, &v, sizeof v);
}

// Functions marked DSP_WIDE use Double4 and run only where the processor has
// AVX2 (dsp_wide_available()); the others run everywhere. AVX2 alone brings no
// fused multiply-add, so the wide code rounds as the narrow code does.
#if defined(__x86_64__) || defined(__i386__)
#define DSP_HAS_WIDE 1
#define DSP_WIDE __attribute__((target("avx2")))

inline bool dsp_wide_available() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

DSP_WIDE inline Double4 load4(const double* p) {
    Double4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

DSP_WIDE inline void store4(double* p, Double4 v) {
    std::memcpy(p, &v, sizeof v);
}

DSP_WIDE inline Double4 splat4(double x) {
    return Double4{x, x, x, x};
}
#else
#define DSP_HAS_WIDE 0
#endif
