// Coefficients of the sample-rate converters to 32 kHz. Every set is
// symmetric and stored as its first half, the centre last for the odd-length
// low-passes (side_info/symmetric_taps.h).
//
// Source: the published values. Design: least squares with unit weights
// (squared error to 1 over the pass band, to 0 over the stop band); each set
// notes its bands, in cycles per input sample, and how close the design
// solved in long double by tests/encoder/table_source_test.cpp comes, as its
// largest difference over the largest tap. The rest is the last bits of the
// solver that wrote the values, so they are kept as published.
#pragma once

#include <array>

#include "side_info/symmetric_taps.h"

// Anti-alias low-pass at 48 kHz: 101 taps, taps 51..100 mirror 0..49.
// Pass band to 0.30 (14.4 kHz), stop band from 0.35 (16.8 kHz); within 1.2e-12.
inline constexpr int L48_TAPS = 101;
inline constexpr int L48_HALF = 50;
inline constexpr std::array<double, symmetric_stored(L48_TAPS)> L48_FIRST_HALF = {
    2.070992583903075e-05,  -1.925540730892038e-05, -2.450730094534326e-05, 7.198187958496914e-05,
    -3.997159420534601e-05, -8.534759243108391e-05, 0.0001708275887318074,  -5.312768460690181e-05,
    -0.0002191318432852439, 0.0003316019530615047,  -2.983967964819911e-05, -0.0004703337009705424,
    0.0005595152236602026,  7.967532846347506e-05,  -0.0008910135859100091, 0.000842008112356197,
    0.0003497386810550864,  -0.001534412588744106,  0.001139245216067238,   0.0008805247159861027,
    -0.002445934484149896,  0.001374775168838637,   0.001797034818804722,   -0.003652714194004689,
    0.001426926854215261,   0.003247152214560724,   -0.005153582880617952,  0.001120004707590147,
    0.005402631990466084,   -0.006911542398825916,  0.0002108837403235523,  0.008471448498608624,
    -0.008850729498958489,  -0.001641473968693347,  0.01274049980649875,    -0.0108592502579055,
    -0.004957876263835896,  0.01869854936595482,    -0.01279827729241601,   -0.01067902118002885,
    0.02740259741579074,    -0.01451660954647908,   -0.02098497845591761,   0.04180217933402678,
    -0.01586874692229676,   -0.04312284546012856,   0.07401420285186633,    -0.01673368981808653,
    -0.1277833340359806,    0.2833608168297267,
    0.649635323124415, // centre
};
inline constexpr std::array<double, L48_HALF> L48_HALF_TAPS = outer_taps<L48_TAPS>(L48_FIRST_HALF);
inline constexpr double L48_CENTRE = centre_tap<L48_TAPS>(L48_FIRST_HALF);
static_assert(2 * L48_HALF + 1 == L48_TAPS);

// Anti-alias low-pass at 44.1 kHz: 81 taps, taps 41..80 mirror 0..39.
// Pass band to 0.32 (14.11 kHz), stop band from 0.39 (17.2 kHz); within 1.1e-10.
inline constexpr int L44_TAPS = 81;
inline constexpr int L44_HALF = 40;
inline constexpr std::array<double, symmetric_stored(L44_TAPS)> L44_FIRST_HALF = {
    1.398750056281839e-05,  -2.603358082766348e-05, 9.475922923198645e-06,  4.966130276599143e-05,
    -0.0001116430141759685, 8.825246463012007e-05,  7.484490185933369e-05,  -0.000292870802027966,
    0.0003401279877207695,  -2.901286364528171e-05, -0.0005338563775702551, 0.0008795585718188737,
    -0.0004924883848941288, -0.0006369004482066633, 0.001721530115570458,   -0.001609280491876381,
    -0.0001772583284566179, 0.00262159618751152,    -0.003579674648424348,  0.001464281630658359,
    0.002931931646087998,   -0.006264557771570433,  0.004924674361207269,   0.001559259621025237,
    -0.008925888833099001,  0.01056311394741886,    -0.002940655340752277,  -0.01003426938287577,
    0.01815863109190382,    -0.0122571633348405,    -0.00707664521713925,   0.02676012038154338,
    -0.02875303730866139,   0.004358553598842064,   0.03481340870338195,    -0.05904186366341907,
    0.03734734314155622,    0.040573742044898,      -0.1524098508025024,    0.2512742137375592,
    0.7093341615684652, // centre
};
inline constexpr std::array<double, L44_HALF> L44_HALF_TAPS = outer_taps<L44_TAPS>(L44_FIRST_HALF);
inline constexpr double L44_CENTRE = centre_tap<L44_TAPS>(L44_FIRST_HALF);
static_assert(2 * L44_HALF + 1 == L44_TAPS);

// Half-sample interpolators of 20, 8 and 6 taps: tap(2m - 1 - t) = tap(t).
// Each makes its response, sum 2 tap(t) cos(2 pi f (m - 1/2 - t)), closest
// to 1 over a pass band of the rate it interpolates (that is the odd branch
// of the least-squares half-band low-pass at twice that rate): I20 to 0.36
// (within 3.0e-12), I8 to 0.17 (9.5e-12), I6 to 0.08 (3.7e-11).
inline constexpr int I20_TAPS = 20;
inline constexpr std::array<double, symmetric_stored(I20_TAPS)> I20_HALF_TAPS = {
    -0.0001709977311677102, 0.0008556692326709371, -0.002730328654601261, 0.006888024299557793,
    -0.01494658568236473,   0.02929140724277827,   -0.05393022378119336,  0.09790068848072166,
    -0.1932213174625285,    0.6300544025743022,
};
inline constexpr int I8_TAPS = 8;
inline constexpr std::array<double, symmetric_stored(I8_TAPS)> I8_HALF_TAPS = {
    -0.003902241700237506, 0.03026302371865444, -0.1300662069917914, 0.6036998351805697,
};
inline constexpr int I6_TAPS = 6;
inline constexpr std::array<double, symmetric_stored(I6_TAPS)> I6_HALF_TAPS = {
    0.01259181286574098, -0.1002021817930741, 0.5876112368636888,
};
static_assert(I20_HALF_TAPS.size() * 2 == I20_TAPS);
static_assert(I8_HALF_TAPS.size() * 2 == I8_TAPS);
static_assert(I6_HALF_TAPS.size() * 2 == I6_TAPS);
