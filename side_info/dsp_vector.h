// Two or four doubles side by side, for running independent filter channels
// or windows in one pass. Each lane does exactly the scalar sequence of
// operations (no fused multiply-add, no reassociation), so results match
// scalar code bit for bit, whichever width runs.
#pragma once

#include <cstdlib>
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

// The one way the hot loops choose their width: a function marked DSP_WIDE
// (named *_wide) is compiled for AVX2 and runs only where
// dsp_wide_available() says so; its caller otherwise runs the scalar
// reference form of the same arithmetic (named *_scalar, built for the
// baseline instruction set, two lanes at most), which the wide form matches
// bit for bit (AVX2 alone brings no fused multiply-add, so the wide code
// rounds as the scalar code does). A loop written once over the lane types
// gets both forms from DSP_DISPATCH. Setting ZELTO_NO_AVX2 in the
// environment keeps every loop on the scalar reference form, so the tests
// can pin its output on any machine.
#define DSP_INLINE inline __attribute__((always_inline))

#if defined(__x86_64__) || defined(__i386__)
#define DSP_HAS_WIDE 1
#define DSP_WIDE __attribute__((target("avx2")))

inline bool dsp_wide_available() {
    static const bool available =
        __builtin_cpu_supports("avx2") && std::getenv("ZELTO_NO_AVX2") == nullptr;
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

// Defines `void name params` running `name##_lanes args` (a DSP_INLINE
// function written over the lane types) in its AVX2 build (name##_wide)
// where the processor has AVX2, in its baseline build (the scalar reference
// form) elsewhere.
#define DSP_DISPATCH(name, params, args)                                                           \
    DSP_WIDE void name##_wide params { name##_lanes args; }                                        \
    void name params {                                                                             \
        if (dsp_wide_available())                                                                  \
            name##_wide args;                                                                      \
        else                                                                                       \
            name##_lanes args;                                                                     \
    }
#else
#define DSP_HAS_WIDE 0
#define DSP_DISPATCH(name, params, args)                                                           \
    void name params { name##_lanes args; }
#endif
