// The fill for the hole between the decoded low band and the rebuilt high
// band. An MP3 encoder's lowpass ends the low band somewhat under a quarter
// of the output rate, where the rebuilt band starts: without a fill, a
// stripe of the spectrum stays empty under every sound.
//
// The fill finds the low band's upper edge from the low band itself (where
// its long-term spectrum falls well below the level under it) and fills the
// region from there to a quarter of the rate with noise whose long-term level
// lies on the line between what the low band just under the edge and the
// rebuilt band 0 just above carry, less what already sounds there, and whose
// level from one analysis to the next follows both neighbours' changes, the
// rebuilt band's the most (it tells the hole's changes better; its change is
// read from its whole power in the window, steadier than one bin of noise).
// The edge steps by one bin only when the bin clears the edge's threshold by
// a margin, so that an edge on the border of two bins holds. The levels are
// measured causally in the last 256 frames every 512 frames, about the decoder's own
// block (the two neighbours' levels each time, the whole spectrum now and
// then for the long-term averages): a sound's fill starts after the sound
// does (the gain rises within 128 frames and falls across 512), and silence
// on both sides gives exact silence. The noise is a looped table of 8192
// frames shaped once the edge is known (and again when the long-term shape
// drifts, crossfaded), so a frame costs a multiply-add per channel, two
// frames to a vector where the processor has AVX2.
//
// The result depends only on the samples, never on how they are chunked. All
// buffers are in the record (about 100 kB); a run allocates nothing. The
// state belongs to the caller; reset it before the first run.
#pragma once

#include <cstdint>

inline constexpr int GAP_FILL_CHANNELS = 2;
inline constexpr int GAP_FILL_FRAME = 256; // frames per analysis window
inline constexpr int GAP_FILL_HOP = GAP_FILL_FRAME / 2;
inline constexpr int GAP_FILL_ANALYSIS_HOPS = 4; // hops from one analysis to the next
inline constexpr int GAP_FILL_QUARTER_BIN = GAP_FILL_FRAME / 4; // the bin at a quarter of the rate
// Bins the analysis looks at: up to the top of band 0, 9/32 of the rate.
inline constexpr int GAP_FILL_BINS = GAP_FILL_FRAME * 9 / 32 + 1;
inline constexpr int GAP_FILL_TABLE = 8192; // frames of the looped noise

struct GapFillState {
    // Configuration, set by the reset.
    int channels;
    int rate_hz;
    double release;    // per analysis: how much of a falling level is kept
    double long_decay; // per analysis: weight of the newest in the long-term averages

    // The window of both inputs (before the fill) that the next analysis
    // reads, as they come (one lane per channel; a mono stream's second lane
    // stays 0): the last GAP_FILL_FRAME frames before it, filled in during
    // the last two hops of each interval.
    double low_history[GAP_FILL_FRAME][GAP_FILL_CHANNELS];
    double high_history[GAP_FILL_FRAME][GAP_FILL_CHANNELS];
    int position; // frames into the current hop
    int hop;      // hops since the last analysis

    // Long-term averages over the channels, per bin: the low band's power,
    // and in the hole the power already there and the target.
    double low_spectrum[GAP_FILL_BINS];
    double present[GAP_FILL_BINS];
    double target[GAP_FILL_BINS];
    long analyses;      // since the reset
    long full_analyses; // those with a whole transform, for the long-term spectra
    int edge_bin;       // first empty bin; GAP_FILL_QUARTER_BIN when there is no hole

    // Per channel, the followed levels per bin under the edge and in band 0.
    // Following with a fast attack raises the mean level; the long-term
    // means of the measured and the followed levels undo that.
    double below_level[GAP_FILL_CHANNELS];
    double above_level[GAP_FILL_CHANNELS];
    double below_measured[GAP_FILL_CHANNELS];
    double above_measured[GAP_FILL_CHANNELS];
    double below_followed[GAP_FILL_CHANNELS];
    double above_followed[GAP_FILL_CHANNELS];

    // The noise: two tables, one playing and one fading out after a change
    // of shape; the power per bin the playing one carries at unit gain.
    float table[2][GAP_FILL_TABLE];
    double table_shape[GAP_FILL_BINS];
    int table_edge;     // edge_bin the playing table was shaped for
    int table_playing;  // 0 or 1
    int table_position; // frame of the tables playing next
    int fade_left;      // frames of the crossfade still to go
    long analyses_since_table;
    // Per channel, the gain and its glide towards the latest target. A
    // glide's gain after j of its frames is glide_from + j * gain_step: no
    // sum carried from frame to frame, so the frames of a run are
    // independent (and the result the same however the stream is chunked).
    double gain[GAP_FILL_CHANNELS];
    double gain_target[GAP_FILL_CHANNELS];
    double gain_step[GAP_FILL_CHANNELS];
    double glide_from[GAP_FILL_CHANNELS];
    int glide_done[GAP_FILL_CHANNELS]; // frames of the glide played
    int glide_left[GAP_FILL_CHANNELS];

    uint32_t noise; // phase generator

    // Tables, set by the reset.
    double window[GAP_FILL_FRAME];    // Hann, for the analysis
    double synthesis[GAP_FILL_FRAME]; // its square root, for the overlap-add of the noise
    double cosine[GAP_FILL_FRAME];    // cos(2 pi n / GAP_FILL_FRAME)
    // Per pass of the transform with half-size h (1, 2, .. N/2), its h
    // twiddles e^(-i pi k / h) from index h - 1: every pass reads them in order.
    double twiddle_re[GAP_FILL_FRAME];
    double twiddle_im[GAP_FILL_FRAME];
    uint8_t reversed[GAP_FILL_FRAME]; // bit-reversed index

    // A Hann window of GAP_FILL_HOP frames times e^(-2 pi i b n / GAP_FILL_FRAME)
    // for the two levels every analysis takes, at b the middle of the low
    // band's bins under the edge and of band 0's.
    double below_re[GAP_FILL_HOP];
    double below_im[GAP_FILL_HOP];
    double above_re[GAP_FILL_HOP];
    double above_im[GAP_FILL_HOP];
    int below_bin; // the edge bin below_re/im were made for
    // The same terms with each one twice, for both channels side by side.
    double below_re2[2 * GAP_FILL_HOP];
    double below_im2[2 * GAP_FILL_HOP];
    double above_re2[2 * GAP_FILL_HOP];
    double above_im2[2 * GAP_FILL_HOP];

    // Per channel, the long-term mean of the high band's power in the
    // analysis window: the fill's changes follow mostly the high band's.
    double high_long[GAP_FILL_CHANNELS];

    // Scratch of one analysis.
    double re[GAP_FILL_FRAME];
    double im[GAP_FILL_FRAME];

    GapFillState() = default;
    GapFillState(const GapFillState&) = delete;
    GapFillState& operator=(const GapFillState&) = delete;
};

// Clears the state for a stream of `channels` (1 or 2) at `output_rate_hz`.
void gap_fill_reset(GapFillState& state, int channels, int output_rate_hz);

// Adds the fill of `frames` frames to `high`, given the low band `low` of the
// same frames; both at the output rate, one lane per channel (a mono
// stream's second lane is neither read nor written). A stream of another
// channel count or rate than the last reset's starts afresh.
void gap_fill_run(GapFillState& state, int channels, int output_rate_hz, const double (*low)[2],
                  double (*high)[2], int frames);

// gap_fill_run with the state as an untyped context: the form of the
// streaming decoder's fill hook (state: a GapFillState, reset or not).
void gap_fill_hook(void* state, int channels, int output_rate_hz, const double (*low)[2],
                   double (*high)[2], int frames);

// Where the hole starts, in Hz, as measured so far; 0 while there is none
// (silence, or a low band that reaches a quarter of the rate).
double gap_fill_edge_hz(const GapFillState& state);
