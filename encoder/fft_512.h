// A 512-point forward FFT of real samples.
//
// The transform is radix 2 in nine stages over separate real and imaginary
// arrays that alternate between two pairs from stage to stage, with twiddles
// taken from tables computed once. Every butterfly does the same operations
// in the same order as the plain complex radix-2 form; the only work left
// out is what the zero imaginary parts of real input would add (which can
// change no more than the sign of a zero). The level codes derived from it
// are compared bit for bit with independent encoders of this format, so a faster transform with
// different rounding is not a drop-in replacement.
#pragma once

inline constexpr int FFT_LENGTH = 512;
inline constexpr int FFT_UPPER_FIRST = FFT_LENGTH / 4; // bins 128..255: the upper half of the band
inline constexpr int FFT_UPPER_BINS = FFT_LENGTH / 4;

struct Fft512State {
    double twiddle_cos[FFT_LENGTH]; // cos(m * -2pi/512), m = 0..511
    double twiddle_sin[FFT_LENGTH]; // sin(m * -2pi/512)
    double re[2][FFT_LENGTH];       // work arrays, ping-pong between stages
    double im[2][FFT_LENGTH];

    Fft512State() = default;
    Fft512State(const Fft512State&) = delete;
    Fft512State& operator=(const Fft512State&) = delete;
};

// Computes the twiddle tables. Must run before the first fft_512 call.
void fft_512_init(Fft512State& state);

// Transforms 512 real samples in place into X(k) = sum_n x(n) e^(-2 pi i n k / 512),
// packed: buffer[0] = Re X(0), buffer[1] = Re X(256), buffer[2k] and
// buffer[2k + 1] = Re X(k) and Im X(k) for k = 1..255. Allocates nothing.
void fft_512(Fft512State& state, double (&buffer)[FFT_LENGTH]);

// The same transform of `samples`, of which only X(k) for k = 128..255 is
// wanted: re[k - 128] and im[k - 128], the values fft_512 gives, computed
// without the outputs nobody reads. `samples` is left as it is.
void fft_512_upper(Fft512State& state, const double (&samples)[FFT_LENGTH], double (&re)[FFT_UPPER_BINS],
                   double (&im)[FFT_UPPER_BINS]);
