// The designs the FIR tables come from, solved again in long double so that
// a test can hold each table against its design. Frequencies are in cycles
// per sample of the filter's own input; every result lists the stored first
// half of its filter (see side_info/symmetric_taps.h).
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace fir_design {

using Real = long double;
using Matrix = std::vector<std::vector<Real>>;

inline const Real PI = std::acos(-1.0L);

// The solution of m x = rhs, by Gaussian elimination with partial pivoting.
inline std::vector<Real> solve(Matrix m, std::vector<Real> rhs) {
    const std::size_t n = rhs.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t r = k + 1; r < n; ++r)
            if (std::fabs(m[r][k]) > std::fabs(m[pivot][k])) pivot = r;
        std::swap(m[k], m[pivot]);
        std::swap(rhs[k], rhs[pivot]);
        for (std::size_t r = k + 1; r < n; ++r) {
            const Real factor = m[r][k] / m[k][k];
            for (std::size_t c = k; c < n; ++c)
                m[r][c] -= factor * m[k][c];
            rhs[r] -= factor * rhs[k];
        }
    }
    std::vector<Real> x(n);
    for (std::size_t k = n; k-- > 0;) {
        Real sum = rhs[k];
        for (std::size_t c = k + 1; c < n; ++c)
            sum -= m[k][c] * x[c];
        x[k] = sum / m[k][k];
    }
    return x;
}

// The integral of cos(2 pi f x) over [lo, hi].
inline Real cos_integral(Real lo, Real hi, Real x) {
    if (x == 0.0L) return hi - lo;
    return (std::sin(2.0L * PI * hi * x) - std::sin(2.0L * PI * lo * x)) / (2.0L * PI * x);
}

// The least-squares linear-phase low-pass of an odd number of taps: the
// squared error to 1 over [0, pass] plus that to 0 over [stop, 0.5], unit
// weights. Returns taps 0 .. taps/2, the centre last.
inline std::vector<Real> least_squares_lowpass(int taps, Real pass, Real stop) {
    const int m = taps / 2;
    // A(f) = a(0) + sum a(n) cos(2 pi f n): the Gram matrix of the cosines over
    // both bands, and their integrals over the pass band.
    auto both = [&](int x) { return cos_integral(0.0L, pass, x) + cos_integral(stop, 0.5L, x); };
    Matrix gram(m + 1, std::vector<Real>(m + 1));
    std::vector<Real> rhs(m + 1);
    for (int k = 0; k <= m; ++k) {
        for (int n = 0; n <= m; ++n)
            gram[k][n] = both(k - n) + both(k + n);
        rhs[k] = 2.0L * cos_integral(0.0L, pass, k);
    }
    const std::vector<Real> a = solve(gram, rhs);
    std::vector<Real> first(m + 1);
    for (int t = 0; t < m; ++t)
        first[t] = a[m - t] / 2.0L;
    first[m] = a[0];
    return first;
}

// The least-squares half-sample interpolator of an even number of taps: the
// squared error of A(f) = sum 2 h(k) cos(2 pi f (k - 1/2)) to 1 over
// [0, pass]. It is the odd branch, in its own rate, of the least-squares
// half-band low-pass whose pass band ends at pass / 2 of the doubled rate.
// Returns taps 0 .. taps/2 - 1, the farthest first.
inline std::vector<Real> least_squares_half_sample(int taps, Real pass) {
    const int m = taps / 2;
    Matrix gram(m, std::vector<Real>(m));
    std::vector<Real> rhs(m);
    for (int k = 0; k < m; ++k) {
        for (int l = 0; l < m; ++l)
            gram[k][l] = cos_integral(0.0L, pass, k - l) + cos_integral(0.0L, pass, k + l + 1);
        rhs[k] = 2.0L * cos_integral(0.0L, pass, k + 0.5L);
    }
    const std::vector<Real> a = solve(gram, rhs);
    std::vector<Real> first(m);
    for (int k = 0; k < m; ++k)
        first[m - 1 - k] = a[k] / 2.0L;
    return first;
}

// The minimax half-sample interpolator: the same A(f), with the largest
// error to 1 over [0, pass] made smallest, by the Remez exchange on a grid of
// `grid` frequencies. Returns taps 0 .. taps/2 - 1, the farthest first.
inline std::vector<Real> minimax_half_sample(int taps, Real pass, int grid) {
    const int m = taps / 2;
    std::vector<Real> f(grid);
    for (int i = 0; i < grid; ++i)
        f[i] = pass * i / (grid - 1);
    auto basis = [&](int i, int k) { return 2.0L * std::cos(2.0L * PI * f[i] * (k + 0.5L)); };
    std::vector<std::vector<Real>> cosines(grid, std::vector<Real>(m));
    for (int i = 0; i < grid; ++i)
        for (int k = 0; k < m; ++k)
            cosines[i][k] = basis(i, k);
    std::vector<int> points(m + 1);
    for (int j = 0; j <= m; ++j)
        points[j] = static_cast<int>(std::lround(static_cast<double>(j) * (grid - 1) / m));
    std::vector<Real> h(m);
    for (int iteration = 0; iteration < 100; ++iteration) {
        // A(f_j) + (-1)^j delta = 1 at the m + 1 reference points.
        Matrix system(m + 1, std::vector<Real>(m + 1));
        for (int j = 0; j <= m; ++j) {
            for (int k = 0; k < m; ++k)
                system[j][k] = cosines[points[j]][k];
            system[j][m] = j % 2 == 0 ? 1.0L : -1.0L;
        }
        const std::vector<Real> x = solve(system, std::vector<Real>(m + 1, 1.0L));
        for (int k = 0; k < m; ++k)
            h[k] = x[k];
        std::vector<Real> error(grid);
        for (int i = 0; i < grid; ++i) {
            Real a = 0.0L;
            for (int k = 0; k < m; ++k)
                a += h[k] * cosines[i][k];
            error[i] = a - 1.0L;
        }
        // The new reference: the local extremes of the error, one per run of
        // one sign (the largest), trimmed to m + 1 from the smaller end.
        std::vector<int> next;
        for (int i = 0; i < grid; ++i) {
            const bool extreme = i == 0 || i == grid - 1 ||
                                 (error[i] - error[i - 1]) * (error[i + 1] - error[i]) <= 0.0L;
            if (!extreme) continue;
            if (!next.empty() && (error[i] > 0.0L) == (error[next.back()] > 0.0L)) {
                if (std::fabs(error[i]) > std::fabs(error[next.back()])) next.back() = i;
            } else {
                next.push_back(i);
            }
        }
        while (static_cast<int>(next.size()) > m + 1) {
            if (std::fabs(error[next.front()]) < std::fabs(error[next.back()]))
                next.erase(next.begin());
            else
                next.pop_back();
        }
        if (static_cast<int>(next.size()) < m + 1 || next == points) break;
        points = next;
    }
    std::vector<Real> first(m);
    for (int k = 0; k < m; ++k)
        first[m - 1 - k] = h[k];
    return first;
}

} // namespace fir_design
