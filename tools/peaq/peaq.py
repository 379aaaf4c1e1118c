#!/usr/bin/python3
"""Objective audio quality (PEAQ, ITU-R BS.1387, basic version).

    /usr/bin/python3 tools/peaq/peaq.py [--verbose] REFERENCE.wav TEST.wav

Prints the objective difference grade (ODG: 0 = no audible difference,
-1 perceptible but not annoying, -2 slightly annoying, -3 annoying, -4 very
annoying); with --verbose also the distortion index and the eleven model
output variables.

The model needs 48 kHz: a file at another rate is brought there with
`sox rate -v` first (so a 32 kHz decode is measured as it sounds, without
anything above 16 kHz). Both files must have the same number of channels
(one or two) and be time-aligned; the longer one is cut to the shorter.
Samples are read as full scale = 1, played back at 92 dB SPL for a full-scale
sine.

The model, written from the recommendation's equations: the FFT ear model
(2048-sample Hann frames, hop 1024, outer and middle ear weighting, 109 bands
of 0.25 Bark from 80 Hz to 18 kHz, internal noise, level-dependent spreading
in frequency, smearing in time), level and pattern adaptation, modulation
patterns, and the eleven model output variables (BandwidthRefB,
BandwidthTestB, TotalNMRB, WinModDiff1B, ADBB, EHSB, AvgModDiff1B,
AvgModDiff2B, RmsNoiseLoudB, MFPDB, RelDistFramesB) over the frames between
the first and the last one above the recommendation's energy threshold, mapped
to the distortion index by its neural network (3 hidden nodes) and to the ODG.
Where the recommendation leaves room, this follows the common reading of its
independent implementations: the time-smearing filters start from zero and
run from the first frame; the modulation variables start 0.5 s in, the noise
loudness three frames after both signals passed the loudness threshold; the
error harmonic structure subtracts the mean of the correlation before its
window; the model output variables are clipped to the network's training
range before the network.

How well it is validated: no conformance items (the recommendation's test
signals and their expected grades) are available here, so this is NOT a
conformance-tested implementation and its grades may differ from a tested one
by a few tenths of a grade. What is checked (tools/peaq/test_peaq.py): an
identical file grades near 0, white noise at -20 dB SNR grades far below
-60 dB SNR, a 3.5 kHz low-pass of music grades well below a 16 kHz low-pass,
and the ear model's constants behave as specified (a full-scale 1 kHz sine
reaches the playback level). Use it to compare versions of the same signal
with each other, not as an absolute figure.
"""

import argparse
import shutil
import subprocess
import sys
import wave

import numpy as np

RATE_HZ = 48000
FRAME = 2048                 # samples per FFT frame
HOP = FRAME // 2             # frames overlap by half
BINS = FRAME // 2 + 1
PLAYBACK_DB = 92.0           # SPL of a full-scale sine
BAND_COUNT = 109
DZ = 0.25                    # band width in Bark
Z_LOW = 7.0 * np.arcsinh(80.0 / 650.0)
Z_HIGH = 7.0 * np.arcsinh(18000.0 / 650.0)
MODULATION_START_FRAMES = 24          # 0.5 s at 1024 samples a frame
LOUDNESS_THRESHOLD = 0.1              # sone, both signals
NOISE_LOUDNESS_DELAY_FRAMES = 3       # after the loudness threshold is passed
ENERGY_THRESHOLD = 8000.0 / 32768.0**2  # second half of a frame, for EHS
BOUNDARY_SUM = 200.0 / 32768.0        # 5 consecutive |samples|, frame boundary
EHS_LAGS = 256
CHUNK_FRAMES = 64            # frames per step where a step needs a square table per frame

# The neural network of the basic version (the recommendation's table):
# per model output variable its scaling range and its weights to the three
# hidden nodes, then the hidden nodes' biases, output weights and bias.
MOV_NAMES = ["BandwidthRefB", "BandwidthTestB", "TotalNMRB", "WinModDiff1B",
             "ADBB", "EHSB", "AvgModDiff1B", "AvgModDiff2B", "RmsNoiseLoudB",
             "MFPDB", "RelDistFramesB"]
A_MIN = np.array([393.916656, 361.965332, -24.045116, 1.110661, -0.206623,
                  0.074318, 1.113683, 0.950345, 0.029985, 0.000101, 0.0])
A_MAX = np.array([921.0, 881.131226, 16.212030, 107.137772, 2.886017,
                  13.933351, 63.257874, 1145.018555, 14.819740, 1.0, 1.0])
W_X = np.array([[-0.502657, 0.436333, 1.219602],
                [4.307481, 3.246017, 1.123743],
                [4.984241, -2.211189, -0.192096],
                [0.051056, -1.762424, 4.331315],
                [2.321580, 1.789971, -0.754560],
                [-5.303901, -3.452257, -10.814982],
                [2.730991, -6.111805, 1.519223],
                [0.624950, -1.331523, -5.955151],
                [3.102889, 0.871260, -5.922878],
                [-1.051468, -0.939882, -0.142913],
                [-1.804679, -0.503610, -0.620456]])
W_X_BIAS = np.array([-2.518254, 0.654841, -2.207228])
W_Y = np.array([-3.817048, 4.107138, 4.629582])
W_Y_BIAS = -0.307594
ODG_MIN, ODG_MAX = -3.98, 0.22


def sigmoid(x):
    return 1.0 / (1.0 + np.exp(-x))


class EarModel:
    """The constants of the FFT ear model, computed once."""

    def __init__(self):
        n = np.arange(FRAME)
        self.window = 0.5 * (1.0 - np.cos(2.0 * np.pi * n / (FRAME - 1)))
        # The level scale puts the peak bin of a full-scale sine (between
        # bins, as the recommendation's 1019.5 Hz one) at the playback level.
        t = np.arange(FRAME)
        peak = 0.0
        for phase in np.linspace(0.0, np.pi, 8, endpoint=False):
            tone = np.sin(2.0 * np.pi * 1019.5 / RATE_HZ * t + phase)
            peak = max(peak, np.abs(np.fft.rfft(self.window * tone)).max())
        self.level_factor = 10.0 ** (PLAYBACK_DB / 10.0) / peak**2

        f_khz = np.arange(BINS) * RATE_HZ / FRAME / 1000.0
        f_khz[0] = f_khz[1] / 2.0  # the weighting has a pole at DC; its weight is ~0
        w_db = (-0.6 * 3.64 * f_khz**-0.8 + 6.5 * np.exp(-0.6 * (f_khz - 3.3)**2)
                - 1e-3 * f_khz**3.6)
        self.ear_weight = 10.0 ** (w_db / 10.0)   # on powers

        z_lo = Z_LOW + DZ * np.arange(BAND_COUNT)
        z_hi = np.minimum(Z_HIGH, z_lo + DZ)
        self.f_low = 650.0 * np.sinh(z_lo / 7.0)
        self.f_high = 650.0 * np.sinh(z_hi / 7.0)
        self.fc = 650.0 * np.sinh((z_lo + z_hi) / 2.0 / 7.0)
        # Each bin covers +-half a bin around its centre; a band takes the
        # share of each bin that overlaps it.
        bin_hz = RATE_HZ / FRAME
        lo = (np.arange(BINS) - 0.5) * bin_hz
        hi = (np.arange(BINS) + 0.5) * bin_hz
        overlap = (np.minimum(hi[:, None], self.f_high[None, :])
                   - np.maximum(lo[:, None], self.f_low[None, :]))
        self.grouping = np.maximum(overlap, 0.0) / bin_hz   # BINS x bands

        fc_khz = self.fc / 1000.0
        self.internal_noise = 10.0 ** (0.4 * 0.364 * fc_khz**-0.8)
        self.excitation_threshold = 10.0 ** (0.364 * fc_khz**-0.8)
        self.loudness_index = 10.0 ** (0.1 * (-2.0 - 2.05 * np.arctan(self.fc / 4000.0)
                                              - 0.75 * np.arctan((self.fc / 1600.0)**2)))
        self.mask_offset = 10.0 ** (np.where(np.arange(BAND_COUNT) * DZ <= 12.0, 3.0,
                                             0.25 * np.arange(BAND_COUNT) * DZ) / 10.0)

        self.a_lower = 10.0 ** (-2.7 * DZ)   # 27 dB/Bark towards low bands
        self.a_upper = 10.0 ** ((-2.4 - 23.0 / self.fc) * DZ)
        k = np.arange(BAND_COUNT)
        self.g_lower = (1.0 - self.a_lower ** (k + 1)) / (1.0 - self.a_lower)
        # Distance from source band l to target band j, as j - l.
        self.distance = k[None, :] - k[:, None]
        self.spread_norm = 1.0
        self.spread_norm = self.spread(np.ones((1, BAND_COUNT)))[0]

    def time_constant(self, tau_min, tau_100):
        tau = tau_min + 100.0 / self.fc * (tau_100 - tau_min)
        return np.exp(-HOP / (RATE_HZ * tau))

    def spread(self, pp):
        """Spreads band powers pp (frames x bands) across bands."""
        if pp.shape[0] > CHUNK_FRAMES:
            return np.concatenate([self.spread(pp[i:i + CHUNK_FRAMES])
                                   for i in range(0, pp.shape[0], CHUNK_FRAMES)])
        a_uce = self.a_upper[None, :] * pp ** (0.2 * DZ)
        g_upper = (1.0 - a_uce ** (BAND_COUNT - np.arange(BAND_COUNT))) / (1.0 - a_uce)
        energy = pp / (self.g_lower[None, :] + g_upper - 1.0)
        e04 = energy ** 0.4
        d = self.distance
        # weight[t, l, j]: how much of band l's (energy^0.4) reaches band j.
        lower = np.where(d <= 0, (self.a_lower ** 0.4) ** np.abs(d), 0.0)
        upper_base = a_uce ** 0.4   # frames x bands
        with np.errstate(under="ignore"):
            upper = np.where(d[None, :, :] > 0,
                             upper_base[:, :, None] ** np.maximum(d, 0)[None, :, :], 0.0)
        total = np.einsum("tl,lj->tj", e04, lower) + np.einsum("tl,tlj->tj", e04, upper)
        return total ** (1.0 / 0.4) / self.spread_norm

    def process(self, x):
        """Runs one channel (samples, full scale 1) through the ear model."""
        count = max(1, (len(x) - FRAME) // HOP + 1 + (1 if (len(x) - FRAME) % HOP else 0))
        padded = np.zeros((count - 1) * HOP + FRAME)
        padded[:len(x)] = x
        idx = np.arange(FRAME)[None, :] + HOP * np.arange(count)[:, None]
        frames = padded[idx]
        power = np.abs(np.fft.rfft(frames * self.window[None, :], axis=1))**2 * self.level_factor
        weighted = power * self.ear_weight[None, :]
        bands = np.maximum(weighted @ self.grouping, 1e-12)
        unsmeared = self.spread(bands + self.internal_noise[None, :])
        a = self.time_constant(0.008, 0.030)
        smeared = np.empty_like(unsmeared)
        filtered = np.zeros(BAND_COUNT)
        for t in range(count):
            filtered = a * filtered + (1.0 - a) * unsmeared[t]
            smeared[t] = np.maximum(filtered, unsmeared[t])
        return {"frames": frames, "power": power, "weighted": weighted,
                "unsmeared": unsmeared, "excitation": smeared}

    def loudness(self, excitation):
        s = self.loudness_index
        et = self.excitation_threshold
        n = 1.07664 * (et / (1e4 * s))**0.23 * ((1.0 - s + s * excitation / et)**0.23 - 1.0)
        return np.maximum(n, 0.0).sum(axis=-1) * 24.0 / BAND_COUNT


def adapt_levels(ear, e_ref, e_test):
    """Level and pattern adaptation: the spectrally adapted patterns."""
    a = ear.time_constant(0.008, 0.05)
    frames = e_ref.shape[0]
    out_ref = np.empty_like(e_ref)
    out_test = np.empty_like(e_test)
    p_ref = np.zeros(BAND_COUNT)
    p_test = np.zeros(BAND_COUNT)
    num = np.zeros(BAND_COUNT)
    den = np.zeros(BAND_COUNT)
    corr_ref = np.zeros(BAND_COUNT)
    corr_test = np.zeros(BAND_COUNT)
    m1 = np.minimum(np.arange(BAND_COUNT), 3)
    m2 = np.minimum(BAND_COUNT - 1 - np.arange(BAND_COUNT), 4)
    # Averaging over the neighbour bands (3 below, 4 above) as a matrix.
    avg = np.zeros((BAND_COUNT, BAND_COUNT))
    for k in range(BAND_COUNT):
        avg[k - m1[k]:k + m2[k] + 1, k] = 1.0 / (m1[k] + m2[k] + 1)
    for t in range(frames):
        p_ref = a * p_ref + (1.0 - a) * e_ref[t]
        p_test = a * p_test + (1.0 - a) * e_test[t]
        lev = (np.sqrt(p_ref * p_test).sum() / p_test.sum())**2
        if lev > 1.0:
            ref, test = e_ref[t] / lev, e_test[t]
        else:
            ref, test = e_ref[t], e_test[t] * lev
        num = a * num + test * ref
        den = a * den + ref * ref
        more = num >= den
        r_ref = np.where(more, 1.0, num / den)
        r_test = np.where(more, den / num, 1.0)
        corr_ref = a * corr_ref + (1.0 - a) * (r_ref @ avg)
        corr_test = a * corr_test + (1.0 - a) * (r_test @ avg)
        out_ref[t] = ref * corr_ref
        out_test[t] = test * corr_test
    return out_ref, out_test


def modulation(ear, unsmeared):
    """Modulation patterns and the average loudness they are taken over."""
    a = ear.time_constant(0.008, 0.05)
    e = unsmeared ** 0.3
    frames = e.shape[0]
    mod = np.empty_like(e)
    mean = np.empty_like(e)
    previous = np.zeros(BAND_COUNT)
    derivative = np.zeros(BAND_COUNT)
    average = np.zeros(BAND_COUNT)
    for t in range(frames):
        derivative = a * derivative + (1.0 - a) * (RATE_HZ / HOP) * np.abs(e[t] - previous)
        average = a * average + (1.0 - a) * e[t]
        mod[t] = derivative / (1.0 + average / 0.3)
        mean[t] = average
        previous = e[t]
    return mod, mean


def noise_loudness(ear, mod_ref, mod_test, ep_ref, ep_test):
    s_ref = 0.15 * mod_ref + 0.5
    s_test = 0.15 * mod_test + 0.5
    et = ear.internal_noise[None, :]
    beta = np.exp(-1.5 * (ep_test - ep_ref) / ep_ref)
    n = (et / s_test)**0.23 * ((1.0 + np.maximum(s_test * ep_test - s_ref * ep_ref, 0.0)
                                / (et + s_ref * ep_ref * beta))**0.23 - 1.0)
    return np.maximum(n.sum(axis=1) * 24.0 / BAND_COUNT, 0.0)


def bandwidths(p_ref, p_test):
    """Per frame: the reference's and the test's bandwidth in bins."""
    zero = p_test[:, 921:1024].max(axis=1)
    frames = p_ref.shape[0]
    bw_ref = np.zeros(frames)
    bw_test = np.zeros(frames)
    for t in range(frames):
        above = np.nonzero(p_ref[t, :921] > 10.0 * zero[t])[0]
        bw_ref[t] = above[-1] + 1 if len(above) else 0
        if bw_ref[t]:
            above = np.nonzero(p_test[t, :int(bw_ref[t])] >= 10.0**0.5 * zero[t])[0]
            bw_test[t] = above[-1] + 1 if len(above) else 0
    return bw_ref, bw_test


def harmonic_structure(w_ref, w_test):
    """Error harmonic structure of each frame (times 1000 later)."""
    if w_ref.shape[0] > CHUNK_FRAMES:
        return np.concatenate([harmonic_structure(w_ref[i:i + CHUNK_FRAMES],
                                                  w_test[i:i + CHUNK_FRAMES])
                               for i in range(0, w_ref.shape[0], CHUNK_FRAMES)])
    with np.errstate(divide="ignore", invalid="ignore"):
        d = np.log(w_test[:, :2 * EHS_LAGS] / w_ref[:, :2 * EHS_LAGS])
    both_zero = (w_test[:, :2 * EHS_LAGS] == 0) & (w_ref[:, :2 * EHS_LAGS] == 0)
    d = np.where(both_zero, 0.0, d)
    d = np.nan_to_num(d, nan=0.0, posinf=50.0, neginf=-50.0)
    head = d[:, :EHS_LAGS]
    lags = np.arange(EHS_LAGS)
    idx = lags[:, None] + np.arange(EHS_LAGS)[None, :]     # lag x k
    shifted = d[:, idx]                                     # frames x lag x k
    c = np.einsum("tk,tik->ti", head, shifted)
    energy = (shifted**2).sum(axis=2)
    with np.errstate(divide="ignore", invalid="ignore"):
        c = c / np.sqrt(energy[:, :1] * energy)
    c = np.nan_to_num(c)
    c = c - c.mean(axis=1, keepdims=True)
    window = np.sqrt(2.0 / 3.0) * (1.0 - np.cos(2.0 * np.pi * lags / (EHS_LAGS - 1))) / EHS_LAGS
    s = np.abs(np.fft.rfft(c * window[None, :], axis=1))**2
    ehs = np.zeros(s.shape[0])
    for t in range(s.shape[0]):
        rising = np.nonzero(s[t, 1:] > s[t, :-1])[0]
        if len(rising):
            ehs[t] = s[t, rising[0] + 1:].max()
    return ehs


def detection(e_ref, e_test):
    """Per frame and band: probability of detection and detection steps."""
    ref_db = 10.0 * np.log10(e_ref)
    test_db = 10.0 * np.log10(e_test)
    level = 0.3 * np.maximum(ref_db, test_db) + 0.7 * test_db
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        step = np.where(level > 0.0,
                        5.95072 * (6.39468 / level)**1.71332 + 9.01033e-11 * level**4
                        + 5.05622e-6 * level**3 - 0.00102438 * level**2
                        + 0.0550197 * level - 0.198719, 1e30)
    e = ref_db - test_db
    b = np.where(ref_db > test_db, 4.0, 6.0)
    p = 1.0 - 0.5 ** (np.abs(e / step) ** b)
    q = np.abs(np.trunc(e)) / step
    return p, q


def frame_above_boundary(frames):
    """True for frames where 5 consecutive |samples| sum to the threshold."""
    a = np.abs(frames)
    c = np.cumsum(a, axis=1)
    sums = c[:, 4:] - np.concatenate([np.zeros((a.shape[0], 1)), c[:, :-5]], axis=1)
    return (sums >= BOUNDARY_SUM).any(axis=1)


def measure(ref, test):
    """ref, test: arrays samples x channels at 48 kHz, full scale 1."""
    ear = EarModel()
    channels = ref.shape[1]
    per_channel = []
    ref_models = [ear.process(ref[:, c]) for c in range(channels)]
    test_models = [ear.process(test[:, c]) for c in range(channels)]
    frames = ref_models[0]["excitation"].shape[0]
    above = np.zeros(frames, dtype=bool)
    for m in ref_models:
        above |= frame_above_boundary(m["frames"])
    if not above.any():
        raise ValueError("the reference is silent")
    first = int(np.argmax(above))
    last = frames - 1 - int(np.argmax(above[::-1]))
    t = np.arange(frames)
    used = (t >= first) & (t <= last)

    loud_ref = np.min([ear.loudness(m["excitation"]) for m in ref_models], axis=0)
    loud_test = np.min([ear.loudness(m["excitation"]) for m in test_models], axis=0)
    loud = np.nonzero((loud_ref > LOUDNESS_THRESHOLD) & (loud_test > LOUDNESS_THRESHOLD))[0]
    loud_from = loud[0] if len(loud) else frames

    pd_p = np.zeros((frames, BAND_COUNT))
    pd_q = np.zeros((frames, BAND_COUNT))
    ehs_valid = np.zeros(frames, dtype=bool)
    ehs_all = []
    for c in range(channels):
        r, s = ref_models[c], test_models[c]
        ep_ref, ep_test = adapt_levels(ear, r["excitation"], s["excitation"])
        mod_ref, mean_ref = modulation(ear, r["unsmeared"])
        mod_test, _ = modulation(ear, s["unsmeared"])

        diff = np.abs(mod_ref - mod_test)
        mod1 = diff / (1.0 + mod_ref)
        mod1 = mod1.sum(axis=1) * 100.0 / BAND_COUNT
        weight_neg = np.where(mod_test >= mod_ref, 1.0, 0.1)
        mod2 = (weight_neg * diff / (0.01 + mod_ref)).sum(axis=1) * 100.0 / BAND_COUNT
        temp_wt = (mean_ref / (mean_ref + 100.0 * ear.internal_noise[None, :]**0.3)).sum(axis=1)
        mod_used = used & (t >= MODULATION_START_FRAMES)
        avg_mod1 = (mod1 * temp_wt)[mod_used].sum() / temp_wt[mod_used].sum()
        avg_mod2 = (mod2 * temp_wt)[mod_used].sum() / temp_wt[mod_used].sum()
        roots = np.sqrt(mod1[mod_used])
        if len(roots) >= 4:
            win = np.convolve(roots, np.ones(4) / 4.0, mode="valid")**4
            win_mod1 = np.sqrt(win.mean())
        else:
            win_mod1 = 0.0

        nl = noise_loudness(ear, mod_ref, mod_test, ep_ref, ep_test)
        nl_used = mod_used & (t >= loud_from + NOISE_LOUDNESS_DELAY_FRAMES)
        rms_nl = np.sqrt((nl[nl_used]**2).mean()) if nl_used.any() else 0.0

        bw_ref, bw_test = bandwidths(r["power"], s["power"])
        bw_used = used & (bw_ref > 346)
        bw_r = bw_ref[bw_used].mean() if bw_used.any() else 0.0
        bw_t = bw_test[bw_used].mean() if bw_used.any() else 0.0

        noise = (np.sqrt(r["weighted"]) - np.sqrt(s["weighted"]))**2
        noise_bands = np.maximum(noise @ ear.grouping, 1e-12)
        nmr = noise_bands / (r["excitation"] / ear.mask_offset[None, :])
        total_nmr = 10.0 * np.log10(nmr.mean(axis=1)[used].mean())
        rel_dist = (nmr.max(axis=1) > 10.0**0.15)[used].mean()

        p, q = detection(r["excitation"], s["excitation"])
        pd_p = np.maximum(pd_p, p)
        pd_q = q if c == 0 else np.maximum(pd_q, q)

        second = slice(HOP, FRAME)
        valid = ((r["frames"][:, second]**2).sum(axis=1) >= ENERGY_THRESHOLD) | \
                ((s["frames"][:, second]**2).sum(axis=1) >= ENERGY_THRESHOLD)
        ehs_valid |= valid
        ehs_all.append(harmonic_structure(r["weighted"], s["weighted"]))
        per_channel.append([bw_r, bw_t, total_nmr, win_mod1, 0.0, 0.0, avg_mod1,
                            avg_mod2, rms_nl, 0.0, rel_dist])

    movs = np.mean(np.array(per_channel), axis=0)
    ehs_used = used & ehs_valid
    ehs = np.mean([e[ehs_used].mean() if ehs_used.any() else 0.0 for e in ehs_all])
    movs[5] = 1000.0 * ehs

    p_bin = 1.0 - np.prod(1.0 - pd_p, axis=1)
    q_bin = pd_q.sum(axis=1)
    mfpd = 0.0
    smooth = 0.0
    for frame in np.nonzero(used)[0]:
        smooth = 0.9 * smooth + 0.1 * p_bin[frame]
        mfpd = max(mfpd, smooth)
    distorted = used & (p_bin > 0.5)
    if not distorted.any():
        adb = 0.0
    else:
        q_sum = q_bin[distorted].sum()
        adb = np.log10(q_sum / distorted.sum()) if q_sum > 0 else -0.5
    movs[4] = adb
    movs[9] = mfpd

    scaled = np.clip((movs - A_MIN) / (A_MAX - A_MIN), 0.0, 1.0)
    di = W_Y_BIAS + (W_Y * sigmoid(W_X_BIAS + scaled @ W_X)).sum()
    odg = ODG_MIN + (ODG_MAX - ODG_MIN) * sigmoid(di)
    return odg, di, movs


def read_audio(path):
    """Samples x channels at 48 kHz, full scale 1."""
    try:
        with wave.open(path, "rb") as w:
            if w.getframerate() == RATE_HZ and w.getsampwidth() == 2 and w.getcomptype() == "NONE":
                data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
                return data.reshape(-1, w.getnchannels()).astype(np.float64) / 32768.0
    except (wave.Error, EOFError):
        pass
    if shutil.which("sox") is None:
        raise ValueError(f"{path}: not a 48 kHz 16-bit WAV, and sox is not there to convert it")
    channels = int(subprocess.run(["soxi", "-c", path], check=True, capture_output=True,
                                  text=True).stdout)
    rate = int(subprocess.run(["soxi", "-r", path], check=True, capture_output=True,
                              text=True).stdout)
    command = ["sox", "-D", "-V1", path, "-t", "raw", "-e", "floating-point", "-b", "32",
               "-L", "-"]
    if rate != RATE_HZ:
        command += ["rate", "-v", str(RATE_HZ)]
    raw = subprocess.run(command, check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<f4").reshape(-1, channels).astype(np.float64)


def main(argv):
    parser = argparse.ArgumentParser(
        description="PEAQ basic version: the objective difference grade of TEST against REFERENCE.")
    parser.add_argument("--verbose", action="store_true",
                        help="also print the distortion index and the model output variables")
    parser.add_argument("reference")
    parser.add_argument("test")
    args = parser.parse_args(argv)
    try:
        ref = read_audio(args.reference)
        test = read_audio(args.test)
        if ref.shape[1] != test.shape[1] or ref.shape[1] > 2:
            raise ValueError("both files need the same number of channels, one or two")
        length = min(len(ref), len(test))
        if length < FRAME:
            raise ValueError("too short: at least 2048 samples at 48 kHz are needed")
        odg, di, movs = measure(ref[:length], test[:length])
    except (OSError, ValueError, subprocess.CalledProcessError) as e:
        print(f"peaq: {e}", file=sys.stderr)
        return 1
    if args.verbose:
        for name, value in zip(MOV_NAMES, movs):
            print(f"{name:15s} {value:.6f}")
        print(f"{'DI':15s} {di:.6f}")
        print(f"{'ODG':15s} {odg:.3f}")
    else:
        print(f"{odg:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
