// Bad input through the real programs: every run must end with its
// documented status and message, within a time limit, without a sanitizer
// report, without touching its inputs, and without leaving an output that
// looks finished when the run failed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/side_info_packets.h"
#include "sample_file/sample_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// The built programs run as child processes on intact and damaged files, and are judged by exit
// status, standard error and the files they leave. Suite setup makes the intact inputs once, using
// the sample library and the programs themselves. Tests then damage copies in a directory of their
// own and mostly go through run_case, which writes the files, calls run and checks the conditions
// common to its runs. The signal test uses start_job instead, because it needs a process group and
// its own timing. Steps that need lame are left out when it is not on the path.
const fs::path BINARIES = ZELTO_BINARY_DIR;
const fs::path ZELTOCODEC = BINARIES / "codec_tool" / "zeltocodec";
const fs::path ZELTOLAME = BINARIES / "wrapper" / "zeltolame";
const fs::path ZELTODEC = BINARIES / "zlx_decoder" / "zeltodec";
const fs::path ZELTOCOMBINE = BINARIES / "mp3_combiner" / "zeltocombine";

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// The temporary stream is closed at the end of the statement, so the bytes have left its buffer
// before a program is started on the file.
void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Tries each directory of PATH in turn. For "/a:/b" the first entry ends at 2 and the next starts
// at 3; that one ends at 5, the length, and start = 6 stops the loop. An unset PATH is treated as
// an empty one.
bool program_on_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The defaults describe a run that never ended by itself. `status` is set only when `exited` is
// true, so a signal, a time-out or a failed fork leaves -1 and cannot be taken for an expected 0
// or 1.
struct RunResult {
    bool exited = false;
    int status = -1;
    bool timed_out = false;
    std::string err;
};

// Runs `program` with `arguments` in `dir`, standard input from `input`,
// standard output discarded; a run that outlives the limit is killed.
RunResult run(const fs::path& dir, const fs::path& program, const std::vector<std::string>& arguments,
              const fs::path& input = "/dev/null") {
    const fs::path err_file = dir / "stderr.txt";
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Holds pointers into the strings of `words`, so it is filled only when `words` is complete: a
    // later insertion could move the strings. `words` must also stay alive until the fork.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // The three files are opened before chdir, so relative names for them would still be taken
        // from the test's own directory.
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the exit handlers and stream buffers the child has copied from the test
        // process, which exit would run and flush a second time. 126 differs from the statuses 0
        // and 1 that the tests expect.
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails, for example because the program was not built.
        _exit(127);
    }
    RunResult result;
    if (pid < 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int wait_status = 0;
    // waitpid has no time limit, so the child is polled every 2 ms. The loop goes on only while
    // the result is 0, which means still running.
    while (waitpid(pid, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // SIGKILL cannot be caught or ignored, so the blocking wait that follows comes to an
            // end and collects the child, leaving no zombie.
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The time-out is tested too, because the child may exit normally between the last poll and
    // the kill; that still counts as a hang.
    result.exited = !result.timed_out && WIFEXITED(wait_status);
    if (result.exited) result.status = WEXITSTATUS(wait_status);
    result.err = read_bytes(err_file);
    return result;
}

// Ended by itself, in time, with nothing for the sanitizers to report.
void expect_clean(const RunResult& r, const std::string& what) {
    EXPECT_FALSE(r.timed_out) << what << ": hangs";
    EXPECT_TRUE(r.exited) << what << ": killed by a signal\n" << r.err;
    // The undefined-behaviour sanitizer prints "runtime error:" and by default lets the program go
    // on, so the exit status alone would not show it. Reports of the other sanitizers carry their
    // name.
    EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << "\n" << r.err;
}

// The casts through uint8_t keep bytes of 0x80 and above from being sign-extended where char is
// signed. The caller must make sure that four bytes exist at `at`.
uint32_t load_le32(const Bytes& b, std::size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// A 16-bit RIFF WAVE file as the library writes it, with size fields that
// agree with the file. Returns its frame count, or -1.
long wav_frames(const fs::path& path) {
    const Bytes b = read_bytes(path);
    // 44 bytes is the header with a 16-byte format chunk, which puts the "data" tag at 36 and its
    // size at 40.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0) return -1;
    const uint32_t data = load_le32(b, 40);
    // The RIFF size leaves out its own first 8 bytes, and data of odd length is followed by a pad
    // byte. With 8000 stereo frames, data is 32000, the file 32044 and the RIFF size 32036.
    if (load_le32(b, 4) != b.size() - 8 || data + 44 + (data & 1) != b.size()) return -1;
    const unsigned channels = uint8_t(b[22]);
    // Two bytes per sample: 32000 / (2 * 2) = 8000 frames. Zero channels are turned away before
    // the division.
    return channels == 0 ? -1 : long(data / (2 * channels));
}

// Overwrites bytes in place and never lengthens the string, so the field must already lie inside
// it. The same holds for the two functions below.
void put_le16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}

void put_le32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// High byte first, as the AU and 8SVX headers have it: 99 is stored as 0, 0, 0, 0x63.
void put_be32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

// A sample file of `type` holding a short chord, written by the library.
Bytes make_sample_file(const fs::path& path, SampleFileType type, int channels, int rate,
                       int frames) {
    // A file that cannot be opened gives empty bytes, so a caller that needs the sample has to
    // look at the result.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return {};
    SampleWriter writer;
    sample_writer_open(writer, file, type, channels, rate, frames);
    // Room for two channels, the most a caller may ask for.
    int16_t frame[2];
    for (int i = 0; i < frames; ++i) {
        // The two sines add up to at most 6000 + 3000 = 9000, well inside 16 bits. The first one
        // doubles its frequency in the second channel, so left and right differ.
        for (int c = 0; c < channels; ++c)
            frame[c] = int16_t(6000 * std::sin(0.07 * i * (c + 1)) + 3000 * std::sin(2.9 * i));
        sample_write_16(writer, frame, channels);
    }
    // The writer is closed while its file is still open, and the bytes are read back only after
    // fclose has flushed them.
    sample_writer_close(writer);
    std::fclose(file);
    return read_bytes(path);
}

using side_info_test::packet_starts;

// Shared inputs, made once: sources of every format, a low band with its
// side info, and (with lame) its MP3 and the combined file.
struct Inputs {
    fs::path dir;
    Bytes wav, au, svx, lb16;
    // The last two stay empty without lame, and an empty `combined` is how the tests recognise
    // that case.
    Bytes low_band, side_info, low_mp3, combined;
    long decoded_frames = -1; // of the intact low band and side info
};

// Null until the suite is set up and again after it is torn down. Tables built at program start
// may therefore refer to it only inside functions that are called later.
Inputs* inputs = nullptr;

// Holds one directory for the suite with the shared inputs, and below it a fresh one for each
// test. Tests copy the shared inputs and leave the originals alone, since later tests compare
// against them. Removing the suite's directory also takes away whatever a test left behind.
class Robustness : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        inputs = new Inputs;
        // mkdtemp replaces the six X characters in the string itself, so the pattern has to be a
        // writable variable, which afterwards holds the real name.
        std::string pattern = (fs::temp_directory_path() / "zelto-robust-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Inputs& in = *inputs;
        in.dir = pattern;
        in.wav = make_sample_file(in.dir / "source.wav", WAV_S16, 2, 44100, 8000);
        in.au = make_sample_file(in.dir / "source.au", AU_S16, 2, 32000, 6000);
        // The odd count 6001 appears in the messages expected from the damaged 8SVX files, so the
        // two must be changed together.
        in.svx = make_sample_file(in.dir / "source.8svx", IFF_8SVX, 1, 32000, 6001);
        in.lb16 = make_sample_file(in.dir / "source.lb16", LB16, 2, 48000, 8000);
        const RunResult encoded =
            run(in.dir, ZELTOCODEC, {"-e", "source.wav", "low.wav", "side.zt"});
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        in.low_band = read_bytes(in.dir / "low.wav");
        in.side_info = read_bytes(in.dir / "side.zt");
        const RunResult decoded = run(in.dir, ZELTOCODEC, {"-d", "low.wav", "full.wav", "side.zt"});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        // The length of an undamaged decode, which runs with damaged side info must still reach.
        in.decoded_frames = wav_frames(in.dir / "full.wav");
        ASSERT_GT(in.decoded_frames, 0);
        if (program_on_path("lame")) {
            // run uses execv, which does not search PATH, so the shell is started to find lame.
            const RunResult lame = run(in.dir, "/bin/sh", {"-c", "lame --silent -V 6 low.wav low.mp3"});
            ASSERT_EQ(lame.status, 0) << lame.err;
            const RunResult combined = run(in.dir, ZELTOCOMBINE, {"low.mp3", "side.zt", "low.zlx"});
            ASSERT_EQ(combined.status, 0) << combined.err;
            in.low_mp3 = read_bytes(in.dir / "low.mp3");
            in.combined = read_bytes(in.dir / "low.zlx");
        }
    }

    static void TearDownTestSuite() {
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed removal does not disturb the
        // results.
        fs::remove_all(inputs->dir, ignored);
        delete inputs;
        inputs = nullptr;
    }

    void SetUp() override {
        std::string pattern = (inputs->dir / "case-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Writes the inputs of one run, runs it, and checks what every run must
    // hold: a clean end, inputs unchanged, no temporary files left, and no
    // output at all after a failure.
    RunResult run_case(const std::string& what, const fs::path& program,
                       const std::vector<std::pair<std::string, Bytes>>& files,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& outputs,
                       const std::string& standard_input = "") {
        for (const auto& [name, bytes] : files)
            write_bytes(dir_ / name, bytes);
        // A file from an earlier run in the same test would pass for this run's output. The inputs
        // are already written at this point, so a name given in both lists would lose its input;
        // tests whose output names an input pass an empty list.
        for (const std::string& output : outputs)
            fs::remove(dir_ / output);
        // Without a named file the program reads /dev/null and meets the end of its input at once.
        const RunResult r = run(dir_, program, arguments,
                                standard_input.empty() ? fs::path("/dev/null") : dir_ / standard_input);
        expect_clean(r, what);
        // Comparing the contents again shows an input that was overwritten, even when the program
        // reported a failure.
        for (const auto& [name, bytes] : files)
            EXPECT_EQ(read_bytes(dir_ / name), bytes) << what << ": input " << name << " changed";
        // rfind with position 0 can match at the very start only, so this is a test for the
        // prefix.
        for (const auto& entry : fs::directory_iterator(dir_))
            EXPECT_NE(entry.path().filename().string().rfind("zelto.temp", 0), 0u)
                << what << ": left " << entry.path();
        // Any status but 0 counts as a failure here, including the -1 of a killed run.
        for (const std::string& output : outputs)
            EXPECT_TRUE(r.status == 0 || !fs::exists(dir_ / output)) << what << ": left " << output;
        return r;
    }

    struct ProgramRun {
        fs::path program;
        std::vector<std::string> arguments;
        bool needs_lame;
    };

    // Runs each with all the intact inputs at hand; each must fail (status 1)
    // and, as run_case checks, leave its inputs as they were.
    void expect_each_fails(const std::vector<ProgramRun>& runs) {
        for (const ProgramRun& row : runs) {
            // Without lame the combined file is empty, and such a row would fail for the wrong
            // reason.
            if (row.needs_lame && inputs->combined.empty()) continue;
            std::string what = row.program.filename().string();
            for (const std::string& argument : row.arguments)
                what += " " + argument;
            // The output list is empty because these runs write to an input's name or to a device.
            // The comparison of the inputs is then what shows that nothing was overwritten.
            const RunResult r = run_case(what, row.program,
                                         {{"in.wav", inputs->wav},
                                          {"low.wav", inputs->low_band},
                                          {"side.zt", inputs->side_info},
                                          {"low.mp3", inputs->low_mp3},
                                          {"in.zlx", inputs->combined}},
                                         row.arguments, {});
            // Exactly 1: a program that could not be started gives 126 or 127 and must not count
            // as a refusal.
            EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
        }
    }

    fs::path dir_;
};

// One malformed sample file. `mutate` turns the intact file into the bad one.
struct BadSample {
    const char* what;
    // A pointer to a member, not the bytes, because the table is built before the inputs exist.
    // The test applies it to `inputs` when it reaches the row.
    const Bytes Inputs::*source;
    std::function<void(Bytes&)> mutate;
    int status;          // of the encode run
    // Left empty and not looked at when the status is 0.
    const char* message; // expected on standard error
    bool decode_too;     // the decoder reads it the same way (same status, message)
};

// A length beyond the end gives the whole string, so callers need not compare it with the size
// first.
Bytes cut(const Bytes& b, std::size_t n) {
    return b.substr(0, n);
}

const char* const NO_MAGIC = "Couldn't read sample header magic number, file error\n";
const char* const REFUSED = "Couldn't read sample header.\n";
// The same text is expected for header-less samples, a misspelt RIFF and a misspelt AU magic, so
// the number in it does not vary with the file's first bytes.
const char* const UNKNOWN = "Cannot read unknown file type (0000000e)\n";

// Offsets in the WAV rows belong to the 44-byte header: 16 format chunk size, 20 format tag, 22
// channels, 24 rate, 34 bits per sample, 40 data size. Status 1 marks files that must be refused
// with the given message. Status 0 marks those whose data is merely short or whose length field
// claims too much, where the samples that are present must still be used.
const BadSample BAD_SAMPLES[] = {
    // Any format: too short for a magic number, or not a known one.
    {"empty file", &Inputs::wav, [](Bytes& b) { b.clear(); }, 1, NO_MAGIC, true},
    {"three bytes", &Inputs::wav, [](Bytes& b) { b = cut(b, 3); }, 1, NO_MAGIC, true},
    {"header-less samples", &Inputs::wav, [](Bytes& b) { b = b.substr(44); }, 1, UNKNOWN, true},
    {"RIFF misspelt", &Inputs::wav, [](Bytes& b) { b[3] = 'X'; }, 1, UNKNOWN, true},
    // RIFF WAVE.
    {"WAV magic only", &Inputs::wav, [](Bytes& b) { b = cut(b, 4); }, 1, REFUSED, true},
    {"WAV cut in the format chunk", &Inputs::wav, [](Bytes& b) { b = cut(b, 30); }, 1, REFUSED, true},
    {"WAV form type not WAVE", &Inputs::wav, [](Bytes& b) { b[11] = 'X'; }, 1,
     "Not a RIFF WAVE (.wav) file.\n", true},
    {"WAV format chunk of 4 GB", &Inputs::wav, [](Bytes& b) { put_le32(b, 16, 0xFFFFFFF0); }, 1,
     REFUSED, true},
    {"WAV format chunk too small", &Inputs::wav, [](Bytes& b) { put_le32(b, 16, 8); }, 1,
     "Unexpected header size 8, expected 16.\n", true},
    {"WAV with no channels", &Inputs::wav, [](Bytes& b) { put_le16(b, 22, 0); }, 1, REFUSED, true},
    {"WAV with 65535 channels", &Inputs::wav, [](Bytes& b) { put_le16(b, 22, 0xFFFF); }, 1,
     "Can't read RIFF WAVE of 16-bit PCM, 65535 channels (only 1 or 2 channels supported)\n", true},
    {"WAV of 12-bit samples", &Inputs::wav, [](Bytes& b) { put_le16(b, 34, 12); }, 1,
     "Can't read 12 bit RIFF WAVE PCM samples", true},
    {"WAV of float samples", &Inputs::wav, [](Bytes& b) { put_le16(b, 20, 3); }, 1,
     "Can't read 16 bit RIFF WAVE float samples (only 32 and 64 bits supported)\n", true},
    {"WAV at 0 Hz", &Inputs::wav, [](Bytes& b) { put_le32(b, 24, 0); }, 1,
     "Sample rate 0 is not between 1 and 268435455 Hz\n", true},
    {"WAV with data before its format", &Inputs::wav, [](Bytes& b) { b.replace(12, 4, "data"); }, 1,
     "Can't read WAVE with DATA before FMT.\n", true},
    {"WAV chunk running past the end", &Inputs::wav,
     [](Bytes& b) {
         // The data chunk becomes an unknown one that claims about 2 GB, so the reader has to skip
         // it and meets the end of the file before it finds any data.
         b.replace(36, 4, "junk");
         put_le32(b, 40, 0x7FFFFFF0);
     },
     1,
     "Unexpected end of RIFF WAVE file.\n", true},
    // The walk ends with the RIFF size before any format chunk: no rate.
    {"WAV without a format chunk", &Inputs::wav,
     [](Bytes& b) {
         // The length 8 is needed: without it the literal would end at its first zero byte and add
         // "junk" alone, with no size field after it.
         b = b.substr(0, 12) + Bytes("junk\0\0\0\0", 8);
         put_le32(b, 4, 8);
     },
     1, "Sample rate 0 is not in (32000, 44100, 48000)\n", false},
    {"WAV data chunk of 4 GB", &Inputs::wav, [](Bytes& b) { put_le32(b, 40, 0xFFFFFFFF); }, 0, "",
     true},
    {"WAV header only", &Inputs::wav, [](Bytes& b) { b = cut(b, 44); }, 0, "", true},
    {"WAV cut inside a sample", &Inputs::wav, [](Bytes& b) { b = cut(b, 44 + 4001); }, 0, "", true},
    // Sun AU.
    {"AU cut in its header", &Inputs::au, [](Bytes& b) { b = cut(b, 10); }, 1, REFUSED, true},
    {"AU magic misspelt", &Inputs::au, [](Bytes& b) { b[1] = 'S'; }, 1, UNKNOWN, true},
    {"AU data offset of 4 GB", &Inputs::au, [](Bytes& b) { put_be32(b, 4, 0xFFFFFFF0); }, 1, REFUSED,
     true},
    {"AU data offset inside its header", &Inputs::au, [](Bytes& b) { put_be32(b, 4, 8); }, 1, REFUSED,
     true},
    {"AU unknown encoding", &Inputs::au, [](Bytes& b) { put_be32(b, 12, 99); }, 1, REFUSED, true},
    {"AU with no channels", &Inputs::au, [](Bytes& b) { put_be32(b, 20, 0); }, 1, REFUSED, true},
    {"AU with 4 billion channels", &Inputs::au, [](Bytes& b) { put_be32(b, 20, 0xFFFFFFFF); }, 1,
     REFUSED, true},
    {"AU data size of 4 GB", &Inputs::au, [](Bytes& b) { put_be32(b, 8, 0xFFFFFFFF); }, 0, "", true},
    {"AU cut inside a sample", &Inputs::au, [](Bytes& b) { b = cut(b, 24 + 3001); }, 0, "", true},
    // IFF 8SVX.
    {"8SVX cut in its header", &Inputs::svx, [](Bytes& b) { b = cut(b, 14); }, 1, REFUSED, true},
    {"8SVX form type misspelt", &Inputs::svx, [](Bytes& b) { b[11] = 'Y'; }, 1, REFUSED, true},
    {"8SVX voice header of 4 GB", &Inputs::svx, [](Bytes& b) { put_be32(b, 16, 0xFFFFFFF0); }, 1,
     REFUSED, true},
    {"8SVX one-shot count of 2 billion", &Inputs::svx, [](Bytes& b) { put_be32(b, 20, 0x7FFFFFFF); },
     1, "VHDR claimed body size 2147483647, BODY claims 6001\n", true},
    {"8SVX body of 4 GB", &Inputs::svx, [](Bytes& b) { put_be32(b, 44, 0xFFFFFFFF); }, 1,
     "VHDR claimed body size 6001, BODY claims 4294967295\n", true},
    {"8SVX cut in its body", &Inputs::svx, [](Bytes& b) { b = cut(b, 48 + 3000); }, 0, "", true},
    // LB16.
    {"LB16 cut in its header", &Inputs::lb16, [](Bytes& b) { b = cut(b, 10); }, 1, REFUSED, true},
    {"LB16 with no channels", &Inputs::lb16, [](Bytes& b) { put_le32(b, 12, 0); }, 1, REFUSED, true},
    {"LB16 with 255 channels", &Inputs::lb16, [](Bytes& b) { put_le32(b, 12, 255); }, 1,
     "Must not have more than 2 channels ", false},
    {"LB16 at a negative rate", &Inputs::lb16, [](Bytes& b) { put_le32(b, 8, 0xFFFFFFFF); }, 1,
     "Sample rate -1 is not between 1 and 268435455 Hz\n", true},
    {"LB16 sample count of 4 billion", &Inputs::lb16, [](Bytes& b) { put_le32(b, 4, 0xFFFFFFFF); }, 0,
     "", true},
    {"LB16 cut inside a frame", &Inputs::lb16, [](Bytes& b) { b = cut(b, 16 + 4003); }, 0, "", true},
};

TEST_F(Robustness, BadSampleFilesThroughEncoderAndDecoder) {
    for (const BadSample& row : BAD_SAMPLES) {
        // A copy, so that mutate leaves the shared input intact for the rows that follow.
        Bytes bad = (*inputs).*row.source;
        row.mutate(bad);
        const std::string what = std::string("encode: ") + row.what;
        // The name "in" has no suffix, so the content alone can tell the program which format it
        // has.
        const RunResult e =
            run_case(what, ZELTOCODEC, {{"in", bad}}, {"-e", "in", "low.wav", "side.zt"},
                     {"low.wav", "side.zt"});
        EXPECT_EQ(e.status, row.status) << what << "\n" << e.err;
        if (row.status != 0) {
            EXPECT_NE(e.err.find(row.message), std::string::npos) << what << "\n" << e.err;
        } else {
            // Whatever part of the data was there is encoded into complete files.
            EXPECT_GE(wav_frames(dir_ / "low.wav"), 0) << what;
        }
        if (!row.decode_too) continue;
        // The same file as a low band: the decoder reads it with the same reader.
        const std::string decode_what = std::string("decode: ") + row.what;
        const RunResult d = run_case(decode_what, ZELTOCODEC, {{"in", bad}, {"side.zt", inputs->side_info}},
                                     {"-d", "in", "full.wav", "side.zt"}, {"full.wav"});
        EXPECT_EQ(d.status, row.status) << decode_what << "\n" << d.err;
        if (row.status != 0) {
            EXPECT_NE(d.err.find(row.message), std::string::npos) << decode_what << "\n" << d.err;
        }
        if (row.status == 0) {
            // Zero frames are accepted, since a file that is only a header holds no samples; -1
            // would mean a malformed output.
            EXPECT_GE(wav_frames(dir_ / "full.wav"), 0) << decode_what;
        }
    }
}

// One run lacks the source, the other the side info while its low band is present. Both must name
// the file they could not open and leave no output behind.
TEST_F(Robustness, MissingFilesAreReportedByName) {
    const RunResult e = run_case("encode: no source", ZELTOCODEC, {}, {"-e", "nothing.wav", "low.wav", "s.zt"},
                                 {"low.wav"});
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find("Couldn't open \"nothing.wav\" for reading\n"), std::string::npos) << e.err;
    const RunResult d = run_case("decode: no side info", ZELTOCODEC, {{"low.wav", inputs->low_band}},
                                 {"-d", "low.wav", "full.wav", "nothing.zt"}, {"full.wav"});
    EXPECT_EQ(d.status, 1);
    EXPECT_NE(d.err.find("Couldn't open \"nothing.zt\" for reading\n"), std::string::npos) << d.err;
}

// The rows name an input as the first output, as the second one, and, for the decoder and the
// combiner, as an output that equals the side info.
TEST_F(Robustness, OutputNamingAnInputIsRefused) {
    expect_each_fails({
        {ZELTOCODEC, {"-e", "in.wav", "in.wav", "side.zt"}, false},
        {ZELTOCODEC, {"-e", "in.wav", "low.wav", "in.wav"}, false},
        {ZELTOCODEC, {"-d", "low.wav", "low.wav", "side.zt"}, false},
        {ZELTOCODEC, {"-d", "low.wav", "side.zt", "side.zt"}, false},
        {ZELTOLAME, {"--silent", "in.wav", "in.wav"}, true},
        {ZELTODEC, {"in.zlx", "in.zlx"}, true},
        {ZELTOCOMBINE, {"low.mp3", "side.zt", "side.zt"}, true},
    });
}

// A write that fails (a full disk) fails the run.
TEST_F(Robustness, FullDiskIsAFailure) {
    // On Linux this device opens normally and then fails writes with "no space left". The programs
    // can therefore learn of the failure only from a write, a flush or a close.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    expect_each_fails({
        {ZELTOCODEC, {"-e", "in.wav", "/dev/full", "side.zt"}, false},
        {ZELTOCODEC, {"-e", "in.wav", "low.wav", "/dev/full"}, false},
        {ZELTOCODEC, {"-d", "low.wav", "/dev/full", "side.zt"}, false},
        {ZELTOLAME, {"--silent", "in.wav", "/dev/full"}, true},
        {ZELTODEC, {"in.zlx", "/dev/full"}, true},
        {ZELTOCOMBINE, {"low.mp3", "side.zt", "/dev/full"}, true},
    });
}

// Decodes `side_info` with the intact low band; a damaged stream still gives
// the whole output, with one message per block that could not be read.
void expect_full_decode(const RunResult& r, const fs::path& output, const std::string& what,
                        int min_lost_blocks) {
    // Lost blocks do not make the run fail or shorten its output. The message count is a lower
    // limit, because damage in one place may cost neighbouring blocks too.
    EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
    EXPECT_EQ(wav_frames(output), inputs->decoded_frames) << what;
    EXPECT_GE(count_of(r.err, "Cannot read auxilliary data\n"), min_lost_blocks) << what;
}

TEST_F(Robustness, DamagedSideInfoAtEveryPacket) {
    const Bytes& stream = inputs->side_info;
    const std::vector<std::size_t> starts = packet_starts(stream);
    ASSERT_GT(starts.size(), 10u);
    // The last entry is the end of the stream and no packet, which is why the packet count is one
    // less than the number of entries.
    ASSERT_EQ(starts.back(), stream.size());
    const std::size_t packets = starts.size() - 1;
    for (std::size_t k = 0; k < packets; ++k) {
        const std::size_t at = starts[k];
        struct Damage {
            std::string what;
            Bytes stream;
            int lost; // blocks that must fail at least
        };
        Bytes flipped = stream;
        flipped[at] = char(flipped[at] ^ 0x40); // the sequence bits, or the sync byte
        Bytes garbage = stream;
        // Covers up to 8 bytes and stops at the end of the stream, which the last packet may reach
        // sooner. The values depend on the position alone, so a failure can be repeated.
        for (std::size_t i = at; i < std::min(stream.size(), at + 8); ++i)
            garbage[i] = char(0xA5 ^ (i * 37));
        // A cut before packet k loses that packet and those after it; a cut one byte later is held
        // to one block less. With 12 packets and k = 4 the limits are 8 and 7. Garbage has limit
        // 0, so that only the status and the length are checked.
        const Damage damages[] = {
            {"cut before packet " + std::to_string(k), cut(stream, at), int(packets - k)},
            {"cut inside packet " + std::to_string(k), cut(stream, at + 1), int(packets - k - 1)},
            {"first byte of packet " + std::to_string(k) + " damaged", flipped, 1},
            {"garbage over packet " + std::to_string(k), garbage, 0},
        };
        for (const Damage& damage : damages) {
            const RunResult r =
                run_case(damage.what, ZELTOCODEC, {{"low.wav", inputs->low_band}, {"bad.zt", damage.stream}},
                         {"-d", "low.wav", "full.wav", "bad.zt"}, {"full.wav"});
            expect_full_decode(r, dir_ / "full.wav", damage.what, damage.lost);
        }
    }
}

TEST_F(Robustness, DamagedSideInfoOnStandardInputAndWrongChannels) {
    // The side-info argument is left out in this run, and the decoder then takes the stream from
    // standard input.
    const Bytes half = cut(inputs->side_info, inputs->side_info.size() / 2);
    const RunResult piped = run_case("cut stream on standard input", ZELTOCODEC,
                                     {{"low.wav", inputs->low_band}, {"half.zt", half}},
                                     {"-d", "low.wav", "full.wav"}, {"full.wav"}, "half.zt");
    expect_full_decode(piped, dir_ / "full.wav", "standard input", 1);

    // A stereo stream under a mono low band fails the channel check in every block.
    Bytes mono = make_sample_file(dir_ / "mono.wav", WAV_S16, 1, 22050, 8000 / 2);
    const RunResult r = run_case("stereo side info, mono low band", ZELTOCODEC,
                                 {{"mono.wav", mono}, {"side.zt", inputs->side_info}},
                                 {"-d", "mono.wav", "full.wav", "side.zt"}, {"full.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wav_frames(dir_ / "full.wav"), 8000);
    EXPECT_GE(count_of(r.err, "Cannot read auxilliary data\n"), 10);
}

// The same damage on the way through the combiner and the player. The
// combiner reports every bad packet; a stream that is cut short, or whose
// damage leaves a frame without packets, ends the combined file there. The
// player then decodes what the combined file holds, or refuses it.
TEST_F(Robustness, DamagedSideInfoThroughCombinerAndPlayer) {
    if (inputs->combined.empty()) GTEST_SKIP() << "lame is not installed";
    // The undamaged run comes first, because its frame count is the upper limit for the damaged
    // ones.
    const RunResult intact = run_case("zeltodec: intact", ZELTODEC, {{"in.zlx", inputs->combined}},
                                      {"in.zlx", "full.wav"}, {"full.wav"});
    ASSERT_EQ(intact.status, 0) << intact.err;
    const long full_frames = wav_frames(dir_ / "full.wav");
    ASSERT_GT(full_frames, 0);
    const Bytes& stream = inputs->side_info;
    const std::vector<std::size_t> starts = packet_starts(stream);
    const char* const BAD_PACKET = "Error in the Zelto bitstream";
    // k + 1 leaves out the last entry, which marks the end of the stream.
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        Bytes flipped = stream;
        flipped[starts[k]] = char(flipped[starts[k]] ^ 0x40);
        struct Damage {
            std::string what;
            Bytes stream;
            bool reported; // the combiner must name a bad packet
        };
        // A cut exactly between two packets looks like an ordinary end, so no message is demanded.
        // One byte of a packet, or a damaged first byte, has to be reported.
        const Damage damages[] = {
            {"cut before packet " + std::to_string(k), cut(stream, starts[k]), false},
            {"cut inside packet " + std::to_string(k), cut(stream, starts[k] + 1), true},
            {"first byte of packet " + std::to_string(k) + " damaged", flipped, true},
        };
        for (const Damage& damage : damages) {
            std::string what = "zeltocombine: " + damage.what;
            const RunResult c =
                run_case(what, ZELTOCOMBINE, {{"low.mp3", inputs->low_mp3}, {"bad.zt", damage.stream}},
                         {"low.mp3", "bad.zt", "out.zlx"}, {"out.zlx"});
            if (damage.reported) {
                EXPECT_NE(c.err.find(BAD_PACKET), std::string::npos) << what << "\n" << c.err;
            }
            if (k == 0) {
                // Without a first configuration packet no frame gets packets.
                EXPECT_EQ(c.status, 1) << what << "\n" << c.err;
                EXPECT_NE(c.err.find("holds no side-info packet"), std::string::npos) << what << "\n" << c.err;
            }
            // A refused combination leaves no file for the player, so the second half is passed
            // over, but the status must be the documented 1.
            if (c.status != 0) {
                EXPECT_EQ(c.status, 1) << what << "\n" << c.err;
                continue;
            }
            const Bytes combined = read_bytes(dir_ / "out.zlx");
            // Damage may end the combined file early but must not make it longer than the intact
            // one.
            EXPECT_LE(combined.size(), inputs->combined.size()) << what;
            what = "zeltodec: " + damage.what;
            const RunResult d =
                run_case(what, ZELTODEC, {{"in.zlx", combined}}, {"in.zlx", "full.wav"}, {"full.wav"});
            // Both outcomes are allowed, each with its own condition: some audio but no more than
            // the intact file gives, or a refusal with its message.
            if (d.status == 0) {
                const long frames = wav_frames(dir_ / "full.wav");
                EXPECT_GT(frames, 0) << what;
                EXPECT_LE(frames, full_frames) << what;
            } else {
                // lame's first frame is its tag: a file of one frame holds no audio.
                EXPECT_EQ(d.status, 1) << what << "\n" << d.err;
                EXPECT_NE(d.err.find("holds no MPEG audio frame"), std::string::npos) << what << "\n" << d.err;
            }
        }
    }
}

// MPEG audio frames of other layers and of the free format, built from a
// frame header: 44.1 kHz, 128 kbit/s, mono, no CRC, silent payload.
Bytes other_layer_frames(int layer) {
    const unsigned layer_bits = 4 - layer; // 3 for Layer I, 2 for Layer II
    const std::size_t length = layer == 1 ? 34 * 4 : 417;
    Bytes frame(length, '\0');
    frame[0] = char(0xFF);
    // The layer bits go to bits 1 and 2: 0xF1 | 3 << 1 is 0xF7 for Layer I, and 0xF1 | 2 << 1 is
    // 0xF5 for Layer II. Layer III would have the value 1 there.
    frame[1] = char(0xF1 | layer_bits << 1);
    frame[2] = char(0x90);
    frame[3] = char(0xC0);
    Bytes stream;
    for (int i = 0; i < 8; ++i)
        stream += frame;
    return stream;
}

// The combined file with every frame's bit-rate index cleared (free format).
Bytes free_format(const Bytes& mp3) {
    Bytes b = mp3;
    // The mask keeps the three sync bits and the two layer bits and ignores version and CRC: 0xFB
    // & 0xE6 = 0xE2 is a Layer III header. Payload bytes that look the same are changed as well.
    // Writing i + 3 < size, not i < size - 3, avoids an unsigned wrap on very short input.
    for (std::size_t i = 0; i + 3 < b.size(); ++i)
        if (uint8_t(b[i]) == 0xFF && (uint8_t(b[i + 1]) & 0xE6) == 0xE2) b[i + 2] = char(b[i + 2] & 0x0F);
    return b;
}

// A linear congruential generator with a fixed start, so each run sees the same bytes. Bits 23 to
// 30 are taken because the low bits of such a generator repeat after short periods.
Bytes pseudo_random(std::size_t n) {
    Bytes b(n, '\0');
    uint32_t x = 12345;
    for (char& c : b) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 23);
    }
    return b;
}

struct BadMp3 {
    const char* what;
    // A function and not ready bytes: the table is built while `inputs` is still null, so the
    // combined file can be read only when a test calls this.
    std::function<Bytes()> make;
    int status; // of zeltodec and zeltocombine alike
};

// Each row has to be refused, even the one in which good frames follow 3000 bytes of garbage: the
// programs are not expected to search that far for a beginning.
const BadMp3 BAD_MP3[] = {
    {"empty", [] { return Bytes(); }, 1},
    {"three bytes of a header", [] { return cut(inputs->combined, 3); }, 1},
    {"garbage", [] { return pseudo_random(5000); }, 1},
    {"Layer I frames", [] { return other_layer_frames(1); }, 1},
    {"Layer II frames", [] { return other_layer_frames(2); }, 1},
    {"free format", [] { return free_format(inputs->combined); }, 1},
    {"garbage before the frames", [] { return pseudo_random(3000) + inputs->combined; }, 1},
};

TEST_F(Robustness, MpegStreamsWithoutLayer3Frames) {
    if (inputs->combined.empty()) GTEST_SKIP() << "lame is not installed";
    for (const BadMp3& row : BAD_MP3) {
        const Bytes bad = row.make();
        std::string what = std::string("zeltodec: ") + row.what;
        RunResult r = run_case(what, ZELTODEC, {{"in.zlx", bad}}, {"in.zlx", "full.wav"}, {"full.wav"});
        EXPECT_EQ(r.status, row.status) << what << "\n" << r.err;
        EXPECT_NE(r.err.find("\"in.zlx\" holds no Layer III frame"), std::string::npos) << what << r.err;

        what = std::string("zeltocombine: ") + row.what;
        // The combiner gets intact side info here, so the MP3 input is the one thing it can object
        // to.
        r = run_case(what, ZELTOCOMBINE, {{"in.mp3", bad}, {"side.zt", inputs->side_info}},
                     {"in.mp3", "side.zt", "out.mp3"}, {"out.mp3"});
        EXPECT_EQ(r.status, row.status) << what << "\n" << r.err;
        EXPECT_NE(r.err.find("no Layer III frame"), std::string::npos) << what << "\n" << r.err;
    }
}

TEST_F(Robustness, TruncatedAndInterruptedMp3Streams) {
    if (inputs->combined.empty()) GTEST_SKIP() << "lame is not installed";
    const Bytes& zlx = inputs->combined;
    // A stream that ends inside a frame gives what its whole frames hold;
    // one cut inside its first frame holds nothing.
    const std::size_t cuts[] = {40, zlx.size() / 3, zlx.size() / 2 + 7, zlx.size() - 1};
    for (const std::size_t n : cuts) {
        // 40 bytes end inside the first frame, so the player has no whole frame; the other three
        // cuts leave some.
        const int status = n == 40 ? 1 : 0;
        const std::string what = "zeltodec: cut at " + std::to_string(n);
        const RunResult r =
            run_case(what, ZELTODEC, {{"in.zlx", cut(zlx, n)}}, {"in.zlx", "full.wav"}, {"full.wav"});
        EXPECT_EQ(r.status, status) << what << "\n" << r.err;
        if (r.status == 0) {
            EXPECT_GT(wav_frames(dir_ / "full.wav"), 0) << what;
        }

        const std::string combine_what = "zeltocombine: cut at " + std::to_string(n);
        // The cut lengths come from the combined file, whose size differs from that of lame's MP3.
        // Where a length goes beyond the MP3, cut returns all of it.
        const RunResult c = run_case(combine_what, ZELTOCOMBINE,
                                     {{"in.mp3", cut(inputs->low_mp3, n)}, {"side.zt", inputs->side_info}},
                                     {"in.mp3", "side.zt", "out.mp3"}, {"out.mp3"});
        // lame's first frame carries no main data: its header alone may make
        // a frame.
        if (n == 40 && c.status != 0) {
            EXPECT_NE(c.err.find("no Layer III frame"), std::string::npos) << c.err;
        } else {
            EXPECT_EQ(c.status, 0) << combine_what << "\n" << c.err;
        }
    }
    // Bytes that are no frame in the middle: the run may stop there, but it
    // must not pass over them in silence.
    const Bytes interrupted = zlx.substr(0, zlx.size() / 2) + pseudo_random(2000) + zlx.substr(zlx.size() / 2);
    const RunResult r = run_case("zeltodec: garbage in the middle", ZELTODEC, {{"in.zlx", interrupted}},
                                 {"in.zlx", "full.wav"}, {"full.wav"});
    // Any one of three signs is enough: a failed run, a warning, or blocks reported as unreadable.
    EXPECT_TRUE(r.status == 1 || r.err.find("Warning") != std::string::npos ||
                r.err.find("Cannot read auxilliary data\n") != std::string::npos)
        << r.err;
    const RunResult c = run_case("zeltocombine: garbage in the middle", ZELTOCOMBINE,
                                 {{"in.mp3", inputs->low_mp3.substr(0, inputs->low_mp3.size() / 2) +
                                                 pseudo_random(2000)},
                                  {"side.zt", inputs->side_info}},
                                 {"in.mp3", "side.zt", "out.mp3"}, {"out.mp3"});
    // The combiner is held to more than the player: it must fail, and run_case then makes sure
    // that no out.mp3 remains.
    EXPECT_EQ(c.status, 1) << c.err;
}

TEST_F(Robustness, WrapperRefusesBadInputWithoutLeftovers) {
    if (inputs->combined.empty()) GTEST_SKIP() << "lame is not installed";
    struct Row {
        const char* what;
        // Used both as the name of the file that run_case writes and as the argument given to the
        // program.
        const char* input_name;
        std::vector<std::string> options;
        Bytes input;
        const char* message;
    };
    // The first 20 bytes are the RIFF header, the "fmt " tag and its size, so the file ends just
    // before the format data.
    Bytes riff_only = cut(inputs->wav, 20);
    const Row rows[] = {
        {"empty source", "in.wav", {}, Bytes(), NO_MAGIC},
        {"header-less source", "in.wav", {}, inputs->wav.substr(44), UNKNOWN},
        {"cut WAV header", "in.wav", {}, riff_only, REFUSED},
        {"text as MP3 input", "in.mp3", {"--mp3input"}, Bytes(3000, 'x'),
         "** Error running lame --decode!\n"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> arguments = row.options;
        arguments.insert(arguments.end(), {"--silent", row.input_name, "out.zlx"});
        const RunResult r =
            run_case(row.what, ZELTOLAME, {{row.input_name, row.input}}, arguments, {"out.zlx"});
        EXPECT_EQ(r.status, 1) << row.what << "\n" << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << row.what << "\n" << r.err;
    }
}

// The names in `dir` that a run left besides `expected`: an unfinished
// output's hidden temporary, or anything else.
std::vector<std::string> names_besides(const fs::path& dir, const std::vector<std::string>& expected) {
    // Expected names that are absent are not reported, so callers compare the result with an empty
    // list and check the contents separately.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) left.push_back(name);
    }
    return left;
}

// A failed encode leaves a file under an output's name as it was, and
// nothing beside it: also when the other output is the one that fails.
TEST_F(Robustness, AFailedEncodeLeavesExistingOutputsAsTheyWere) {
    const Bytes kept = "a file of the user's\n";
    struct Row {
        std::vector<std::string> arguments;
        const char* message;
    };
    // "./keep.wav" is the same file spelt another way, so the program cannot rely on comparing the
    // two names as text. Other rows fail on the first or on the second output while the remaining
    // name belongs to an existing file.
    const Row rows[] = {
        {{"-e", "in.wav", "keep.wav", "/nonexistent/side.zt"},
         "Couldn't open \"/nonexistent/side.zt\" for writing\n"},
        {{"-e", "in.wav", "keep.wav", "keep.wav"}, "Side-info file \"keep.wav\" is the low-band file\n"},
        {{"-e", "in.wav", "keep.wav", "./keep.wav"},
         "Side-info file \"./keep.wav\" is the low-band file\n"},
        {{"-e", "in.wav", "/nonexistent/low.wav", "keep.wav"},
         "Couldn't open \"/nonexistent/low.wav\" for writing\n"},
    };
    for (const Row& row : rows) {
        std::string what = "zeltocodec";
        for (const std::string& a : row.arguments) what += " " + a;
        // keep.wav is passed as an input, not as an output: run_case would delete an output
        // beforehand, whereas an input is compared with its old bytes afterwards.
        const RunResult r =
            run_case(what, ZELTOCODEC, {{"in.wav", inputs->wav}, {"keep.wav", kept}}, row.arguments, {});
        EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << what << "\n" << r.err;
        // stderr.txt is made by run itself and so is allowed to be there.
        EXPECT_EQ(names_besides(dir_, {"in.wav", "keep.wav", "stderr.txt"}), std::vector<std::string>{})
            << what;
    }
}

// Starts `program` as a terminal starts a job (a process group of its own,
// default signal dispositions, nothing blocked) in `dir`, output dropped.
pid_t start_job(const fs::path& dir, const fs::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The group's number equals the child's pid, so a signal to -pid reaches the program and
        // the processes it starts, but not the test.
        setpgid(0, 0);
        // Ignored signals stay ignored across execv, so a test run started with SIGHUP or SIGINT
        // ignored would pass that on to the program. The calls for SIGKILL and SIGSTOP fail
        // without effect.
        for (int n = 1; n < NSIG; ++n) std::signal(n, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        // The mask of blocked signals survives execv too, and a blocked signal would not end the
        // run.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int out = open("/dev/null", O_WRONLY);
        if (out < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(out, 0);
        dup2(out, 1);
        dup2(out, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Parent and child both make the call, since either may run first. The group therefore exists
    // when this function returns, and the caller can signal it at once.
    if (pid > 0) setpgid(pid, pid);
    return pid;
}

// The live processes of process group `group` (not the zombies that wait
// for their parent), a "pid (name) state" line each, from /proc.
std::string live_members(pid_t group) {
    std::string found;
    std::error_code error;
    // Where /proc cannot be read, the error code keeps this from throwing and the result is empty.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Process directories have purely numeric names; other entries of /proc are passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat_file(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat_file, line)) continue; // ended meanwhile
        // "pid (comm) state ppid pgrp ...": the name may hold spaces and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // Reading starts after the last ')'. For "812 (a) b) S 800 810 ..." that leaves "S 800 810
        // ...", which gives state S, parent 800 and group 810.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        long pgrp = 0;
        if (!(rest >> state >> parent >> pgrp)) continue;
        if (pgrp == group && state != 'Z') found += line.substr(0, close + 1) + " " + state + "\n";
    }
    return found;
}

// SIGINT, SIGTERM, SIGHUP and SIGPIPE to a run's process group at random
// moments: the run either completes or ends with the signal, leaving no
// file behind and every existing file of an output's name as it was.
TEST_F(Robustness, SignalsAtRandomMomentsLeaveNoPartialFile) {
    // 441000 frames are ten seconds of sound, which gives the signals a run of some length to fall
    // into.
    const Bytes source = make_sample_file(dir_ / "long.wav", WAV_S16, 2, 44100, 441000);
    ASSERT_FALSE(source.empty());
    struct Job {
        fs::path program;
        std::vector<std::string> arguments;
        std::vector<std::string> outputs;
        bool needs_lame;
    };
    const Job jobs[] = {
        {ZELTOCODEC, {"-e", "long.wav", "low.wav", "side.zt"}, {"low.wav", "side.zt"}, false},
        {ZELTOLAME, {"--silent", "long.wav", "out.zlx"}, {"out.zlx"}, true},
    };
    // ZELTO_SEED replays a run.
    const char* replay = std::getenv("ZELTO_SEED");
    const unsigned seed = replay != nullptr ? unsigned(std::stoul(replay)) : std::random_device{}();
    // Supplies the delays only; the signal and the presence of old outputs follow from the round
    // number.
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Bytes old = "an old file\n";
    const fs::path tmp = dir_ / "tmp";
    fs::create_directory(tmp);
    const char* old_tmpdir = std::getenv("TMPDIR");
    // Copied now, because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved_tmpdir = old_tmpdir != nullptr ? old_tmpdir : "";
    // The programs inherit this, so temporary files that honour TMPDIR land in a directory of this
    // test, where any leftover can be seen.
    setenv("TMPDIR", tmp.c_str(), 1);
    for (const Job& job : jobs) {
        if (job.needs_lame && !program_on_path("lame")) continue;
        // What a whole run makes, and how long it takes, to spread the
        // signals over it.
        const auto began = std::chrono::steady_clock::now();
        int status = 0;
        pid_t pid = start_job(dir_, job.program, job.arguments);
        ASSERT_GT(pid, 0);
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << job.program;
        const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - began);
        std::vector<Bytes> complete;
        // Later outputs are compared with these byte for byte, so the programs must write the same
        // bytes each time for the same input.
        for (const std::string& output : job.outputs) complete.push_back(read_bytes(dir_ / output));
        std::vector<std::string> expected = {"long.wav", "stderr.txt", "tmp"};
        expected.insert(expected.end(), job.outputs.begin(), job.outputs.end());
        int interrupted = 0;
        for (int round = 0; round < 12; ++round) {
            // Twelve rounds join the cycle of four signals with the cycle of three below. Each
            // signal meets absent outputs once and existing ones twice: SIGINT has rounds 0, 4 and
            // 8, of which only round 0 starts without files.
            const int signal_number = std::array{SIGINT, SIGTERM, SIGHUP, SIGPIPE}[round % 4];
            const bool outputs_exist = round % 3 != 0;
            for (const std::string& output : job.outputs) {
                fs::remove(dir_ / output);
                if (outputs_exist) write_bytes(dir_ / output, old);
            }
            // Zero is a possible delay, so a signal may arrive even before the child has reached
            // execv.
            const auto delay = std::chrono::microseconds(
                std::uniform_int_distribution<long>(0, whole.count())(random));
            const std::string what = job.program.filename().string() + " " +
                                     strsignal(signal_number) + " after " +
                                     std::to_string(delay.count()) + " us";
            pid = start_job(dir_, job.program, job.arguments);
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(delay);
            // The negative number addresses the whole group, as a terminal does for Ctrl-C. It is
            // sent before waitpid, because until then the pid cannot be given to another process,
            // even if the run has already ended.
            kill(-pid, signal_number);
            waitpid(pid, &status, 0);
            // Whatever the group still runs (a lame the run did not end) goes
            // too. A sanitizer's helper task ends with its parent a moment
            // after it: the group gets 200 ms to empty.
            std::string left = live_members(pid);
            for (int wait = 0; wait < 20 && !left.empty(); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                left = live_members(pid);
            }
            EXPECT_TRUE(left.empty()) << what << ": a process of the run is still there:\n" << left;
            // Clears the remains after reporting them, so that they cannot write into the next
            // round's files.
            if (!left.empty()) kill(-pid, SIGKILL);
            EXPECT_TRUE(fs::is_empty(tmp)) << what;
            // A normal exit means the work was finished, so the status must be 0. A program that
            // catches the signal to clean up has to end by that same signal afterwards, not with
            // an exit status of its own.
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0) << what;
            } else {
                ++interrupted;
                ASSERT_TRUE(WIFSIGNALED(status)) << what;
                EXPECT_EQ(WTERMSIG(status), signal_number) << what;
            }
            // Each output is the complete one (a signal may come after the
            // work is done), or what was there before; all of them alike.
            bool all_complete = true;
            bool all_before = true;
            for (std::size_t i = 0; i < job.outputs.size(); ++i) {
                const fs::path path = dir_ / job.outputs[i];
                // With old files the contents must be unchanged; without them the name must still
                // be free.
                const bool before = outputs_exist ? fs::exists(path) && read_bytes(path) == old
                                                  : !fs::exists(path);
                all_complete = all_complete && fs::exists(path) && read_bytes(path) == complete[i];
                all_before = all_before && before;
            }
            // One new output beside one old one makes both flags false and fails. Untouched
            // outputs are accepted only from a run that a signal ended, since a normal exit
            // promises complete files.
            EXPECT_TRUE(all_complete || (all_before && !WIFEXITED(status)))
                << what << ": outputs neither complete nor as they were";
            EXPECT_EQ(names_besides(dir_, expected), std::vector<std::string>{}) << what;
        }
        // If none of the twelve runs was cut short, the checks for interrupted runs have not been
        // exercised.
        EXPECT_GT(interrupted, 0) << job.program << ": no signal came before the end";
        // The next job has its own list of expected names and would report these files as
        // leftovers.
        for (const std::string& output : job.outputs) fs::remove(dir_ / output);
    }
    // The environment belongs to the whole test process, so it is put back for later tests. A
    // variable that was not set is removed, because an empty value is not the same as none.
    if (old_tmpdir != nullptr) {
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

} // namespace
