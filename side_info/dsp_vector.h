// Two doubles side by side, for running two independent filter channels in
// one pass. Each lane does exactly the scalar sequence of operations (no
// fused multiply-add, no reassociation), so results match scalar code bit
// for bit.
#pragma once

#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
typedef double Double2 __attribute__((vector_size(16)));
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
