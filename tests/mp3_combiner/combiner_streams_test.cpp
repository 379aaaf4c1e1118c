// Combining real lame output with a side-info stream. The combined files are
// checked frame by frame against the input (an independent frame walker),
// and by peers nobody here wrote: mpg123 must decode them to the very PCM of
// the input MP3, ffmpeg must decode them without an error, and mp3val must
// find nothing beyond its notes on tags and VBR headers.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "mp3_combiner/bitrate_histogram.h"
#include "mp3_combiner/combine_streams.h"
#include "tests/mp3_combiner/combiner_mp3_walk.h"
#include "tests/mp3_combiner/combiner_test_util.h"

namespace {

using combiner_test::Bytes;
using combiner_test::WalkedStream;

bool have_tool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string text_of(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void put_le(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// A 16-bit RIFF WAVE file: a sweep, noise and a few clicks, so that lame
// uses its bit reservoir, short blocks and a range of frame sizes.
void write_test_wav(const std::string& path, int rate, int channels, double seconds) {
    const int frames = int(rate * seconds);
    Bytes wav = {'R', 'I', 'F', 'F'};
    put_le(wav, std::uint32_t(36 + frames * channels * 2), 4);
    for (char c : std::string("WAVEfmt "))
        wav.push_back(std::uint8_t(c));
    put_le(wav, 16, 4);
    put_le(wav, 1, 2);
    put_le(wav, std::uint32_t(channels), 2);
    put_le(wav, std::uint32_t(rate), 4);
    put_le(wav, std::uint32_t(rate * channels * 2), 4);
    put_le(wav, std::uint32_t(channels * 2), 2);
    put_le(wav, 16, 2);
    for (char c : std::string("data"))
        wav.push_back(std::uint8_t(c));
    put_le(wav, std::uint32_t(frames * channels * 2), 4);
    std::uint32_t noise = 12345;
    double phase = 0.0;
    for (int n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        phase += 2.0 * M_PI * (100.0 + 0.4 * rate * t / seconds) / rate;
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double hiss = (double(noise >> 16) / 65536.0 - 0.5) * 6000.0 * (1 + c);
            const double click = (n % (rate / 3)) < 40 ? 20000.0 * ((n & 1) ? 1 : -1) : 0.0;
            const double value = 9000.0 * std::sin(phase + c) + hiss + click;
            put_le(wav,
                   std::uint32_t(
                       std::int16_t(std::lround(std::fmax(-32768, std::fmin(32767, value))))),
                   2);
        }
    }
    write_file(path, wav);
}

// A side-info stream with valid framing: a configuration packet every 66
// blocks, change packets of many lengths in between; contents arbitrary.
// Every packet is also appended to `packets`, for checking.
Bytes make_side_info(int blocks, bool three_per_frame, std::vector<Bytes>& packets) {
    Bytes stream;
    int sequence = 0;
    for (int b = 0; b < blocks; ++b) {
        Bytes packet;
        if (b % 66 == 0) {
            const int length = 9 + b % 50;
            packet = {0xD6,
                      0x53,
                      0xD6,
                      0xFD,
                      std::uint8_t(length),
                      0x12,
                      std::uint8_t(three_per_frame ? 0x40 : 0x00)};
            while (int(packet.size()) < length)
                packet.push_back(std::uint8_t(0xA5 ^ packet.size()));
            sequence = 1;
        } else {
            const int length = 3 + (b * 7) % 61;
            packet.push_back(std::uint8_t(sequence << 6 | length));
            while (int(packet.size()) < length)
                packet.push_back(std::uint8_t(b * 31 + packet.size()));
            sequence = (sequence + 1) % 3;
        }
        stream.insert(stream.end(), packet.begin(), packet.end());
        packets.push_back(packet);
    }
    return stream;
}

CombineSettings no_header() {
    CombineSettings settings;
    settings.header_frame = false;
    return settings;
}

class CombinerStreams : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"lame", "mpg123", "ffmpeg", "mp3val"}) {
            if (!have_tool(tool)) GTEST_SKIP() << tool << " not installed";
        }
        char pattern[] = "/tmp/zelto-combiner-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) run("rm -rf '" + dir_ + "'");
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs combine_streams on files (no header frame unless `settings` asks
    // for one); returns its statistics as print_bitrate_statistics shows
    // them. The messages it gave its sink go to `messages`; it prints
    // nothing itself.
    std::string combine(const std::string& mp3, const Bytes& side_info, const std::string& output,
                        std::string* messages = nullptr, CombineSettings settings = no_header(),
                        int* status = nullptr) {
        write_file(path("in.zt"), side_info);
        std::FILE* in = std::fopen(mp3.c_str(), "rb");
        std::FILE* zt = std::fopen(path("in.zt").c_str(), "rb");
        std::FILE* out = std::fopen(output.c_str(), "wb");
        if (in == nullptr || zt == nullptr || out == nullptr) {
            ADD_FAILURE() << "cannot open the files of " << mp3;
            return "";
        }
        combiner_test::HeardMessages heard;
        settings.messages = heard.sink();
        CombineOutcome outcome;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const zelto_status result = combine_streams(in, zt, out, settings, outcome);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        if (status != nullptr) *status = result;
        if (messages != nullptr) *messages = heard.text;
        std::fclose(out);
        std::fclose(zt);
        std::fclose(in);
        std::FILE* stats = std::tmpfile();
        print_bitrate_statistics(stats, outcome.histogram, outcome.version, outcome.frames_written);
        const Bytes text = combiner_test::contents_of(stats);
        std::fclose(stats);
        return std::string(text.begin(), text.end());
    }

    std::string dir_;
};

// Checks the combined frames against the input frames and the packets: same
// header fields (no CRC), same side information but main_data_begin, the
// same main data, each frame's packets right behind its main data, fill in
// every other spare byte.
void expect_combined_layout(const WalkedStream& in, const WalkedStream& out,
                            const std::vector<Bytes>& packets, int per_frame, std::size_t frames) {
    ASSERT_EQ(out.frames.size(), frames);
    ASSERT_GT(frames, 0u);
    EXPECT_EQ(out.frames[0].main_data_begin, 0);
    std::size_t next_packet = 0;
    std::size_t expected_start = 0; // where frame k's main data must begin
    for (std::size_t k = 0; k < frames; ++k) {
        const combiner_test::WalkedFrame& a = in.frames[k];
        const combiner_test::WalkedFrame& b = out.frames[k];
        EXPECT_EQ(b.header[0], a.header[0]) << k;
        EXPECT_EQ(b.header[1], a.header[1] | 1) << k;
        EXPECT_EQ(b.header[2] & 0x0D, a.header[2] & 0x0D) << k;
        EXPECT_EQ(b.header[3], a.header[3]) << k;
        Bytes side_a = a.side_info, side_b = b.side_info;
        side_a[0] = side_b[0] = 0;
        if (a.version == 10) {
            side_a[1] &= 0x7F;
            side_b[1] &= 0x7F;
        }
        EXPECT_EQ(side_a, side_b) << k;

        int bits_a = 0, bits_b = 0;
        Bytes main_a = combiner_test::main_data_of(in, k, bits_a);
        Bytes main_b = combiner_test::main_data_of(out, k, bits_b);
        if (bits_a != 0 && !main_a.empty() && main_b.size() == main_a.size()) {
            const std::uint8_t mask = std::uint8_t(0xFF00 >> bits_a);
            main_a.back() &= mask;
            main_b.back() &= mask;
        }
        EXPECT_EQ(main_a, main_b) << "main data of frame " << k;

        // main_data_begin reaches back only into payload already written.
        EXPECT_LE(std::size_t(b.main_data_begin), b.payload_start) << k;
        // Fill may only stand between frames when the previous slack was
        // larger than this frame's main data and packets.
        ASSERT_GE(b.main_start, expected_start) << k;
        for (std::size_t i = expected_start; i < b.main_start; ++i) {
            ASSERT_EQ(out.payload[i], 0x55) << "fill before frame " << k;
        }
        std::size_t at = b.main_start + main_b.size();
        for (int n = 0; n < per_frame && next_packet < packets.size(); ++n, ++next_packet) {
            const Bytes& packet = packets[next_packet];
            ASSERT_LE(at + packet.size(), out.payload.size());
            EXPECT_EQ(Bytes(out.payload.begin() + long(at),
                            out.payload.begin() + long(at + packet.size())),
                      packet)
                << "packet " << next_packet << " in frame " << k;
            at += packet.size();
        }
        expected_start = at;
    }
    for (std::size_t i = expected_start; i < out.payload.size(); ++i) {
        ASSERT_EQ(out.payload[i], 0x55) << "final fill";
    }

    // Each frame has the smallest bit rate that holds what follows its
    // header, less the spare bytes it leaves to the next frame, and is
    // padded only when exactly one byte short.
    for (std::size_t k = 0; k < frames; ++k) {
        const combiner_test::WalkedFrame& f = out.frames[k];
        const std::size_t spare = k + 1 < frames ? std::size_t(out.frames[k + 1].main_data_begin)
                                                 : out.payload.size() - expected_start;
        const int need = f.length - int(spare);
        const int size = combiner_test::walk_frame_size(f.version, f.sample_rate, f.bitrate_index);
        EXPECT_EQ(f.length, size + (size + 1 == need ? 1 : 0)) << "padding of frame " << k;
        if (f.bitrate_index > 1) {
            EXPECT_LT(
                combiner_test::walk_frame_size(f.version, f.sample_rate, f.bitrate_index - 1) + 1,
                need)
                << "bit rate of frame " << k;
        }
    }
}

std::string mpg123_pcm(const std::string& mp3, const std::string& raw) {
    EXPECT_EQ(run("mpg123 -q -s '" + mp3 + "' > '" + raw + "' 2>/dev/null"), 0) << mp3;
    const Bytes pcm = read_file(raw);
    return std::string(pcm.begin(), pcm.end());
}

// ffmpeg is asked for a clean decode only when no MP3 bits were dropped: a
// frame cut short makes it read into the next frame.
void expect_peers_accept(const std::string& mp3, const std::string& log, bool complete = true) {
    EXPECT_EQ(
        run("ffmpeg -nostdin -v error -i '" + mp3 + "' -f s16le -y /dev/null 2>'" + log + "'"), 0);
    if (complete) {
        EXPECT_EQ(text_of(log), "") << "ffmpeg on " << mp3;
    }
    run("mp3val '" + mp3 + "' > '" + log + "' 2>&1");
    std::istringstream lines(text_of(log));
    std::string line;
    while (std::getline(lines, line)) {
        const bool known_note = line.find("No supported tags") != std::string::npos ||
                                line.find("VBR detected, but no VBR header") != std::string::npos;
        EXPECT_TRUE(line.rfind("WARNING", 0) != 0 || known_note) << line;
        EXPECT_EQ(line.rfind("PROBLEM", 0), std::string::npos) << line;
    }
}

TEST_F(CombinerStreams, LameFilesOfEveryVersionDecodeUnchanged) {
    struct Case {
        const char* what;
        int rate, channels;
        const char* lame_options;
        bool three_per_frame;
        int version; // of the frames lame writes
        bool crc;
    };
    const Case cases[] = {
        {"MPEG-1 44100 stereo CBR", 44100, 2, "-b 128 -m s", false, 10, false},
        {"MPEG-1 48000 joint stereo VBR", 48000, 2, "-V 5", true, 10, false},
        {"MPEG-1 32000 mono ABR with CRC", 32000, 1, "--abr 56 -p", false, 10, true},
        {"MPEG-2 22050 joint stereo CRC", 22050, 2, "-b 64 -p", false, 20, true},
        {"MPEG-2 16000 mono VBR", 16000, 1, "-V 6", true, 20, false},
        {"MPEG-2 24000 stereo", 24000, 2, "-b 48 -m s --resample 24", false, 20, false},
        {"MPEG-2.5 8000 mono", 8000, 1, "-b 8", false, 25, false},
        {"MPEG-2.5 11025 stereo ABR", 11025, 2, "--abr 40 -m s", true, 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_test_wav(path("in.wav"), c.rate, c.channels, 1.5);
        ASSERT_EQ(run(std::string("lame --quiet -t ") + c.lame_options + " '" + path("in.wav") +
                      "' '" + path("in.mp3") + "'"),
                  0);
        const Bytes input = read_file(path("in.mp3"));
        const WalkedStream in = combiner_test::walk_frames(input, 0);
        ASSERT_EQ(in.end, input.size());
        ASSERT_FALSE(in.frames.empty());
        EXPECT_EQ(in.frames[0].version, c.version);
        EXPECT_EQ(in.frames[0].sample_rate, c.rate);
        EXPECT_EQ(in.frames[0].crc, c.crc);
        const int per_frame = c.three_per_frame ? 3 : 2;
        // More packets than frames: the MP3 stream ends first.
        std::vector<Bytes> packets;
        const Bytes side_info =
            make_side_info(int(in.frames.size()) * per_frame + 5, c.three_per_frame, packets);
        std::string messages;
        const std::string stats = combine(path("in.mp3"), side_info, path("out.mp3"), &messages);
        EXPECT_EQ(messages, "");
        EXPECT_NE(stats.find("average: "), std::string::npos);

        const Bytes output = read_file(path("out.mp3"));
        const WalkedStream out = combiner_test::walk_frames(output, 0);
        EXPECT_EQ(out.end, output.size()) << "nothing but frames";
        expect_combined_layout(in, out, packets, per_frame, in.frames.size());
        for (const combiner_test::WalkedFrame& f : out.frames)
            ASSERT_FALSE(f.crc);

        EXPECT_EQ(mpg123_pcm(path("out.mp3"), path("out.raw")),
                  mpg123_pcm(path("in.mp3"), path("in.raw")));
        expect_peers_accept(path("out.mp3"), path("peer.log"));
    }
}

TEST_F(CombinerStreams, FramesAfterTheSideInfoCarryFillOnly) {
    write_test_wav(path("in.wav"), 44100, 2, 1.0);
    ASSERT_EQ(run("lame --quiet -t -b 96 '" + path("in.wav") + "' '" + path("in.mp3") + "'"), 0);
    const WalkedStream in = combiner_test::walk_frames(read_file(path("in.mp3")), 0);
    std::vector<Bytes> packets;
    const Bytes side_info = make_side_info(2 * 7, false, packets);
    const std::string stats = combine(path("in.mp3"), side_info, path("out.mp3"));

    const Bytes output = read_file(path("out.mp3"));
    const WalkedStream out = combiner_test::walk_frames(output, 0);
    EXPECT_EQ(out.end, output.size());
    // Every frame is there; the packets sit in the first seven.
    expect_combined_layout(in, out, packets, 2, in.frames.size());
    std::istringstream lines(stats);
    std::string line;
    std::size_t total = 0;
    for (int i = 0; i < 14 && std::getline(lines, line); ++i) {
        total += std::size_t(std::atoi(line.substr(line.find('[') + 1).c_str()));
    }
    EXPECT_EQ(total, in.frames.size());
    EXPECT_EQ(mpg123_pcm(path("out.mp3"), path("out.raw")),
              mpg123_pcm(path("in.mp3"), path("in.raw")));

    // A damaged packet ends the packets: the frames behind it carry none,
    // and the message comes once.
    Bytes damaged = side_info;
    damaged[packets[0].size() + packets[1].size()] ^= 0x40; // sequence of packet 2
    std::string messages;
    combine(path("in.mp3"), damaged, path("damaged.mp3"), &messages);
    // The frame's two reads fail; nothing is read after them.
    EXPECT_EQ(messages.rfind("Error in the Zelto bitstream (", 0), 0u) << messages;
    EXPECT_LE(std::count(messages.begin(), messages.end(), '\n'), 2) << messages;
    const WalkedStream cut = combiner_test::walk_frames(read_file(path("damaged.mp3")), 0);
    expect_combined_layout(in, cut, {packets[0], packets[1]}, 2, in.frames.size());
}

TEST_F(CombinerStreams, FullFramesDropSideInfoBits) {
    // 160 kbit/s is the largest MPEG-2 rate: a full frame has no room left
    // for the packets, which are dropped with a warning per frame.
    write_test_wav(path("in.wav"), 24000, 2, 1.0);
    ASSERT_EQ(run("lame --quiet -t -b 160 -m s --resample 24 '" + path("in.wav") + "' '" +
                  path("in.mp3") + "'"),
              0);
    const WalkedStream in = combiner_test::walk_frames(read_file(path("in.mp3")), 0);
    std::vector<Bytes> packets;
    const Bytes side_info = make_side_info(2 * int(in.frames.size()), false, packets);
    std::string messages;
    combine(path("in.mp3"), side_info, path("out.mp3"), &messages);

    const std::string zelto = "Warning! Dropping Zelto bits (too big bitrate)\n";
    const std::string mp3 = "WARNING! Dropping MP3 bits (too big bitrate)\n";
    int zelto_drops = 0, mp3_drops = 0;
    for (std::size_t at = 0; at < messages.size();) {
        if (messages.compare(at, zelto.size(), zelto) == 0) {
            ++zelto_drops;
            at += zelto.size();
        } else if (messages.compare(at, mp3.size(), mp3) == 0) {
            ++mp3_drops;
            at += mp3.size();
        } else {
            ADD_FAILURE() << "unexpected message: " << messages.substr(at);
            break;
        }
    }
    EXPECT_GT(zelto_drops, 0);
    const Bytes output = read_file(path("out.mp3"));
    const WalkedStream out = combiner_test::walk_frames(output, 0);
    EXPECT_EQ(out.end, output.size());
    ASSERT_EQ(out.frames.size(), in.frames.size());
    if (mp3_drops == 0) {
        for (std::size_t k = 0; k < in.frames.size(); ++k) {
            int bits_a = 0, bits_b = 0;
            const Bytes main_a = combiner_test::main_data_of(in, k, bits_a);
            const Bytes main_b = combiner_test::main_data_of(out, k, bits_b);
            EXPECT_EQ(Bytes(main_a.begin(), main_a.end() - (bits_a ? 1 : 0)),
                      Bytes(main_b.begin(), main_b.end() - (bits_b ? 1 : 0)))
                << k;
        }
        EXPECT_EQ(mpg123_pcm(path("out.mp3"), path("out.raw")),
                  mpg123_pcm(path("in.mp3"), path("in.raw")));
    }
    expect_peers_accept(path("out.mp3"), path("peer.log"), mp3_drops == 0);
}

TEST_F(CombinerStreams, TagsSurviveAroundTheFrames) {
    write_test_wav(path("in.wav"), 44100, 1, 1.0);
    ASSERT_EQ(run("lame --quiet -t -b 64 --tt Title --ta Artist --add-id3v2 '" + path("in.wav") +
                  "' '" + path("in.mp3") + "'"),
              0);
    const Bytes input = read_file(path("in.mp3"));
    ASSERT_EQ(Bytes(input.begin(), input.begin() + 3), (Bytes{'I', 'D', '3'}));
    const std::size_t leading = 10 + (std::size_t(input[6]) << 21 | std::size_t(input[7]) << 14 |
                                      std::size_t(input[8]) << 7 | input[9]);
    const WalkedStream in = combiner_test::walk_frames(input, leading);
    ASSERT_EQ(in.end + 128, input.size());

    std::vector<Bytes> packets;
    const Bytes side_info = make_side_info(2 * int(in.frames.size()), false, packets);
    combine(path("in.mp3"), side_info, path("out.mp3"));
    const Bytes output = read_file(path("out.mp3"));
    ASSERT_GT(output.size(), leading + 128);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + long(leading)),
              Bytes(input.begin(), input.begin() + long(leading)));
    EXPECT_EQ(Bytes(output.end() - 128, output.end()), Bytes(input.end() - 128, input.end()));
    const WalkedStream out = combiner_test::walk_frames(output, leading);
    EXPECT_EQ(out.end + 128, output.size());
    expect_combined_layout(in, out, packets, 2, in.frames.size());

    EXPECT_EQ(mpg123_pcm(path("out.mp3"), path("out.raw")),
              mpg123_pcm(path("in.mp3"), path("in.raw")));
    run("mp3val '" + path("out.mp3") + "' > '" + path("peer.log") + "' 2>&1");
    EXPECT_NE(text_of(path("peer.log")).find("+ID3v1+ID3v2"), std::string::npos)
        << text_of(path("peer.log"));

    // The header frame goes behind the leading tag and counts only frames.
    combine(path("in.mp3"), side_info, path("header.mp3"), nullptr, CombineSettings{});
    const Bytes with_header = read_file(path("header.mp3"));
    EXPECT_EQ(Bytes(with_header.begin(), with_header.begin() + long(leading)),
              Bytes(input.begin(), input.begin() + long(leading)));
    EXPECT_EQ(Bytes(with_header.end() - 128, with_header.end()),
              Bytes(input.end() - 128, input.end()));
    const WalkedStream walked = combiner_test::walk_frames(with_header, leading);
    EXPECT_EQ(walked.end + 128, with_header.size());
    const combiner_test::HeaderFrameView header =
        combiner_test::read_header_frame(with_header, walked);
    ASSERT_TRUE(header.found);
    EXPECT_EQ(header.frames, in.frames.size());
    EXPECT_EQ(header.bytes, walked.end - leading);
    EXPECT_EQ(header.music_crc, header.computed_music_crc);
    // One second of mono; its length not given, it may run on by a frame.
    const std::size_t played = mpg123_pcm(path("header.mp3"), path("out.raw")).size() / 2;
    EXPECT_GE(played, 44100u);
    EXPECT_LT(played, 44100u + 1152);
}

TEST_F(CombinerStreams, BytesThatAreNotFramesEndOrPreventCombining) {
    write_test_wav(path("in.wav"), 22050, 1, 0.5);
    ASSERT_EQ(run("lame --quiet -t -b 32 '" + path("in.wav") + "' '" + path("in.mp3") + "'"), 0);
    const Bytes input = read_file(path("in.mp3"));
    const WalkedStream in = combiner_test::walk_frames(input, 0);
    std::vector<Bytes> packets;
    const Bytes side_info = make_side_info(2 * int(in.frames.size()) + 10, false, packets);

    // Trailing bytes that are no frame header end the frames; they are not
    // copied.
    Bytes trailing = input;
    for (int i = 0; i < 60; ++i)
        trailing.push_back(std::uint8_t(i));
    write_file(path("trailing.mp3"), trailing);
    combine(path("trailing.mp3"), side_info, path("out.mp3"));
    const Bytes output = read_file(path("out.mp3"));
    const WalkedStream out = combiner_test::walk_frames(output, 0);
    EXPECT_EQ(out.end, output.size());
    expect_combined_layout(in, out, packets, 2, in.frames.size());

    // A stream that does not start with a frame yields an empty file,
    // statistics of no frame and a failure.
    Bytes leading = {0x00, 0x01, 0x02};
    leading.insert(leading.end(), input.begin(), input.end());
    write_file(path("leading.mp3"), leading);
    std::string messages;
    int status = 0;
    const std::string stats = combine(path("leading.mp3"), side_info, path("empty.mp3"), &messages,
                                      CombineSettings{}, &status);
    EXPECT_EQ(status, ZELTO_MP3_NO_LAYER3);
    EXPECT_EQ(messages, "");
    EXPECT_TRUE(read_file(path("empty.mp3")).empty());
    EXPECT_EQ(stats.substr(0, 9), " 32 [0] \n");
    EXPECT_NE(stats.find("\naverage: 0.0 kbps\n"), std::string::npos) << stats;
}

TEST_F(CombinerStreams, ToolMessagesAndExitStatus) {
    const std::string tool = std::string(ZELTO_BINARY_DIR) + "/mp3_combiner/zeltocombine";
    write_test_wav(path("in.wav"), 44100, 2, 0.3);
    ASSERT_EQ(run("lame --quiet -t -b 128 '" + path("in.wav") + "' '" + path("in.mp3") + "'"), 0);
    std::vector<Bytes> packets;
    write_file(path("in.zt"), make_side_info(200, false, packets));
    const std::string files = " '" + path("in.mp3") + "' '" + path("in.zt") + "' ";

    EXPECT_EQ(run(tool + " > '" + path("log") + "' 2>&1"), 1);
    EXPECT_EQ(text_of(path("log")).rfind("Usage: zeltocombine [-t] in.mp3 in.zt out.mp3\n", 0), 0u);

    EXPECT_EQ(run(tool + " '" + path("none.mp3") + "' x y 2> '" + path("log") + "'"), 1);
    EXPECT_EQ(text_of(path("log")),
              "zeltocombine: cannot open " + path("none.mp3") + ": No such file or directory\n");

    EXPECT_EQ(run(tool + files + "'" + path("in.mp3") + "' 2> '" + path("log") + "'"), 1);
    EXPECT_EQ(text_of(path("log")), "zeltocombine: " + path("in.mp3") + " is also an input file\n");
    EXPECT_GT(read_file(path("in.mp3")).size(), 1000u) << "input left alone";

    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(run(tool + files + "/dev/full > /dev/null 2> '" + path("log") + "'"), 1);
        EXPECT_EQ(text_of(path("log")), "zeltocombine: error writing /dev/full\n");
    }

    EXPECT_EQ(run(tool + files + "'" + path("out.mp3") + "' > '" + path("log") + "'"), 0);
    const std::string stats = text_of(path("log"));
    EXPECT_EQ(stats.substr(0, 5), " 32 [");
    EXPECT_NE(stats.find("\naverage: "), std::string::npos);
    const Bytes output = read_file(path("out.mp3"));
    const WalkedStream walked = combiner_test::walk_frames(output, 0);
    EXPECT_EQ(walked.end, output.size());
    EXPECT_TRUE(combiner_test::read_header_frame(output, walked).found);

    // Into a pipe through /dev/stdout: the same stream, the statistics on
    // standard error instead of inside it.
    EXPECT_EQ(run(tool + files + "/dev/stdout 2> '" + path("piped.log") + "' | cat > '" +
                  path("piped.mp3") + "'"),
              0);
    EXPECT_EQ(read_file(path("piped.mp3")), output);
    EXPECT_EQ(text_of(path("piped.log")), stats);

    EXPECT_EQ(run(tool + " -t" + files + "'" + path("plain.mp3") + "' > /dev/null"), 0);
    const Bytes plain = read_file(path("plain.mp3"));
    EXPECT_FALSE(
        combiner_test::read_header_frame(plain, combiner_test::walk_frames(plain, 0)).found);
    ASSERT_FALSE(walked.frames.empty());
    EXPECT_EQ(Bytes(output.begin() + walked.frames[0].length, output.end()), plain);
}

// Where combining stopped tells the tool whether its output is whole: bytes
// that are no Layer III frame cut it short, the end of the side info does not.
TEST_F(CombinerStreams, OutcomeTellsWhereCombiningStopped) {
    const std::string tool = std::string(ZELTO_BINARY_DIR) + "/mp3_combiner/zeltocombine";
    write_test_wav(path("in.wav"), 44100, 2, 0.3);
    ASSERT_EQ(run("lame --quiet -t -b 128 '" + path("in.wav") + "' '" + path("in.mp3") + "'"), 0);
    const Bytes mp3 = read_file(path("in.mp3"));
    std::vector<Bytes> packets;
    const Bytes side_info = make_side_info(200, false, packets);
    write_file(path("in.zt"), side_info);
    write_file(path("empty.zt"), {});
    Bytes interrupted(mp3.begin(), mp3.begin() + long(mp3.size() / 2));
    interrupted.insert(interrupted.end(), 600, 0x20);
    write_file(path("interrupted.mp3"), interrupted);
    write_file(path("cut.mp3"), Bytes(mp3.begin(), mp3.begin() + long(mp3.size() / 2)));

    struct Row {
        const char* mp3;
        const char* side_info;
        bool some_frames;
        bool some_packets;
        CombineStop stop;
        int status;
        std::string message;
    };
    const Row rows[] = {
        {"in.mp3", "in.zt", true, true, CombineStop::Mp3Ended, 0, ""},
        {"cut.mp3", "in.zt", true, true, CombineStop::Mp3Ended, 0, ""},
        // No side info at all: a plain MP3 file, which the tool refuses.
        {"in.mp3", "empty.zt", true, false, CombineStop::Mp3Ended, 1,
         "zeltocombine: " + path("empty.zt") + " holds no side-info packet\n"},
        {"in.zt", "in.zt", false, false, CombineStop::InvalidFrame, 1,
         "zeltocombine: " + path("in.zt") + " holds no Layer III frame\n"},
        {"interrupted.mp3", "in.zt", true, true, CombineStop::InvalidFrame, 1,
         "zeltocombine: " + path("interrupted.mp3") +
             " holds bytes that are not a Layer III frame after frame "},
    };
    for (const Row& row : rows) {
        std::FILE* in = std::fopen(path(row.mp3).c_str(), "rb");
        std::FILE* zt = std::fopen(path(row.side_info).c_str(), "rb");
        std::FILE* out = std::fopen(path("out.mp3").c_str(), "wb");
        ASSERT_TRUE(in != nullptr && zt != nullptr && out != nullptr);
        CombineOutcome outcome;
        const zelto_status result = combine_streams(in, zt, out, CombineSettings{}, outcome);
        std::fclose(out);
        std::fclose(zt);
        std::fclose(in);
        EXPECT_EQ(outcome.frames_written > 0, row.some_frames) << row.mp3;
        EXPECT_EQ(outcome.frames_with_packets > 0, row.some_packets) << row.mp3;
        EXPECT_EQ(outcome.header_frame, row.some_frames) << row.mp3;
        EXPECT_EQ(outcome.stop, row.stop) << row.mp3;
        EXPECT_EQ(result, !row.some_frames                        ? ZELTO_MP3_NO_LAYER3
                          : row.stop == CombineStop::InvalidFrame ? ZELTO_MP3_INVALID_FRAME
                                                                  : ZELTO_OK)
            << row.mp3;

        const std::string command = tool + " '" + path(row.mp3) + "' '" + path(row.side_info) +
                                    "' '" + path("tool.mp3") + "' > /dev/null 2> '" + path("log") +
                                    "'";
        EXPECT_EQ(run(command), row.status) << row.mp3;
        EXPECT_EQ(text_of(path("log")).substr(0, row.message.size()), row.message);
        // A failed run leaves no output that could pass for a finished one.
        EXPECT_EQ(access(path("tool.mp3").c_str(), F_OK) == 0, row.status == 0) << row.mp3;
        std::remove(path("tool.mp3").c_str());
    }
}

} // namespace

namespace {

// The frames of `mp3` decoded by each peer to raw 16-bit PCM, gapless (the
// players trim what the header frame tells them to).
// A file with no sample at all makes mpg123 and ffmpeg report an error, as
// for lame's own file of it: `must_succeed` false lets them.
std::string peer_pcm(const std::string& peer, const std::string& mp3, const std::string& raw,
                     bool must_succeed = true) {
    std::string command;
    if (peer == "mpg123") command = "mpg123 -q -s '" + mp3 + "' > '" + raw + "'";
    if (peer == "ffmpeg")
        command = "ffmpeg -nostdin -v error -y -i '" + mp3 + "' -f s16le '" + raw + "'";
    if (peer == "lame") command = "lame --quiet --decode -t '" + mp3 + "' '" + raw + "'";
    std::remove(raw.c_str());
    const int status = run(command + " 2>/dev/null");
    if (must_succeed) {
        EXPECT_EQ(status, 0) << command;
    }
    return text_of(raw);
}

} // namespace

// The header frame is the one lame writes without -t, for the combined
// frames: same size and rate, same delay and padding, counts, seek table and
// CRCs of the file itself. Players given the combined file then put out
// exactly what they put out for lame's own file.
TEST_F(CombinerStreams, HeaderFrameAsLameWritesItForTheCombinedFrames) {
    struct Case {
        const char* what;
        int rate, channels, samples;
        const char* lame_options;
        bool cbr; // lame's header frame then has the frames' rate; ours the variable rate's
    };
    const Case cases[] = {
        // lame keeps the rate it is given, as zeltolame has it do.
        {"MPEG-1 44100 stereo ABR", 44100, 2, 52931, "--abr 96 --resample 44.1", false},
        {"MPEG-1 32000 mono CBR", 32000, 1, 40000, "-b 64 --resample 32", true},
        {"MPEG-1 48000 joint stereo VBR", 48000, 2, 61000, "-V 5 --resample 48", false},
        {"MPEG-2 22050 mono VBR", 22050, 1, 30001, "-V 6 --resample 22.05", false},
        {"MPEG-2.5 8000 stereo VBR", 8000, 2, 9000, "-V 7 -m s --resample 8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_test_wav(path("in.wav"), c.rate, c.channels, double(c.samples) / c.rate);
        const std::string wav = " '" + path("in.wav") + "' '";
        ASSERT_EQ(
            run(std::string("lame --quiet -t ") + c.lame_options + wav + path("in.mp3") + "'"), 0);
        ASSERT_EQ(run(std::string("lame --quiet ") + c.lame_options + wav + path("own.mp3") + "'"),
                  0);
        const WalkedStream in = combiner_test::walk_frames(read_file(path("in.mp3")), 0);
        const Bytes own_file = read_file(path("own.mp3"));
        const WalkedStream own = combiner_test::walk_frames(own_file, 0);
        const combiner_test::HeaderFrameView lame = combiner_test::read_header_frame(own_file, own);
        ASSERT_TRUE(lame.found);

        std::vector<Bytes> packets;
        const Bytes side_info = make_side_info(2 * int(in.frames.size()) - 3, false, packets);
        CombineSettings settings;
        settings.low_band_frames = c.samples;
        int status = 1;
        combine(path("in.mp3"), side_info, path("out.mp3"), nullptr, settings, &status);
        EXPECT_EQ(status, 0);
        const Bytes output = read_file(path("out.mp3"));
        const WalkedStream out = combiner_test::walk_frames(output, 0);
        ASSERT_EQ(out.end, output.size()) << "nothing but frames";
        ASSERT_EQ(out.frames.size(), in.frames.size() + 1);
        const combiner_test::HeaderFrameView ours = combiner_test::read_header_frame(output, out);
        ASSERT_TRUE(ours.found);

        // As lame writes it.
        const combiner_test::WalkedFrame& first = out.frames[0];
        if (!c.cbr) {
            EXPECT_EQ(first.length, own.frames[0].length);
            EXPECT_EQ(first.header, own.frames[0].header);
        }
        EXPECT_TRUE(ours.silent);
        EXPECT_EQ(ours.flags, lame.flags);
        EXPECT_EQ(ours.encoder, "LAME3.100");
        EXPECT_EQ(ours.frames, lame.frames);
        EXPECT_EQ(ours.delay, lame.delay);
        EXPECT_EQ(ours.padding, lame.padding);
        EXPECT_EQ(ours.extension[24] & 0xDC, lame.extension[24] & 0xDC)
            << "source rate, stereo mode";
        // Of the combined file.
        EXPECT_EQ(ours.tag, "Xing") << "the combined frames vary in bit rate";
        EXPECT_EQ(ours.bytes, output.size());
        EXPECT_EQ(ours.music_length, output.size());
        EXPECT_EQ(ours.music_crc, ours.computed_music_crc);
        EXPECT_EQ(ours.tag_crc, ours.computed_tag_crc);
        for (int i = 0; i < 100; ++i) {
            const std::size_t frame = 1 + std::size_t(i) * ours.frames / 100;
            EXPECT_EQ(ours.toc[std::size_t(i)], out.frames[frame].offset * 256 / output.size())
                << i;
        }
        const WalkedStream audio = combiner_test::walk_frames(output, std::size_t(first.length));
        expect_combined_layout(in, audio, packets, 2, in.frames.size());

        for (const char* peer : {"mpg123", "ffmpeg", "lame"}) {
            EXPECT_EQ(peer_pcm(peer, path("out.mp3"), path("out.raw")),
                      peer_pcm(peer, path("own.mp3"), path("own.raw")))
                << peer;
        }
        expect_peers_accept(path("out.mp3"), path("peer.log"));
    }
}

// The header frame needs no seekable output: written to a pipe, the file is
// byte for byte the same.
TEST_F(CombinerStreams, HeaderFrameWrittenToAPipe) {
    write_test_wav(path("in.wav"), 44100, 2, 0.7);
    ASSERT_EQ(run("lame --quiet -t --abr 80 --resample 44.1 '" + path("in.wav") + "' '" +
                  path("in.mp3") + "'"),
              0);
    std::vector<Bytes> packets;
    const Bytes side_info = make_side_info(40, false, packets);
    combine(path("in.mp3"), side_info, path("file.mp3"), nullptr, CombineSettings{});

    std::FILE* in = std::fopen(path("in.mp3").c_str(), "rb");
    std::FILE* zt = std::fopen(path("in.zt").c_str(), "rb");
    std::FILE* pipe = popen(("cat > '" + path("pipe.mp3") + "'").c_str(), "w");
    ASSERT_TRUE(in != nullptr && zt != nullptr && pipe != nullptr);
    ASSERT_EQ(std::ftell(pipe), -1) << "not seekable";
    CombineOutcome outcome;
    EXPECT_EQ(combine_streams(in, zt, pipe, CombineSettings{}, outcome), ZELTO_OK);
    EXPECT_EQ(pclose(pipe), 0);
    std::fclose(zt);
    std::fclose(in);
    const Bytes file = read_file(path("file.mp3"));
    EXPECT_EQ(read_file(path("pipe.mp3")), file);
    const combiner_test::HeaderFrameView header =
        combiner_test::read_header_frame(file, combiner_test::walk_frames(file, 0));
    ASSERT_TRUE(header.found);

    // Without the low band's length the players never stop short of it and
    // run past it by less than a frame.
    EXPECT_EQ(header.padding, 576);
    const std::size_t samples = std::size_t(44100 * 0.7);
    const std::size_t played = peer_pcm("mpg123", path("file.mp3"), path("out.raw")).size() / 4;
    EXPECT_GE(played, samples);
    EXPECT_LT(played, samples + 1152);
}

// Pieces from nothing to a few frames: lame's every frame is kept and the
// players give back exactly the samples lame was given.
TEST_F(CombinerStreams, ShortPiecesComeBackWhole) {
    for (int samples : {0, 1, 100, 575, 576, 1000, 1151, 5000}) {
        SCOPED_TRACE(samples);
        write_test_wav(path("in.wav"), 44100, 2, samples / 44100.0);
        ASSERT_EQ(run("lame --quiet -t --abr 96 --resample 44.1 '" + path("in.wav") + "' '" +
                      path("in.mp3") + "'"),
                  0);
        std::vector<Bytes> packets;
        // The side info of the complete blocks only; none below 576.
        const Bytes side_info = make_side_info(samples / 576, false, packets);
        CombineSettings settings;
        settings.low_band_frames = samples;
        int status = 1;
        combine(path("in.mp3"), side_info, path("out.mp3"), nullptr, settings, &status);
        EXPECT_EQ(status, 0);
        const Bytes output = read_file(path("out.mp3"));
        const WalkedStream out = combiner_test::walk_frames(output, 0);
        EXPECT_EQ(out.end, output.size());
        EXPECT_EQ(out.frames.size(),
                  combiner_test::walk_frames(read_file(path("in.mp3")), 0).frames.size() + 1);
        for (const char* peer : {"mpg123", "ffmpeg", "lame"}) {
            EXPECT_EQ(peer_pcm(peer, path("out.mp3"), path("out.raw"), samples > 0).size(),
                      std::size_t(samples) * 4)
                << peer;
        }
    }
}

// A stream of more frames than the seek table keeps offsets for: each entry
// still points at its frame, or the frame before it.
TEST_F(CombinerStreams, SeekTableOfALongStream) {
    write_test_wav(path("in.wav"), 8000, 1, 120.0);
    ASSERT_EQ(
        run("lame --quiet -t -b 8 --resample 8 '" + path("in.wav") + "' '" + path("in.mp3") + "'"),
        0);
    std::vector<Bytes> packets;
    combine(path("in.mp3"), make_side_info(300, false, packets), path("out.mp3"), nullptr,
            CombineSettings{});
    const Bytes output = read_file(path("out.mp3"));
    const WalkedStream out = combiner_test::walk_frames(output, 0);
    const combiner_test::HeaderFrameView header = combiner_test::read_header_frame(output, out);
    ASSERT_TRUE(header.found);
    ASSERT_GT(header.frames, 1500u);
    ASSERT_EQ(out.frames.size(), header.frames + 1);
    for (int i = 0; i < 100; ++i) {
        const std::size_t frame = 1 + std::size_t(i) * header.frames / 100;
        const std::size_t exact = out.frames[frame].offset * 256 / output.size();
        const std::size_t before = out.frames[frame - 1].offset * 256 / output.size();
        EXPECT_LE(header.toc[std::size_t(i)], exact) << i;
        EXPECT_GE(header.toc[std::size_t(i)], i == 0 ? exact : before) << i;
    }
}
