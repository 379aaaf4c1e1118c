// The Layer III frame parser on real lame streams (checked against an
// independent walk of the file's frames and bit reservoir, and against
// ffprobe's frame count) and on hand-built frames for the paths lame never
// takes: the fix-up of a granule's bit count, reach-back limits, large
// ancillary data, invalid headers and side information, truncated input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mp3_combiner/mp3_parser.h"
#include "tests/mp3_combiner/memory_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using parser_test::memory_read;
using parser_test::MemorySource;

void* heap_allocate(std::size_t size) {
    return std::malloc(size);
}
void heap_release(void* block) {
    std::free(block);
}
const Mp3Allocator HEAP{heap_allocate, heap_release};

// One frame of a parse: the result and the copied main data.
struct ParsedFrame {
    // A zelto_status held as an int.
    int result;
    // Rounded up to whole bytes; the bits after the last granule's end in the final byte carry no
    // meaning and have to be masked before a comparison.
    Bytes main_data;
};

// Parses frames until a result other than ZELTO_OK (or `limit` frames), the way the
// combiner calls the parser. The last element holds the final result.
std::vector<ParsedFrame> parse_all(const Bytes& file, int limit = 100000,
                                   std::vector<Mp3Stream>* states = nullptr) {
    MemorySource source{&file};
    Mp3Stream* stream = mp3_open(memory_read, &source, HEAP);
    std::vector<ParsedFrame> frames;
    // An empty result means that the open failed; a stream that opens gives at least one element
    // as long as limit is positive, even for empty input.
    if (stream == nullptr) return frames;
    // Reused for each frame, and big enough: two granules of two channels with 12-bit lengths
    // reach 4 * 4095 bits, or 2048 bytes.
    static std::array<std::uint8_t, 4096> copy;
    for (int k = 0; k < limit; ++k) {
        // The copy has to be started before the frame is read, because it collects the main data
        // while mp3_read_frame consumes it; bits_copy_end then tells how many bytes arrived.
        bits_copy_start(stream->main_data, copy.data(), static_cast<int>(copy.size()));
        const int result = mp3_read_frame(stream);
        const int length = bits_copy_end(stream->main_data);
        frames.push_back({result, Bytes(copy.begin(), copy.begin() + length)});
        // A snapshot by value, taken for the failing frame too, so states[k] belongs to frames[k].
        // Use its plain values only: the stream itself is closed before the caller sees them.
        if (states != nullptr) states->push_back(*stream);
        // The result was stored before this test, which is why the status that ended the parse is
        // the last element.
        if (result != ZELTO_OK) break;
    }
    mp3_close(stream);
    return frames;
}

// ---- independent walk of a file's frames

struct WalkedFrame {
    std::array<std::uint8_t, 4> header;
    // The version is ten times the MPEG version (10, 20 or 25), the same scale as Mp3Stream uses;
    // the bit rate is in kbit/s and the sample rate in Hz.
    int version, sample_rate, channels, bitrate;
    Bytes side_info;
    int main_data_begin;
    long main_bits;       // sum of part2_3_length
    // Found by going back main_data_begin bytes from the end of the earlier payloads. It would be
    // negative for a frame that reaches back before the start of the file.
    long reservoir_start; // where the main data starts in the payload stream
};

// Reads most significant bit first from any bit position: 8 bits at position 4 of 0x12 0x34 give
// 0x23. There is no bounds check, so the range must lie inside bytes, and count may be 32 at most.
unsigned bits_at(const Bytes& bytes, int position, int count) {
    unsigned value = 0;
    for (int k = 0; k < count; ++k) {
        const int p = position + k;
        value = value * 2 + ((bytes[static_cast<std::size_t>(p / 8)] >> (7 - p % 8)) & 1);
    }
    return value;
}

// Appends the payloads, without headers, CRCs and side information, to reservoir as one continuous
// run of bytes. Offsets count from the start of that vector, so the caller passes it empty. The
// walk shares no code with the parser, which is what makes the comparison worth something.
std::vector<WalkedFrame> walk_frames(const Bytes& file, Bytes& reservoir) {
    // Row 0 is MPEG-1, row 1 the lower sample rates of MPEG-2 and 2.5. Indices 0 and 15 hold 0,
    // which makes the frame length 0 or 1 and ends the walk at the length check.
    static constexpr int kbps[2][16] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
    static constexpr int rates[3] = {44100, 48000, 32000};
    std::vector<WalkedFrame> frames;
    std::size_t at = 0;
    // The mask takes the last three sync bits and the two layer bits, and leaves out version and
    // CRC. For 0xFB it gives 0xE2, which is Layer III; Layer II (0xFD) gives 0xE4 and stops the
    // walk.
    while (at + 4 <= file.size() && file[at] == 0xFF && (file[at + 1] & 0xE6) == 0xE2) {
        WalkedFrame f{};
        std::copy_n(file.begin() + static_cast<long>(at), 4, f.header.begin());
        // Bit 0x08 clear means one of the low-rate versions, and bit 0x10 clear picks 2.5 among
        // them: 0xFB gives 10, 0xF3 gives 20, 0xE3 gives 25.
        const bool lsf = (file[at + 1] & 0x08) == 0;
        f.version = (file[at + 1] & 0x10) == 0 ? 25 : (lsf ? 20 : 10);
        // The lower versions halve and quarter the MPEG-1 rates: index 0 stands for 44100, 22050
        // or 11025 Hz.
        f.sample_rate = rates[(file[at + 2] >> 2) & 3] / (f.version == 10   ? 1
                                                          : f.version == 20 ? 2
                                                                            : 4);
        // Mode 3 is mono; stereo, joint stereo and dual channel all carry two channels.
        f.channels = (file[at + 3] >> 6) == 3 ? 1 : 2;
        f.bitrate = kbps[lsf ? 1 : 0][file[at + 2] >> 4];
        // The protection bit is inverted: 0 means that two CRC bytes follow the header.
        const bool crc = (file[at + 1] & 1) == 0;
        // A frame lasts 1152 samples in MPEG-1 and 576 in the other versions, hence 144000 and
        // 72000 for rates in kbit/s. The division must round down before the padding byte is
        // added: 128 * 144000 / 44100 is 417.9, so 417 bytes, or 418 with padding.
        const int length =
            f.bitrate * (lsf ? 72000 : 144000) / f.sample_rate + ((file[at + 2] >> 1) & 1);
        const int side_length = lsf ? (f.channels == 2 ? 17 : 9) : (f.channels == 2 ? 32 : 17);
        const std::size_t side_at = at + 4 + (crc ? 2 : 0);
        // Stops at a frame that cannot hold its own side information or that the file cuts off, so
        // a partial frame at the end is not counted.
        if (length < 4 + side_length ||
            side_at + static_cast<std::size_t>(side_length) > file.size() ||
            at + static_cast<std::size_t>(length) > file.size())
            break;
        f.side_info.assign(file.begin() + static_cast<long>(side_at),
                           file.begin() + static_cast<long>(side_at) + side_length);
        // The field has 9 bits in MPEG-1 and 8 in the low-rate versions, so a frame reaches back
        // at most 511 or 255 bytes.
        f.main_data_begin = static_cast<int>(bits_at(f.side_info, 0, lsf ? 8 : 9));
        // Position of the first part2_3_length, after main_data_begin, the private bits and, in
        // MPEG-1, four scfsi bits per channel. That is bit 18 for MPEG-1 mono, 20 for stereo, and
        // 9 or 10 for the low-rate versions.
        int p =
            lsf ? 8 + (f.channels == 1 ? 1 : 2) : 9 + (f.channels == 1 ? 5 : 3) + 4 * f.channels;
        // Steps from one granule and channel to the next: 59 bits in MPEG-1, 63 otherwise, where
        // scalefac_compress is 5 bits wider and the preflag bit is gone. For MPEG-1 mono, 18 + 2 *
        // 59 = 136 bits fill the 17 bytes exactly.
        for (int gc = 0; gc < (lsf ? 1 : 2) * f.channels; ++gc, p += lsf ? 63 : 59)
            f.main_bits += bits_at(f.side_info, p, 12);
        // Has to come before the payload is appended, because main_data_begin counts back from the
        // end of the previous frame's payload.
        f.reservoir_start = static_cast<long>(reservoir.size()) - f.main_data_begin;
        reservoir.insert(reservoir.end(), file.begin() + static_cast<long>(side_at) + side_length,
                         file.begin() + static_cast<long>(at) + length);
        frames.push_back(f);
        at += static_cast<std::size_t>(length);
    }
    return frames;
}

// A file that cannot be opened gives an empty vector and no error; the callers notice through
// their checks on size or frame count.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frames counted by ffprobe, or -1 when ffprobe is not available.
int ffprobe_frames(const std::string& path) {
    // Asks the shell first, so that a missing tool gives -1 and can be told apart from a count.
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) return -1;
    // The csv=p=0 format prints the bare number, which atoi can read. The path stands in single
    // quotes, so it may contain spaces but no single quote.
    const std::string command = "ffprobe -v error -count_frames -select_streams a:0 "
                                "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return got ? std::atoi(line) : -1;
}

// ---- real lame streams

struct LameFile {
    const char* name;
    int version, sample_rate, channels;
    bool crc;
    int tag_frames; // lame's Info frame, a real frame that decoders skip
};

// Parses `file` and checks every frame against the independent walk: result
// 0, header and side information as in the file, and a copy that is the
// frame's main data from the bit reservoir, bit for bit, with no fix-up.
void expect_exact_parse(const Bytes& file, int version, int sample_rate, int channels, bool crc,
                        std::size_t& frames, bool& short_blocks) {
    // The function returns void because the ASSERT macros leave it with a plain return; results go
    // out through the reference parameters. A caller has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE, or it would go on with a half-checked file.
    Bytes reservoir;
    const std::vector<WalkedFrame> walked = walk_frames(file, reservoir);
    frames = walked.size();
    // Without this an empty or unreadable file would pass, since the loop over the walked frames
    // would have nothing to check.
    ASSERT_GT(walked.size(), 3u);

    std::vector<Mp3Stream> states;
    const std::vector<ParsedFrame> parsed = parse_all(file, 100000, &states);
    // One element more than there are frames: the status that ended the parse. The parser must
    // agree with the walk on the number of frames before the two are compared index by index.
    ASSERT_EQ(parsed.size(), walked.size() + 1);
    EXPECT_EQ(parsed.back().result, ZELTO_MP3_ENDED) << "end of input after the last frame";
    for (std::size_t k = 0; k < walked.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const WalkedFrame& w = walked[k];
        const Mp3Stream& s = states[k];
        ASSERT_EQ(parsed[k].result, ZELTO_OK);
        EXPECT_EQ(s.header, w.header);
        EXPECT_EQ(s.version, version);
        EXPECT_EQ(s.sample_rate, sample_rate);
        EXPECT_EQ(s.channels, channels);
        // Compared with the walk and not with a parameter, because the bit rate changes from frame
        // to frame in ABR and VBR files.
        EXPECT_EQ(s.bitrate, w.bitrate);
        EXPECT_EQ((s.header[1] & 1) == 0, crc);
        EXPECT_EQ(s.main_data_begin, w.main_data_begin);
        ASSERT_EQ(s.side_info_length, static_cast<int>(w.side_info.size()));
        EXPECT_TRUE(std::equal(w.side_info.begin(), w.side_info.end(), s.side_info_bytes.begin()));

        // Rounds up to whole bytes: 1001 bits of main data take 126 bytes.
        const std::size_t bytes = static_cast<std::size_t>((w.main_bits + 7) / 8);
        ASSERT_EQ(parsed[k].main_data.size(), bytes);
        // Guards the index into reservoir below: a negative start would turn into a huge size_t.
        ASSERT_GE(w.reservoir_start, 0);
        for (std::size_t b = 0; b < bytes; ++b) {
            // Every byte but the last counts in full; the last one counts with the bits left over.
            // With 11 bits of main data the second byte has 3 used bits.
            const int used =
                b + 1 < bytes || w.main_bits % 8 == 0 ? 8 : static_cast<int>(w.main_bits % 8);
            // Keeps the used bits at the top of the byte: 3 used bits give 0xE0, 8 give 0xFF. What
            // follows them in the reservoir may be ancillary data or another frame's main data.
            const unsigned mask = (0xFF00u >> used) & 0xFF;
            ASSERT_EQ(parsed[k].main_data[b] & mask,
                      reservoir[static_cast<std::size_t>(w.reservoir_start) + b] & mask)
                << "byte " << b;
        }
        // lame's granules end exactly at part2_3_length: any fix-up here means
        // a code word was decoded with the wrong length.
        for (int gr = 0; gr < (s.version == 10 ? 2 : 1); ++gr) {
            for (int ch = 0; ch < s.channels; ++ch) {
                EXPECT_EQ(s.granule[gr][ch].fixup_bits, 0) << "granule " << gr << " channel " << ch;
                // The flag is set here and not cleared, so one variable can gather the answer over
                // several files.
                short_blocks |= s.granule[gr][ch].block_type == 2;
            }
        }
    }
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in LameFile's namespace.
// Failures then show the file name and not a dump of the struct's bytes.
void PrintTo(const LameFile& file, std::ostream* out) {
    *out << file.name;
}

class ParserOnLameFiles : public ::testing::TestWithParam<LameFile> {};

TEST_P(ParserOnLameFiles, EveryFrameParsesAndCopiesExactlyItsMainData) {
    const LameFile& expected = GetParam();
    // ZELTO_TEST_DATA_DIR is joined to the literal after it by the preprocessor stage, so the
    // build has to define it as a quoted string.
    const std::string path = std::string(ZELTO_TEST_DATA_DIR "/mp3/") + expected.name;
    const Bytes file = read_file(path);
    ASSERT_FALSE(file.empty()) << path;
    std::size_t frames = 0;
    bool short_blocks = false;
    ASSERT_NO_FATAL_FAILURE(expect_exact_parse(file, expected.version, expected.sample_rate,
                                               expected.channels, expected.crc, frames,
                                               short_blocks));
    // The file name decides here: a fixture with "short" in its name must contain a short block,
    // or it would no longer test what it was made for. Renaming such a file drops the check.
    if (std::string(expected.name).find("short") != std::string::npos) {
        EXPECT_TRUE(short_blocks) << "fixture meant to hold short blocks has none";
    }
    // Comes after the exact comparison on purpose: without ffprobe the test is reported as
    // skipped, but the parser has been checked by then and a failure still shows.
    const int probed = ffprobe_frames(path);
    if (probed < 0) GTEST_SKIP() << "ffprobe not available";
    // The walk counts lame's Info frame like any other and ffprobe does not, so a file with the
    // tag has one frame more than ffprobe reports.
    EXPECT_EQ(static_cast<int>(frames), probed + expected.tag_frames);
}

// The version, rate, channel count and CRC flag are written out here and not taken from the walk,
// so a header misread in the same way by walk and parser would still be caught.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ParserOnLameFiles,
    ::testing::Values(LameFile{"mpeg1_joint_128.mp3", 10, 44100, 2, false, 0},
                      LameFile{"mpeg1_mono_48k_crc.mp3", 10, 48000, 1, true, 0},
                      LameFile{"mpeg1_32k_short_blocks.mp3", 10, 32000, 2, false, 0},
                      LameFile{"mpeg1_with_info_tag.mp3", 10, 44100, 1, false, 1},
                      LameFile{"mpeg2_22050_stereo_vbr.mp3", 20, 22050, 2, false, 0},
                      LameFile{"mpeg2_16k_joint_abr_crc.mp3", 20, 16000, 2, true, 0},
                      LameFile{"mpeg2_24000_mono.mp3", 20, 24000, 1, false, 0},
                      LameFile{"mpeg25_11025_joint_vbr.mp3", 25, 11025, 2, false, 0},
                      LameFile{"mpeg25_8000_mono.mp3", 25, 8000, 1, false, 0},
                      LameFile{"mpeg25_12000_stereo.mp3", 25, 12000, 2, false, 0}),
    [](const auto& test_info) {
        // GoogleTest allows letters, digits and underscores in these names, so the extension has
        // to go. The part before the first dot must therefore be unique among the fixtures.
        std::string name = test_info.param.name;
        return name.substr(0, name.find('.'));
    });

// A 16-bit stereo RIFF WAVE of half a second at 44.1 kHz: two tones and
// noise bursts every 100 ms, whose attacks make lame switch to short blocks.
void write_test_wav(const std::string& path) {
    constexpr int RATE = 44100, FRAMES = RATE / 2;
    Bytes wav;
    // Writes the low bytes first, as RIFF wants them: le(0x1234, 2) appends 0x34, 0x12.
    const auto le = [&wav](unsigned value, int bytes) {
        for (int k = 0; k < bytes; ++k)
            wav.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    };
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 bytes: a 44-byte header less 8 is 36, plus 22050 frames
    // of 4 bytes, gives 88236.
    le(36 + FRAMES * 4, 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format chunk in order: its size, PCM, two channels, sample rate, bytes per second
    // (176400), bytes per sample frame and bits per sample.
    le(16, 4), le(1, 2), le(2, 2), le(RATE, 4), le(RATE * 4, 4), le(4, 2), le(16, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    le(FRAMES * 4, 4);
    // A fixed seed and unsigned arithmetic that wraps give the same noise on each run, so the
    // input to lame does not change between runs.
    std::uint32_t noise = 12345;
    for (int n = 0; n < FRAMES; ++n) {
        noise = noise * 1664525u + 1013904223u;
        // 4410 samples are 100 ms, and the first 600 of them, about 14 ms, carry noise. The upper
        // 16 bits less 32768 lie in -32768..32767, so a burst stays within about 13107 either way.
        const double burst = n % 4410 < 600 ? (static_cast<int>(noise >> 16) - 32768) * 0.4 : 0.0;
        // Tone and burst together peak near 19107 on the left and 14175 on the right, inside the
        // 16-bit range, so the conversion below does not wrap.
        const double left = 6000 * std::sin(2 * M_PI * 440 * n / RATE) + burst;
        const double right = 5000 * std::sin(2 * M_PI * 1250 * n / RATE) + burst * 0.7;
        // Goes through int because converting a negative double straight to unsigned is undefined;
        // the mask then keeps the two's complement bits, so -1 becomes 0xFFFF.
        le(static_cast<unsigned>(static_cast<int>(left)) & 0xFFFF, 2);
        le(static_cast<unsigned>(static_cast<int>(right)) & 0xFFFF, 2);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
}

TEST(ParserOnLameSettings, EveryRateModeAndBitRateModeParsesExactly) {
    if (std::system("command -v lame >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame not installed";
    // The files go under the build directory and are left there, so a failing run can be looked at
    // afterwards. The next run overwrites them under the same names.
    const std::filesystem::path dir =
        std::filesystem::path(ZELTO_BINARY_DIR) / "parser_lame_settings";
    std::filesystem::create_directories(dir);
    const std::string source = (dir / "source.wav").string();
    write_test_wav(source);

    struct Rate {
        const char* khz;
        int hz, version;
        const char* cbr; // a CBR bit rate of the version
    };
    // The kHz text is what lame's --resample option takes, the Hz value is what the parser must
    // report. The CBR rates reach both ends of their tables, 8 kbit/s at 16 kHz and 320 at 32 kHz.
    const Rate rates[] = {
        {"8", 8000, 25, "16"},    {"11.025", 11025, 25, "32"}, {"12", 12000, 25, "64"},
        {"16", 16000, 20, "8"},   {"22.05", 22050, 20, "160"}, {"24", 24000, 20, "64"},
        {"32", 32000, 10, "320"}, {"44.1", 44100, 10, "128"},  {"48", 48000, 10, "32"}};
    const char* modes[] = {"m", "s", "j"};
    int run = 0;
    bool short_blocks = false;
    for (const Rate& rate : rates) {
        for (const char* mode : modes) {
            // Cycle through CBR, ABR and VBR, and put a CRC on every other run.
            const int kind = run % 3;
            // Nine rates and three modes make 27 runs. With three modes run % 3 is also the index
            // of the mode, so mono goes with CBR, "s" with ABR and "j" with VBR. The CRC
            // alternates, and as each rate takes an odd number of runs, each mode is tried with
            // and without it. A fourth mode would change this pairing.
            const bool crc = run % 2 == 1;
            std::string options = kind == 0   ? std::string("-b ") + rate.cbr
                                  : kind == 1 ? std::string("--abr 48")
                                              : "-V " + std::to_string(run % 10);
            options += std::string(" -m ") + mode + " --resample " + rate.khz + (crc ? " -p" : "");
            const std::string output = (dir / ("run" + std::to_string(run) + ".mp3")).string();
            SCOPED_TRACE("lame " + options);
            ASSERT_EQ(
                std::system(
                    ("lame --quiet " + options + " '" + source + "' '" + output + "'").c_str()),
                0);
            std::size_t frames = 0;
            // Mode "m" gives one channel, "s" and "j" two. The rate and version come from the
            // table, so a file that lame resampled to something else would fail here.
            ASSERT_NO_FATAL_FAILURE(expect_exact_parse(read_file(output), rate.version, rate.hz,
                                                       mode[0] == 'm' ? 1 : 2, crc, frames,
                                                       short_blocks));
            ++run;
        }
    }
    // Checked once for all runs together, since a single setting may well encode the bursts
    // without short blocks.
    EXPECT_TRUE(short_blocks);
}

// ---- hand-built frames

struct BitWriter {
    Bytes bytes;
    // Bits written so far; the tests use it as the exact length, which bytes alone cannot give
    // because the last byte is padded with zeros.
    long bits = 0;
    // Writes the lowest count bits of value, most significant first: put(5, 3) into an empty
    // writer gives 0xA0. A count of 0 writes nothing, which the scale factor tests use for bands
    // without bits.
    void put(unsigned value, int count) {
        for (int k = count - 1; k >= 0; --k) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> k) & 1) bytes.back() |= static_cast<std::uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
    }
    void put_string(const std::string& ones_and_zeros) {
        for (char c : ones_and_zeros)
            put(c == '1' ? 1 : 0, 1);
    }
};

// Side information of one granule and channel. The defaults describe a long block with no main
// data, so a test sets just the fields it is about.
struct Granule {
    int part2_3_length = 0;
    int big_values = 0;
    int scalefac_compress = 0;
    // Decides which of the fields below reach the frame: with 0 the block type and mixed flag are
    // not written, with 1 the third table and both region counts are not.
    int window_switching_flag = 0;
    int block_type = 0;
    int mixed_block_flag = 0;
    std::array<int, 3> table_select{};
    int region0_count = 0, region1_count = 0;
    int count1table_select = 1; // table B: four bits per quadruple
};

// Writes 59 bits for MPEG-1 and 63 otherwise, whatever the granule holds. Both branches on the
// window switching flag come to 22 bits (2 + 1 + 5 + 5 + 9 and 15 + 4 + 3), so the fields after
// them stay in place.
void put_granule(BitWriter& w, const Granule& g, bool mpeg1) {
    w.put(static_cast<unsigned>(g.part2_3_length), 12);
    w.put(static_cast<unsigned>(g.big_values), 9);
    w.put(0, 8); // global_gain
    w.put(static_cast<unsigned>(g.scalefac_compress), mpeg1 ? 4 : 9);
    w.put(static_cast<unsigned>(g.window_switching_flag), 1);
    if (g.window_switching_flag != 0) {
        w.put(static_cast<unsigned>(g.block_type), 2);
        w.put(static_cast<unsigned>(g.mixed_block_flag), 1);
        w.put(static_cast<unsigned>(g.table_select[0]), 5);
        w.put(static_cast<unsigned>(g.table_select[1]), 5);
        // Three subblock gains of 3 bits each, all zero.
        w.put(0, 9);
    } else {
        for (int t : g.table_select)
            w.put(static_cast<unsigned>(t), 5);
        w.put(static_cast<unsigned>(g.region0_count), 4);
        w.put(static_cast<unsigned>(g.region1_count), 3);
    }
    if (mpeg1) w.put(0, 1); // preflag
    w.put(0, 1);            // scalefac_scale
    w.put(static_cast<unsigned>(g.count1table_select), 1);
}

// An MPEG-1 mono frame: `header` (4 bytes), [CRC], side information, then
// `main` at the start of the payload, the rest of the payload zero.
Bytes mpeg1_mono_frame(std::array<std::uint8_t, 4> header, int main_data_begin, const Granule& g0,
                       const Granule& g1, const Bytes& main, int frame_length, unsigned scfsi = 0) {
    // 9 + 5 + 4 bits and two granules of 59 make 136, exactly the 17 bytes of MPEG-1 mono side
    // information, so no padding gets between it and the payload.
    BitWriter side;
    side.put(static_cast<unsigned>(main_data_begin), 9);
    side.put(0, 5); // private bits
    side.put(scfsi, 4);
    put_granule(side, g0, true);
    put_granule(side, g1, true);
    Bytes frame(header.begin(), header.end());
    if ((header[1] & 1) == 0) frame.insert(frame.end(), {0xAB, 0xCD});
    frame.insert(frame.end(), side.bytes.begin(), side.bytes.end());
    // Goes to the start of this frame's payload even when main_data_begin is not 0. The frame's
    // main data then begins in earlier payloads, and these bytes come after it or serve a later
    // frame.
    frame.insert(frame.end(), main.begin(), main.end());
    // Fills up with zeros but also cuts: a main longer than the payload would lose its end without
    // notice. The length must be the one the header implies, or the next frame is not where the
    // parser looks for it.
    frame.resize(static_cast<std::size_t>(frame_length), 0);
    return frame;
}

// MPEG-1, 44.1 kHz, 128 kbit/s, mono: 417 bytes, payload 396.
constexpr std::array<std::uint8_t, 4> MONO_128 = {0xFF, 0xFB, 0x90, 0xC0};
// 128 * 144000 / 44100 rounded down; less 4 bytes of header and 17 of side information it leaves
// 396.
constexpr int MONO_128_LENGTH = 417;
// MPEG-1, 32 kHz, 320 kbit/s, mono: 1440 bytes, payload 1419.
constexpr std::array<std::uint8_t, 4> MONO_320_32K = {0xFF, 0xFB, 0xE8, 0xC0};
// 320 * 144000 / 32000 divides evenly, so there is no rounding; less the same 21 bytes it leaves
// 1419.
constexpr int MONO_320_32K_LENGTH = 1440;

// With big_values and scalefac_compress at 0 there are neither pairs nor scale factor bits, so the
// whole length is read as quadruples of table B. A length of 0 makes an empty granule.
Granule count1_only(int part2_3_length) {
    Granule g;
    g.part2_3_length = part2_3_length;
    return g;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Compares the first bits alone, so padding after them may differ. Both vectors must hold at least
// that many bits.
bool same_bits(const Bytes& a, const Bytes& b, long bits) {
    for (long k = 0; k < bits; ++k) {
        const auto bit = [k](const Bytes& v) {
            return (v[static_cast<std::size_t>(k / 8)] >> (7 - k % 8)) & 1;
        };
        if (bit(a) != bit(b)) return false;
    }
    return true;
}

TEST(ParserFixUp, OverrunIsPushedBackAndShortfallIsReadSoGranulesEndOnTheirLength) {
    struct Case {
        const char* what;
        int length0, length1;
        std::string bits; // main data of both granules, end to end
    };
    // In table B, 1111 is four zeros and has no sign bits; a 0 bit in the code marks a value that
    // is followed by a sign. That is why 1101 takes 5 bits, and the first case stops at bit 9
    // where granule 0 should end at bit 6.
    const Case cases[] = {
        // Granule 0 (6 bits): quadruple 1111, then 1101 with a sign bit runs 3 bits
        // past its end into granule 1, which must still start at bit 6 (0111 + sign).
        {"overrun with a sign bit", 6, 5,
         "111111"
         "01111"},
        // Granule 0: 143 quadruples stop at value 572, 28 further bits are read
        // and dropped; granule 1 then starts at bit 600.
        {"shortfall after the count-1 region", 600, 5, std::string(600, '1') + "01111"},
        // Granule 0 ends inside the first quadruple: its 4 bits go back but 2.
        {"overrun inside the first quadruple", 2, 4,
         "11"
         "1111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter main;
        main.put_string(c.bits);
        const Bytes frame = mpeg1_mono_frame(MONO_128, 0, count1_only(c.length0),
                                             count1_only(c.length1), main.bytes, MONO_128_LENGTH);
        std::vector<Mp3Stream> states;
        // The frame is sent twice to show that a fix-up leaves the reader in order for what
        // follows: the second copy must give the same bits as the first.
        const auto parsed = parse_all(concat({frame, frame}), 100000, &states);
        ASSERT_EQ(parsed.size(), 3u);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(parsed[k].result, ZELTO_OK);
            // Proves that the case took the fix-up path at all; without it a wrong bit string
            // could pass as an ordinary granule.
            EXPECT_NE(states[static_cast<std::size_t>(k)].granule[0][0].fixup_bits, 0);
            // Rounded up to bytes, the three cases give 11 bits in 2 bytes, 605 in 76 and 6 in 1.
            const long total = c.length0 + c.length1;
            ASSERT_EQ(static_cast<long>(parsed[k].main_data.size()), (total + 7) / 8);
            EXPECT_TRUE(same_bits(parsed[k].main_data, main.bytes, total));
        }
        EXPECT_EQ(parsed[2].result, ZELTO_MP3_ENDED);
    }
}

TEST(ParserMainData, ReachBackIsLimitedToWhatTheReaderHolds) {
    // First frame of a stream reaching back: nothing is held.
    const Bytes reaching =
        mpeg1_mono_frame(MONO_128, 10, count1_only(0), count1_only(0), {}, MONO_128_LENGTH);
    EXPECT_EQ(parse_all(reaching)[0].result, ZELTO_MP3_INVALID_FRAME);

    // main_data_begin 0 first, then a frame whose main data is the last 100
    // bytes of the first frame's payload.
    Bytes tail(100);
    // The bytes count down from 0xFF and are all different, so a copy that starts one byte off
    // cannot match.
    for (std::size_t k = 0; k < tail.size(); ++k)
        tail[k] = static_cast<std::uint8_t>(0xFF - k);
    // 296 zero bytes and then the tail fill the 396-byte payload exactly, which puts the tail
    // directly before the second frame's payload.
    Bytes payload(396 - 100, 0);
    payload.insert(payload.end(), tail.begin(), tail.end());
    const Bytes first =
        mpeg1_mono_frame(MONO_128, 0, count1_only(0), count1_only(0), payload, MONO_128_LENGTH);
    // Reaching back 100 bytes and reading 800 bits covers the tail and nothing of this frame's own
    // payload. What the bytes spell as code words does not matter, as the granule is made to end
    // at bit 800.
    const Bytes second =
        mpeg1_mono_frame(MONO_128, 100, count1_only(800), count1_only(0), {}, MONO_128_LENGTH);
    const auto parsed = parse_all(concat({first, second}));
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0].result, ZELTO_OK);
    EXPECT_TRUE(parsed[0].main_data.empty());
    ASSERT_EQ(parsed[1].result, ZELTO_OK);
    EXPECT_EQ(parsed[1].main_data, tail);

    // One byte further back than the previous payload reaches.
    const Bytes too_far =
        mpeg1_mono_frame(MONO_128, 397, count1_only(8), count1_only(0), {}, MONO_128_LENGTH);
    // The first payload has 396 bytes, so 397 asks for one that was never there. This is refused
    // as an invalid frame and not as the end of input.
    EXPECT_EQ(parse_all(concat({first, too_far}))[1].result, ZELTO_MP3_INVALID_FRAME);
}

TEST(ParserMainData, PayloadLargerThanTheRingStaysReachableWithoutOverrun) {
    // 1419-byte payloads with no main data of their own: more than the ring
    // holds. Each next frame takes the last 511 bytes of the previous payload.
    std::vector<Bytes> tails;
    Bytes stream;
    for (int k = 0; k < 4; ++k) {
        Bytes payload(1419);
        // The values step by 7 within a payload and shift by 13 from one frame to the next, so
        // bytes left over from an older payload do not match the expected ones.
        for (std::size_t b = 0; b < payload.size(); ++b)
            payload[b] = static_cast<std::uint8_t>(b * 7 + k * 13 + 1);
        // 511 is the most that the 9-bit main_data_begin can express.
        tails.emplace_back(payload.end() - 511, payload.end());
        // The frame's own main data (all of the previous tail) sits before
        // its payload, so the payload is free for the next frame.
        const int mdb = k == 0 ? 0 : 511;
        // 511 bytes are 4088 bits, just under the 4095 that a 12-bit length can hold.
        const int bits = k == 0 ? 0 : 511 * 8;
        // The limit would move any excess into granule 1; at 4088 bits granule 0 takes it all and
        // granule 1 gets 0.
        Granule g0 = count1_only(std::min(bits, 4095));
        Granule g1 = count1_only(bits - g0.part2_3_length);
        const Bytes frame =
            mpeg1_mono_frame(MONO_320_32K, mdb, g0, g1, payload, MONO_320_32K_LENGTH);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const auto parsed = parse_all(stream);
    ASSERT_EQ(parsed.size(), 5u);
    EXPECT_EQ(parsed[0].result, ZELTO_OK);
    for (int k = 1; k < 4; ++k) {
        ASSERT_EQ(parsed[k].result, ZELTO_OK) << k;
        // Frame k returns the tail of frame k - 1, so the reader must have dropped the front of a
        // payload it could not hold and kept the newest bytes.
        EXPECT_EQ(parsed[k].main_data, tails[static_cast<std::size_t>(k - 1)]) << k;
    }
    EXPECT_EQ(parsed[4].result, ZELTO_MP3_ENDED);
}

TEST(ParserHeader, InvalidHeadersStopTheStream) {
    struct Case {
        const char* what;
        std::array<std::uint8_t, 4> header;
    };
    // Apart from the tag, each case changes one field of MONO_128: 0x9C sets the sample rate bits
    // to 3, 0x7B clears the first of the sync bits in the second byte. The rejection can thus be
    // put down to that field.
    const Case cases[] = {
        {"free format", {0xFF, 0xFB, 0x00, 0xC0}},
        {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0xC0}},
        {"sample-rate index 3", {0xFF, 0xFB, 0x9C, 0xC0}},
        {"Layer I", {0xFF, 0xFF, 0x90, 0xC0}},
        {"Layer II", {0xFF, 0xFD, 0x90, 0xC0}},
        {"no sync", {0xFF, 0x7B, 0x90, 0xC0}},
        {"an ID3v1 tag", {'T', 'A', 'G', 'x'}},
    };
    const Bytes good =
        mpeg1_mono_frame(MONO_128, 0, count1_only(0), count1_only(0), {}, MONO_128_LENGTH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        // Replaces the four header bytes only; side information and payload stay valid, so the
        // header alone is to blame for the failure.
        std::copy(c.header.begin(), c.header.end(), bad.begin());
        // The good frame in front shows that the bad header is refused in mid-stream as well; the
        // second input below has it as the very first frame.
        const auto parsed = parse_all(concat({good, bad, good}), 3);
        ASSERT_EQ(parsed.size(), 2u);
        EXPECT_EQ(parsed[0].result, ZELTO_OK);
        EXPECT_EQ(parsed[1].result, ZELTO_MP3_INVALID_FRAME);

        // A stopped stream stays stopped, even though a good frame follows.
        const Bytes input = concat({bad, good});
        MemorySource source{&input};
        // Opened by hand because parse_all gives up at the first failure, while this check needs a
        // second read after it.
        Mp3Stream* stream = mp3_open(memory_read, &source, HEAP);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(mp3_read_frame(stream), ZELTO_MP3_INVALID_FRAME);
        EXPECT_EQ(stream->status, MP3_STATUS_STOPPED);
        // Repeats the first failure's status; had the parser gone on to look for the next header,
        // the good frame could have given ZELTO_OK.
        EXPECT_EQ(mp3_read_frame(stream), ZELTO_MP3_INVALID_FRAME);
        mp3_close(stream);
    }
}

TEST(ParserSideInfo, ImpossibleSideInformationStopsTheStream) {
    Granule too_many = count1_only(0);
    too_many.big_values = 289; // more than 576 values
    // Window switching with block type 0 contradicts itself, since type 0 is the normal block that
    // needs no switching.
    Granule switched_normal = count1_only(0);
    switched_normal.window_switching_flag = 1;
    switched_normal.block_type = 0;
    const Granule good = count1_only(0);
    // The bad granule is the second one, so the parser must check each granule and not just the
    // first.
    for (const Granule& bad : {too_many, switched_normal}) {
        const Bytes frame = mpeg1_mono_frame(MONO_128, 0, good, bad, {}, MONO_128_LENGTH);
        const Bytes ok = mpeg1_mono_frame(MONO_128, 0, good, good, {}, MONO_128_LENGTH);
        const auto parsed = parse_all(concat({frame, ok}));
        ASSERT_EQ(parsed.size(), 1u);
        EXPECT_EQ(parsed[0].result, ZELTO_MP3_INVALID_FRAME);
    }
    // 288 pairs are still a frame.
    Granule most = count1_only(0);
    // 288 pairs are exactly the 576 values of a granule. All tables selected are 0, which has no
    // code bits, so a length of 0 is consistent with them.
    most.big_values = 288;
    const auto parsed = parse_all(mpeg1_mono_frame(MONO_128, 0, most, good, {}, MONO_128_LENGTH));
    EXPECT_EQ(parsed[0].result, ZELTO_OK);
}

TEST(ParserInput, TruncatedInputEndsTheStreamAndCutMainDataIsInvalid) {
    BitWriter main;
    main.put_string("111111"
                    "01111");
    const Bytes frame =
        mpeg1_mono_frame(MONO_128, 0, count1_only(6), count1_only(5), main.bytes, MONO_128_LENGTH);
    // Made from the plain frame by clearing the protection bit and pushing the rest back by two
    // bytes. The header still says 417 bytes, so the end is cut to that length and the payload
    // shrinks to 394; the main data keeps its 2 bytes.
    Bytes crc_frame = frame;
    crc_frame[1] = 0xFA; // protection bit 0: two CRC bytes follow the header
    crc_frame.insert(crc_frame.begin() + 4, {0x12, 0x34});
    crc_frame.resize(MONO_128_LENGTH);

    struct Case {
        const char* what;
        Bytes input;
        // The results in order, with the one that ends the parse last; their number is therefore
        // checked too.
        std::vector<zelto_status> results;
    };
    constexpr zelto_status OK = ZELTO_OK;
    constexpr zelto_status ENDED = ZELTO_MP3_ENDED;
    constexpr zelto_status INVALID = ZELTO_MP3_INVALID_FRAME;
    // The first n bytes of the input; n must not exceed its size.
    const auto cut = [](const Bytes& b, std::size_t n) {
        return Bytes(b.begin(), b.begin() + static_cast<long>(n));
    };
    // The cuts follow the frame's layout of 4 header, 17 side information and 396 payload bytes.
    // The cut at 100 leaves 79 payload bytes, enough for the 2 bytes of main data, so the frame is
    // good and the end shows on the next read. The cut at 22 leaves one of those 2 bytes, which
    // makes the frame invalid.
    const Case cases[] = {
        {"empty input", {}, {ENDED}},
        {"inside the header", cut(frame, 3), {ENDED}},
        {"inside the CRC", cut(crc_frame, 5), {ENDED}},
        {"inside the side information", cut(frame, 4 + 16), {ENDED}},
        {"inside the payload, main data complete", cut(frame, 100), {OK, ENDED}},
        {"inside the payload, main data cut", cut(frame, 4 + 17 + 1), {INVALID}},
        {"a frame with a CRC", concat({crc_frame, frame}), {OK, OK, ENDED}},
        {"trailing bytes that are not a frame", concat({frame, Bytes(10, 0x00)}), {OK, INVALID}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = parse_all(c.input);
        ASSERT_EQ(parsed.size(), c.results.size());
        for (std::size_t k = 0; k < parsed.size(); ++k) {
            EXPECT_EQ(parsed[k].result, c.results[k]) << "frame " << k;
            if (parsed[k].result == ZELTO_OK) {
                // 11 bits are the 6 and 5 of the two granules; the last 5 bits of the second byte
                // are left out.
                EXPECT_TRUE(same_bits(parsed[k].main_data, main.bytes, 11));
            }
        }
    }

    // Main data promising more bits than the payload holds: the code words
    // run out (-2); the stream goes on with the next frame.
    const Bytes overlong =
        mpeg1_mono_frame(MONO_128, 0, count1_only(4000), count1_only(0), {}, MONO_128_LENGTH);
    const auto parsed = parse_all(concat({overlong, frame}));
    // The count is 1 because parse_all stops at the first failure, not because the stream is
    // stopped; the reads below show the difference.
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].result, ZELTO_MP3_INVALID_FRAME);
    const Bytes input = concat({overlong, frame});
    MemorySource source{&input};
    Mp3Stream* stream = mp3_open(memory_read, &source, HEAP);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(mp3_read_frame(stream), ZELTO_MP3_INVALID_FRAME);
    // Broken main data spoils one frame, whereas an invalid header stops the stream for good. The
    // parser still knows where the next frame begins, as header and side information were valid.
    EXPECT_EQ(mp3_read_frame(stream), ZELTO_OK);
    mp3_close(stream);
}

// MPEG-2, 22050 Hz, 64 kbit/s, joint stereo: 208 bytes, side info 17.
Bytes lsf_stereo_frame(std::uint8_t byte3, const Granule& ch0, const Granule& ch1,
                       const Bytes& main) {
    // 10 bits and two channels of 63 make 136, again exactly 17 bytes. There is one granule per
    // frame in MPEG-2, so the two calls are the two channels.
    BitWriter side;
    side.put(0, 8 + 2); // main_data_begin, private bits
    put_granule(side, ch0, false);
    put_granule(side, ch1, false);
    // 0xF3 is MPEG-2 Layer III without CRC, and 0x80 is bit-rate index 8 with sample-rate index 0.
    // The last byte is left to the caller because its mode and mode extension bits decide how
    // channel 1 is read.
    Bytes frame = {0xFF, 0xF3, 0x80, byte3};
    frame.insert(frame.end(), side.bytes.begin(), side.bytes.end());
    frame.insert(frame.end(), main.begin(), main.end());
    // 64 * 72000 / 22050 rounded down.
    frame.resize(208, 0);
    return frame;
}

TEST(ParserScaleFactors, Mpeg2RangesIntensityAndPreflag) {
    // Channel 0: scalefac_compress 505 (range 500..511: slen 1, 2 over 11 and
    // 10 bands, preflag set). Channel 1: scalefac_compress 380, which with
    // intensity stereo is read as 190 (slen 0, 2, 2, 0 over 6, 6, 6, 3 bands)
    // and without as 380 (slen 4, 3, 3, 0 over 6, 5, 5, 5 bands).
    struct Case {
        const char* what;
        // Both values are joint stereo and differ in the mode extension: 0x50 turns on intensity,
        // 0x60 middle/side.
        std::uint8_t byte3;
        // part2_3_length of channel 1, equal to the sum of its field widths: 12 bands of 2 bits
        // are 24, and 6 * 4 + 10 * 3 are 54.
        int length1;
        std::vector<std::pair<int, int>> fields1; // (bits, value) per band 0..
    };
    // The first six bands have no bits and must be stored as 0. The last three of the 21, also
    // without bits, are not listed and so not checked.
    std::vector<std::pair<int, int>> intensity(6, {0, 0});
    for (int v : {1, 2, 3, 0, 1, 2, 3, 3, 3, 3, 3, 2})
        intensity.push_back({2, v});
    // Sixteen bands are listed, as the last five have no bits. b % 7 is at most 6 and so fits the
    // narrower 3-bit fields.
    std::vector<std::pair<int, int>> normal;
    for (int b = 0; b < 16; ++b)
        normal.push_back({b < 6 ? 4 : 3, b % 7});
    const Case cases[] = {
        {"intensity stereo", 0x50, 24, intensity},
        {"middle/side only", 0x60, 54, normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter main;
        // Eleven 1-bit values (0, 1, 0, ...) and ten 2-bit values that alternate between 2 and 1
        // add up to the 31 bits given to channel 0 below. Channel 1 follows without any alignment.
        for (int b = 0; b < 21; ++b)
            main.put(static_cast<unsigned>(b % 2 + (b < 11 ? 0 : 1)), b < 11 ? 1 : 2);
        for (const auto& [bits, value] : c.fields1)
            main.put(static_cast<unsigned>(value), bits);
        Granule ch0 = count1_only(31);
        ch0.scalefac_compress = 505;
        Granule ch1 = count1_only(c.length1);
        // The same 380 in both cases, so any difference in how channel 1 is read comes from the
        // header byte.
        ch1.scalefac_compress = 380;
        std::vector<Mp3Stream> states;
        const auto parsed = parse_all(lsf_stereo_frame(c.byte3, ch0, ch1, main.bytes), 1, &states);
        ASSERT_EQ(parsed[0].result, ZELTO_OK);
        const Mp3Stream& s = states[0];
        EXPECT_EQ(s.version, 20);
        // MPEG-2 sends no preflag bit; the parser has to derive it from scalefac_compress, 505
        // here against 380 in channel 1.
        EXPECT_EQ(s.granule[0][0].preflag, 1);
        EXPECT_EQ(s.granule[0][1].preflag, 0);
        for (int b = 0; b < 21; ++b)
            EXPECT_EQ(s.scalefac_long[0][b], b % 2 + (b < 11 ? 0 : 1)) << "channel 0 band " << b;
        for (std::size_t b = 0; b < c.fields1.size(); ++b)
            EXPECT_EQ(s.scalefac_long[1][b], c.fields1[b].second) << "channel 1 band " << b;
        // 31 + 24 = 55 bits take 7 bytes, 31 + 54 = 85 bits take 11.
        EXPECT_EQ(static_cast<long>(parsed[0].main_data.size()), (31 + c.length1 + 7) / 8);
    }
}

// One scale factor in transmission order: long band, or short band and window.
struct ScaleFactorSlot {
    // When true, window has no meaning and is left at 0.
    bool is_long;
    int band, window, bits;
};

// Lists the scale factors of an MPEG-1 granule in the order they are sent, which is also the order
// in which the test writes them.
std::vector<ScaleFactorSlot> mpeg1_slots(int slen1, int slen2, int block_type, int mixed,
                                         unsigned scfsi, int granule) {
    std::vector<ScaleFactorSlot> slots;
    // The three windows of a band come together before the next band starts.
    const auto shorts = [&](int from, int to, int bits) {
        for (int band = from; band < to; ++band)
            for (int w = 0; w < 3; ++w)
                slots.push_back({false, band, w, bits});
    };
    if (block_type == 2) {
        if (mixed != 0) {
            // A mixed block has long bands 0 to 7 in place of short bands 0 to 2, then goes on
            // with short band 3. That makes 8 + 9 values of slen1 and 18 of slen2, 35 in all
            // against 36 for a pure short block.
            for (int band = 0; band < 8; ++band)
                slots.push_back({true, band, 0, slen1});
            shorts(3, 6, slen1);
        } else {
            shorts(0, 6, slen1);
        }
        shorts(6, 12, slen2);
        // Returns before scfsi is looked at: with short blocks both granules send all their scale
        // factors.
        return slots;
    }
    const int group_start[5] = {0, 6, 11, 16, 21};
    for (int group = 0; group < 4; ++group) {
        // The top bit of scfsi belongs to group 0. For 0xA (1010) granule 1 leaves out groups 0
        // and 2 and sends bands 6 to 10 and 16 to 20; granule 0 has nothing to reuse and sends
        // everything.
        if (granule == 1 && ((scfsi >> (3 - group)) & 1) != 0) continue;
        for (int band = group_start[group]; band < group_start[group + 1]; ++band)
            slots.push_back({true, band, 0, group < 2 ? slen1 : slen2});
    }
    return slots;
}

std::vector<ScaleFactorSlot> lsf_slots(const std::array<int, 4>& slen,
                                       const std::array<int, 4>& counts, int block_type,
                                       int mixed) {
    // First the bands in the order they are sent, still without a size; the parts are laid over
    // them afterwards, because a part's boundary does not depend on where a long or short section
    // ends.
    std::vector<ScaleFactorSlot> order;
    if (block_type != 2) {
        for (int band = 0; band < 21; ++band)
            order.push_back({true, band, 0, 0});
    } else {
        if (mixed != 0)
            for (int band = 0; band < 6; ++band)
                order.push_back({true, band, 0, 0});
        // A mixed block goes from six long bands straight to short band 3. The list runs to band
        // 12, one more than the counts in this test use: 36 short values end at band 11.
        for (int band = mixed != 0 ? 3 : 0; band < 13; ++band)
            for (int w = 0; w < 3; ++w)
                order.push_back({false, band, w, 0});
    }
    std::vector<ScaleFactorSlot> slots;
    std::size_t next = 0;
    for (int part = 0; part < 4; ++part)
        for (int k = 0; k < counts[part]; ++k, ++next) {
            // The counts must not add up to more than order holds, as next is not checked against
            // its size.
            slots.push_back(order[next]);
            slots.back().bits = slen[part];
        }
    return slots;
}

TEST(ParserScaleFactors, EveryBlockKindReadsItsBandsWithTheirSizes) {
    // Granules holding nothing but scale factors, each a distinct value; the
    // stored scale factors must be those values in their bands.
    struct Case {
        const char* what;
        bool mpeg1;
        // Must agree with slen and counts below, which are written out by hand. For 399 in MPEG-2,
        // 399 / 16 = 24 splits by 5 into 4 and 4, and the remainder 15 splits by 4 into 3 and 3.
        int scalefac_compress, block_type, mixed;
        unsigned scfsi;            // MPEG-1: groups granule 1 takes from granule 0
        std::array<int, 4> slen;   // MPEG-1: slen1, slen2
        std::array<int, 4> counts; // MPEG-2: bands per part
    };
    const Case cases[] = {
        {"MPEG-1 long", true, 15, 0, 0, 0x0, {4, 3}, {}},
        {"MPEG-1 long, scfsi groups 0 and 2", true, 15, 0, 0, 0xA, {4, 3}, {}},
        {"MPEG-1 long, all groups reused", true, 9, 0, 0, 0xF, {2, 2}, {}},
        {"MPEG-1 short (scfsi does not apply)", true, 15, 2, 0, 0xF, {4, 3}, {}},
        {"MPEG-1 mixed", true, 14, 2, 1, 0x0, {4, 2}, {}},
        {"MPEG-1 start block", true, 7, 1, 0, 0x0, {1, 3}, {}},
        {"MPEG-2 long, below 400", false, 399, 0, 0, 0, {4, 4, 3, 3}, {6, 5, 5, 5}},
        {"MPEG-2 short, below 400", false, 399, 2, 0, 0, {4, 4, 3, 3}, {9, 9, 9, 9}},
        {"MPEG-2 mixed, below 400", false, 399, 2, 1, 0, {4, 4, 3, 3}, {6, 9, 9, 9}},
        {"MPEG-2 short, 400 to 499", false, 499, 2, 0, 0, {4, 4, 3, 0}, {9, 9, 12, 6}},
        {"MPEG-2 long, 500 and above", false, 511, 3, 0, 0, {3, 2, 0, 0}, {11, 10, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<std::array<int, 22>, 2> expected_long{};
        std::array<std::array<std::array<int, 3>, 13>, 2> expected_short{};
        // 39 is 13 short bands of 3 windows, flattened as band * 3 + window.
        std::vector<bool> checked_long(22), checked_short(39);
        BitWriter main;
        std::array<int, 2> bits{};
        for (int gr = 0; gr < (c.mpeg1 ? 2 : 1); ++gr) {
            const auto slots =
                c.mpeg1 ? mpeg1_slots(c.slen[0], c.slen[1], c.block_type, c.mixed, c.scfsi, gr)
                        : lsf_slots(c.slen, c.counts, c.block_type, c.mixed);
            for (std::size_t k = 0; k < slots.size(); ++k) {
                const ScaleFactorSlot& slot = slots[k];
                // Adding 7 per slot makes neighbours differ where the field is wide enough: in 4
                // bits the first values are 3, 10, 1, and granule 1 starts with 8. A field of 0
                // bits has the mask 0 and expects a 0.
                const int value = static_cast<int>(k * 7 + 3 + gr * 5) & ((1 << slot.bits) - 1);
                main.put(static_cast<unsigned>(value), slot.bits);
                // The sum becomes the granule's part2_3_length, which leaves no bits for code
                // words after the scale factors.
                bits[gr] += slot.bits;
                if (slot.is_long) {
                    // Granule 1 overwrites what granule 0 put here, while groups reused through
                    // scfsi keep granule 0's value. This matches the stream's state, which is
                    // looked at after the whole frame.
                    expected_long[0][slot.band] = value;
                    checked_long[slot.band] = true;
                } else {
                    expected_short[0][slot.band][slot.window] = value;
                    checked_short[slot.band * 3 + slot.window] = true;
                }
            }
        }
        Granule g0 = count1_only(bits[0]);
        Granule g1 = count1_only(bits[1]);
        for (Granule* g : {&g0, &g1}) {
            g->scalefac_compress = c.scalefac_compress;
            // The block type is written to the side information only with this flag set, so it has
            // to follow from the type.
            g->window_switching_flag = c.block_type != 0 ? 1 : 0;
            g->block_type = c.block_type;
            g->mixed_block_flag = c.mixed;
        }
        // In the MPEG-2 frame channel 1 is empty, and 0x40 is joint stereo with neither tool on.
        const Bytes frame =
            c.mpeg1 ? mpeg1_mono_frame(MONO_128, 0, g0, g1, main.bytes, MONO_128_LENGTH, c.scfsi)
                    : lsf_stereo_frame(0x40, g0, count1_only(0), main.bytes);
        std::vector<Mp3Stream> states;
        const auto parsed = parse_all(frame, 1, &states);
        ASSERT_EQ(parsed[0].result, ZELTO_OK);
        const Mp3Stream& s = states[0];
        for (int band = 0; band < 22; ++band) {
            // Bands that were not sent are passed over, since this test makes no claim about what
            // the parser leaves in them.
            if (checked_long[band]) {
                EXPECT_EQ(s.scalefac_long[0][band], expected_long[0][band]) << "long " << band;
            }
        }
        for (int k = 0; k < 39; ++k) {
            if (checked_short[k]) {
                EXPECT_EQ(s.scalefac_short[0][k / 3][k % 3], expected_short[0][k / 3][k % 3])
                    << "short " << k / 3 << " window " << k % 3;
            }
        }
        // A parser that took too many bits for the scale factors would run past the granule's
        // length and need a fix-up.
        for (int gr = 0; gr < (c.mpeg1 ? 2 : 1); ++gr)
            EXPECT_EQ(s.granule[gr][0].fixup_bits, 0) << "granule " << gr;
        // MPEG-1 carries the flag in its side information, where put_granule writes 0; in MPEG-2
        // it follows from a value of 500 or more.
        EXPECT_EQ(s.granule[0][0].preflag, c.scalefac_compress >= 500 && !c.mpeg1 ? 1 : 0);
        // For the plain long case one granule has 11 * 4 + 10 * 3 = 74 bits, so the frame has 148
        // bits or 19 bytes.
        EXPECT_EQ(static_cast<long>(parsed[0].main_data.size()), (main.bits + 7) / 8);
    }
}

TEST(ParserHandle, HooksMagicAndAllocationFailures) {
    // Static because the hooks must be plain function pointers, so their lambdas cannot capture
    // anything. The counters live across the phases of the test and are reset before each phase
    // that relies on them.
    static int allocations = 0;
    static int releases = 0;
    static int fail_at = -1;
    const auto counting_allocate = [](std::size_t size) -> void* {
        // Counts the refused request as well and numbers requests from 0, so fail_at = 1 lets the
        // first succeed and refuses the second. With -1 nothing is refused.
        if (allocations++ == fail_at) return nullptr;
        return std::malloc(size);
    };
    const auto counting_release = [](void* block) {
        ++releases;
        std::free(block);
    };
    const Bytes empty;
    MemorySource source{&empty};

    const Mp3Allocator counting{counting_allocate, counting_release};
    EXPECT_EQ(mp3_open(memory_read, &source, {}), nullptr);
    EXPECT_EQ(mp3_open(memory_read, &source, {counting_allocate, nullptr}), nullptr)
        << "only one hook";
    EXPECT_EQ(mp3_open(memory_read, &source, {nullptr, counting_release}), nullptr)
        << "only one hook";
    // The missing hooks are noticed before the one that is present gets used; otherwise a block
    // could be allocated with no way to release it.
    EXPECT_EQ(allocations, 0);

    EXPECT_EQ(mp3_open(nullptr, &source, counting), nullptr);
    // Opening takes two allocations, so these are all the points at which it can fail.
    for (int fail : {0, 1}) {
        allocations = releases = 0;
        fail_at = fail;
        EXPECT_EQ(mp3_open(memory_read, &source, counting), nullptr);
        // The refused request was counted but gave no block. Failing at 0 leaves 1 request and 0
        // releases, failing at 1 leaves 2 and 1.
        EXPECT_EQ(releases, allocations - 1) << "everything allocated is released";
    }
    fail_at = -1;
    allocations = releases = 0;
    Mp3Stream* stream = mp3_open(memory_read, &source, counting);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->magic, MP3_STREAM_MAGIC);
    EXPECT_EQ(stream->status, MP3_STATUS_NEW);

    EXPECT_EQ(mp3_read_frame(nullptr), ZELTO_BAD_ARGUMENT);
    // Imitates a handle that is not a stream; reading must refuse it with the same status as a
    // null handle.
    stream->magic = 0x12345678;
    EXPECT_EQ(mp3_read_frame(stream), ZELTO_BAD_ARGUMENT);
    mp3_close(stream); // wrong magic: ignored, nothing released
    EXPECT_EQ(releases, 0);
    // Has to be restored, or the close below would be ignored as well and both blocks would leak.
    stream->magic = MP3_STREAM_MAGIC;
    // The refused calls did no harm to the stream: it reads on normally and finds the source
    // empty.
    EXPECT_EQ(mp3_read_frame(stream), ZELTO_MP3_ENDED);
    mp3_close(stream);
    // The two blocks that opening allocated; reading allocated nothing more.
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(allocations, 2);
    // Nothing is asserted here beyond the call returning normally for a null handle.
    mp3_close(nullptr);
}

} // namespace
