// zeltolame run as a program, with the real lame, on short generated music.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "wrapper/run_lame.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

extern "C" char** environ;

const std::string ZELTOLAME = std::string(ZELTO_BINARY_DIR) + "/wrapper/zeltolame";

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

void put_le(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Chords, a high tone and a little noise, with a drum-like attack every half
// second: enough for every part of the analysis to have something to find.
void write_music(const std::string& name, int rate, int channels, double seconds) {
    const std::uint32_t frames = static_cast<std::uint32_t>(rate * seconds);
    const std::uint32_t data_bytes = frames * static_cast<std::uint32_t>(channels) * 2;
    std::ofstream out(name, std::ios::binary);
    out.write("RIFF", 4);
    put_le(out, 36 + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, static_cast<std::uint32_t>(channels), 2);
    put_le(out, static_cast<std::uint32_t>(rate), 4);
    put_le(out, static_cast<std::uint32_t>(rate * channels * 2), 4);
    put_le(out, static_cast<std::uint32_t>(channels * 2), 2);
    put_le(out, 16, 2);
    out.write("data", 4);
    put_le(out, data_bytes, 4);
    const double pi = std::acos(-1.0);
    std::uint32_t noise = 12345;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double beat = std::exp(-12.0 * std::fmod(t, 0.5));
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double white = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            const double v = 0.2 * std::sin(2 * pi * (220.0 + 110 * c) * t) +
                             0.1 * std::sin(2 * pi * 1318.5 * t) +
                             0.05 * std::sin(2 * pi * rate * 0.36 * t) + 0.2 * beat * white;
            put_le(out, static_cast<std::uint32_t>(static_cast<std::int16_t>(v * 20000)), 2);
        }
    }
}

class ZeltolameProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_path("lame")) GTEST_SKIP() << "lame is not installed";
        old_dir_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "zelto-zeltolame-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
        // The runs' private directories go here, where the tests can see them.
        fs::create_directory(dir_ / "tmp");
        const char* tmpdir = std::getenv("TMPDIR");
        had_tmpdir_ = tmpdir != nullptr;
        if (had_tmpdir_) old_tmpdir_ = tmpdir;
        setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (dir_.empty()) return;
        if (had_tmpdir_) {
            setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        fs::current_path(old_dir_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Temporaries in the working directory (the fixed names of old, or an
    // unfinished output's hidden ".<name>.XXXXXX") or in $TMPDIR.
    bool temporaries_left() const {
        for (const char* name :
             {"zelto.temp.in.wav", "zelto.temp.wav", "zelto.temp.zt", "zelto.temp.mp3"})
            if (fs::exists(name)) return true;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            const std::size_t dot = name.rfind('.');
            if (name[0] == '.' && dot > 0 && dot + 7 == name.size()) return true;
        }
        return !fs::is_empty(dir_ / "tmp");
    }

    // Decodes `name` with every player at hand; false when one of them complains.
    static void expect_plays(const std::string& name) {
        if (on_path("mpg123")) {
            EXPECT_EQ(std::system(("mpg123 -q -t '" + name + "' 2>player.err").c_str()), 0);
            EXPECT_EQ(fs::file_size("player.err"), 0u) << std::ifstream("player.err").rdbuf();
        }
        if (on_path("ffmpeg")) {
            EXPECT_EQ(
                std::system(
                    ("ffmpeg -nostdin -v error -i '" + name + "' -f null - 2>player.err").c_str()),
                0);
            EXPECT_EQ(fs::file_size("player.err"), 0u) << std::ifstream("player.err").rdbuf();
        }
    }

    fs::path dir_;

  private:
    fs::path old_dir_;
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
};

// Starts zeltolame with `args` as a terminal starts a job: in a process group
// of its own, every signal at its default disposition and unblocked.
// Standard output is dropped, standard error goes to `err_name`.
pid_t start_job(const Args& args, const std::string& err_name,
                const std::string& program = ZELTOLAME) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// The wait status of `pid`.
int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct MusicCase {
    int rate;
    int channels;
    Args options;
};

TEST_F(ZeltolameProgram, MakesAPlayableFileAndCleansUp) {
    const MusicCase cases[] = {
        {44100, 2, {"--abr", "64"}}, {44100, 2, {"--abr", "128"}}, {48000, 1, {"--abr", "56"}},
        {32000, 2, {"--abr", "96"}}, {48000, 2, {"--abr", "160"}},
    };
    for (const MusicCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, --abr " +
                     c.options[1]);
        write_music("in.wav", c.rate, c.channels, 1.5);
        Args args = c.options;
        args.insert(args.end(), {"--quiet", "in.wav"});
        ASSERT_EQ(run_lame(ZELTOLAME, args), 0);
        EXPECT_FALSE(temporaries_left());
        ASSERT_TRUE(fs::exists("in.zlx"));
        expect_plays("in.zlx");
        fs::remove("in.zlx");
    }
}

TEST_F(ZeltolameProgram, DecodesMpegAudioInputFirst) {
    write_music("in.wav", 44100, 2, 1.5);
    ASSERT_EQ(run_lame("lame", {"--quiet", "in.wav", "Song One.MP3"}), 0);
    ASSERT_EQ(run_lame(ZELTOLAME, {"--quiet", "--abr", "96", "Song One.MP3"}), 0);
    EXPECT_FALSE(temporaries_left());
    expect_plays("Song One.zlx");
}

TEST_F(ZeltolameProgram, FailuresLeaveNothingBehindAndGiveStatusOne) {
    std::ofstream("bad.mp3") << "not audio at all\n";
    std::ofstream("bad.wav") << "not audio at all\n";
    write_music("in.wav", 44100, 1, 0.5);
    const Args cases[] = {
        {"--quiet", "missing.wav"},
        {"--quiet", "bad.wav"},
        {"--quiet", "bad.mp3"},
        {"--quiet", "--lamename", "zelto-no-such-lame", "in.wav"},
        {"--quiet", "--no-such-option", "in.wav"},
    };
    for (const Args& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(run_lame(ZELTOLAME, args), 1);
        EXPECT_FALSE(temporaries_left());
        for (const char* name : {"missing.zlx", "bad.zlx", "in.zlx"})
            EXPECT_FALSE(fs::exists(name));
    }
}

TEST_F(ZeltolameProgram, AnOutputThatCannotBeWrittenGivesStatusOne) {
    write_music("in.wav", 44100, 1, 0.5);
    ::testing::internal::CaptureStderr();
    const int status = run_lame(ZELTOLAME, {"--quiet", "in.wav", "/dev/full"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Error writing the output file /dev/full!\n"), std::string::npos) << err;
    EXPECT_FALSE(temporaries_left());
}

// Runs started together in one folder meet nowhere: each gives the bytes it
// gives alone, and files of the user's under the old temporary names stay.
TEST_F(ZeltolameProgram, RunsAtOnceInOneFolderGiveTheSerialResults) {
    write_music("a.wav", 44100, 2, 2.0);
    write_music("b.wav", 48000, 1, 2.0);
    write_music("c.wav", 32000, 2, 2.0);
    write_music("d.wav", 44100, 1, 2.0);
    ASSERT_EQ(run_lame("lame", {"--quiet", "d.wav", "d.mp3"}), 0);
    const std::vector<Args> jobs = {
        {"--abr", "64", "a.wav", "a.zlx"},
        {"--abr", "56", "-q", "2", "b.wav", "b.zlx"},
        {"--abr", "128", "c.wav", "c.zlx"},
        {"--abr", "96", "d.mp3", "d.zlx"},
    };
    const std::vector<std::string> users = {"zelto.temp.in.wav", "zelto.temp.wav",
                                            "zelto.temp.zt", "zelto.temp.mp3"};
    for (const std::string& name : users) std::ofstream(name) << "the user's " << name << "\n";

    std::vector<std::string> serial;
    for (const Args& job : jobs) {
        const pid_t pid = start_job(job, "serial.err");
        ASSERT_GT(pid, 0);
        ASSERT_EQ(wait_for(pid), 0) << read_all("serial.err");
        serial.push_back(read_all(job.back()));
        fs::remove(job.back());
    }
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        pids.push_back(start_job(jobs[i], "parallel" + std::to_string(i) + ".err"));
        ASSERT_GT(pids.back(), 0);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(jobs[i].back());
        EXPECT_EQ(wait_for(pids[i]), 0) << read_all("parallel" + std::to_string(i) + ".err");
        EXPECT_FALSE(serial[i].empty());
        EXPECT_TRUE(read_all(jobs[i].back()) == serial[i]) << "differs from the serial run";
    }
    for (const std::string& name : users) EXPECT_EQ(read_all(name), "the user's " + name + "\n");
    for (const std::string& name : users) fs::remove(name);
    EXPECT_FALSE(temporaries_left());
}

// A signal while lame runs: lame ended, nothing left in the working directory
// or $TMPDIR, no output (an existing one as it was), the signal's status.
TEST_F(ZeltolameProgram, ASignalWhileLameRunsLeavesNothingBehind) {
    const fs::path fake_lame = dir_ / "slow-lame";
    fs::copy_file(fs::path(ZELTO_TEST_DATA_DIR) / "wrapper" / "fake_lame.sh", fake_lame);
    fs::permissions(fake_lame, fs::perms::owner_all);
    write_music("in.wav", 44100, 2, 1.0);
    setenv("FAKE_LAME_SLEEP", "60", 1);
    setenv("FAKE_LAME_PID_FILE", (dir_ / "lame.pid").c_str(), 1);
    struct Case {
        int signal_number;
        bool to_group; // else to zeltolame alone, which must end lame itself
        bool output_exists;
    };
    const Case cases[] = {
        {SIGINT, true, false},  {SIGTERM, true, false}, {SIGTERM, false, true},
        {SIGHUP, false, false}, {SIGPIPE, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.to_group ? " to the group" : ""));
        fs::remove("lame.pid");
        fs::remove("in.zlx");
        if (c.output_exists) std::ofstream("in.zlx") << "old output\n";
        const pid_t pid =
            start_job({"--lamename", fake_lame.string(), "--abr", "64", "in.wav"}, "run.err");
        ASSERT_GT(pid, 0);
        // lame has written its first bytes when it tells its process id.
        pid_t lame = 0;
        for (int i = 0; i < 1000 && lame == 0; ++i) {
            std::ifstream("lame.pid") >> lame;
            if (lame == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(lame, 0) << read_all("run.err");
        kill(c.to_group ? -pid : pid, c.signal_number);
        const int status = wait_for(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << read_all("run.err");
        EXPECT_EQ(WTERMSIG(status), c.signal_number) << "a shell reports 128 + the signal";
        const bool lame_runs = kill(lame, 0) == 0;
        EXPECT_FALSE(lame_runs) << "lame still runs";
        if (lame_runs) kill(lame, SIGKILL);
        EXPECT_FALSE(temporaries_left());
        if (c.output_exists) {
            EXPECT_EQ(read_all("in.zlx"), "old output\n");
        } else {
            EXPECT_FALSE(fs::exists("in.zlx"));
        }
    }
    unsetenv("FAKE_LAME_SLEEP");
    unsetenv("FAKE_LAME_PID_FILE");
}

// A disk that fills up at one stage: a message naming the file, status 1,
// no output, nothing left on the full disk. The small disk is a tmpfs of
// its own, mounted in a user and mount namespace (skipped where the system
// allows none); what a run left there is listed before the namespace ends.
TEST_F(ZeltolameProgram, AFullDiskAtAnyStageNamesTheFileAndLeavesNothing) {
    if (std::system("unshare --user --map-root-user --mount true 2>/dev/null") != 0)
        GTEST_SKIP() << "no user namespaces for a small tmpfs";
    write_music("stereo.wav", 44100, 2, 1.5);
    write_music("mono.wav", 48000, 1, 3.0);
    ASSERT_EQ(run_lame("lame", {"--quiet", "stereo.wav", "stereo.mp3"}), 0);
    fs::create_directory("small");
    const std::string small = (dir_ / "small").string();
    struct Case {
        const char* what;
        const char* size;  // of the tmpfs
        bool temporaries;  // the tmpfs is $TMPDIR, else the output's folder
        Args args;
        std::string message;
    };
    const Case cases[] = {
        // lame --decode reports success on a full disk: the encoder, next,
        // finds no room for the low band.
        {"decoding", "64k", true, {"stereo.mp3", "out.zlx"}, "/zelto.temp.wav\"\n"},
        {"encoding the low band", "64k", true, {"stereo.wav", "out.zlx"}, "/zelto.temp.wav\"\n"},
        // Room for the low band (94 KiB) and the side info, not the MP3 stream.
        {"running lame",
         "104k",
         true,
         {"--abr", "56", "mono.wav", "out.zlx"},
         "/zelto.temp.mp3\": No space left on device\n"},
        {"combining", "8k", false, {"stereo.wav", "small/out.zlx"},
         "Error writing the output file small/out.zlx!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string command = "unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=" +
                              std::string(c.size) + " none " + small + " && " +
                              (c.temporaries ? "TMPDIR=" + small + " " : std::string()) + ZELTOLAME +
                              " --quiet";
        for (const std::string& a : c.args) command += " " + a;
        command += " >/dev/null 2>run.err; echo $? >status; ls -A " + small + " >left'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(read_all("status"), "1\n") << read_all("run.err");
        const std::string err = read_all("run.err");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (c.temporaries) {
            EXPECT_NE(err.find(small + "/zeltolame."), std::string::npos) << err;
        }
        EXPECT_EQ(read_all("left"), "") << "left on the full disk";
        EXPECT_FALSE(fs::exists("out.zlx"));
        EXPECT_FALSE(temporaries_left());
    }
}

// A hangup that was ignored when zeltolame started (nohup) is ignored still.
TEST_F(ZeltolameProgram, AnIgnoredHangupStaysIgnored) {
    const fs::path fake_lame = dir_ / "slow-lame";
    fs::copy_file(fs::path(ZELTO_TEST_DATA_DIR) / "wrapper" / "fake_lame.sh", fake_lame);
    fs::permissions(fake_lame, fs::perms::owner_all);
    write_music("in.wav", 44100, 1, 0.5);
    setenv("FAKE_LAME_SLEEP", "1", 1);
    setenv("FAKE_LAME_PID_FILE", (dir_ / "lame.pid").c_str(), 1);
    const pid_t pid = start_job({"-c", "trap '' HUP; exec \"$0\" \"$@\"", ZELTOLAME, "--lamename",
                                 fake_lame.string(), "--silent", "in.wav"},
                                "run.err", "/bin/sh");
    ASSERT_GT(pid, 0);
    pid_t lame = 0;
    for (int i = 0; i < 1000 && lame == 0; ++i) {
        std::ifstream("lame.pid") >> lame;
        if (lame == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(lame, 0) << read_all("run.err");
    kill(-pid, SIGHUP);
    const int status = wait_for(pid);
    unsetenv("FAKE_LAME_SLEEP");
    unsetenv("FAKE_LAME_PID_FILE");
    // It ran to its end (whatever the combiner made of the stand-in's stream).
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << read_all("run.err");
    EXPECT_FALSE(temporaries_left());
}

} // namespace

namespace {

// Frames of 16-bit stereo mpg123 gives for `name` (gapless, as players do).
long mpg123_frames(const std::string& name) {
    if (std::system(("mpg123 -q -s '" + name + "' > out.raw 2>/dev/null").c_str()) != 0 &&
        !fs::exists("out.raw"))
        return -1;
    return static_cast<long>(fs::file_size("out.raw") / 4);
}

// The header frame's tag, right behind the first frame's side information.
bool starts_with_header_frame(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::string head(64, '\0');
    in.read(head.data(), 64);
    return head.find("Xing") != std::string::npos || head.find("Info") != std::string::npos;
}

} // namespace

// Pieces from nothing to a few blocks give a file that plays every sample
// back, the shortest without side info as a plain MP3; with lame's -t there
// is no header frame.
TEST_F(ZeltolameProgram, ShortPiecesPlayEverySampleBack) {
    if (!on_path("mpg123")) GTEST_SKIP() << "mpg123 is not installed";
    for (int samples : {0, 1, 100, 575, 576, 1000, 1151, 5000}) {
        SCOPED_TRACE(samples);
        write_music("in.wav", 44100, 2, (samples + 0.5) / 44100.0);
        ASSERT_EQ(run_lame(ZELTOLAME, {"--quiet", "--abr", "96", "in.wav"}), 0);
        ASSERT_TRUE(fs::exists("in.zlx"));
        EXPECT_GT(fs::file_size("in.zlx"), 0u);
        EXPECT_TRUE(starts_with_header_frame("in.zlx"));
        EXPECT_EQ(mpg123_frames("in.zlx"), samples);
        if (samples > 0) expect_plays("in.zlx");
        fs::remove("in.zlx");
    }
    write_music("in.wav", 44100, 2, 0.5);
    ASSERT_EQ(run_lame(ZELTOLAME, {"--quiet", "-t", "--abr", "96", "in.wav"}), 0);
    EXPECT_FALSE(starts_with_header_frame("in.zlx"));
    expect_plays("in.zlx");
}

// "-" is standard input or output, as for lame. The stream that goes to
// standard output (by "-" or by a name of it) is the one a named output
// gets, byte for byte, with the bit-rate statistics on standard error
// instead; a named output keeps them on standard output. A piped input, even
// one whose header does not tell its length, gives the named input's file.
TEST_F(ZeltolameProgram, StandardInputAndOutputByDashOrName) {
    write_music("in.wav", 44100, 2, 1.5);
    // The same WAV with both sizes unknown, as a program writing a pipe makes it.
    std::string unknown_length = read_all("in.wav");
    unknown_length.replace(4, 4, "\xff\xff\xff\xff");
    unknown_length.replace(40, 4, "\xff\xff\xff\xff");
    std::ofstream("unknown.wav", std::ios::binary) << unknown_length;
    ASSERT_EQ(run_lame("lame", {"--quiet", "in.wav", "in.mp3"}), 0);

    const std::string program = "'" + ZELTOLAME + "' --abr 96 ";
    ASSERT_EQ(std::system((program + "in.wav named.zlx >named.out 2>named.err").c_str()), 0);
    ASSERT_EQ(std::system((program + "in.mp3 mp3.zlx >mp3.out 2>/dev/null").c_str()), 0);
    const std::string named = read_all("named.zlx");
    const std::string named_from_mp3 = read_all("mp3.zlx");
    ASSERT_GT(named.size(), 1000u);
    ASSERT_GT(named_from_mp3.size(), 1000u);

    struct Case {
        const char* piped;     // the file `cat` pipes into the run, or nullptr
        const char* arguments; // the output goes to out.zlx
        bool from_mp3;
        bool statistics_on_stderr;
    };
    const Case cases[] = {
        {nullptr, "in.wav - 2>err | cat >out.zlx", false, true},
        {nullptr, "in.wav /dev/stdout 2>err | cat >out.zlx", false, true},
        {nullptr, "in.wav /dev/fd/1 2>err | cat >out.zlx", false, true},
        {nullptr, "in.wav - >out.zlx 2>err", false, true},
        {nullptr, "- out.zlx <in.wav >out 2>err", false, false},
        {"in.wav", "- out.zlx >out 2>err", false, false},
        {"unknown.wav", "- out.zlx >out 2>err", false, false},
        {"in.wav", "- 2>err | cat >out.zlx", false, true}, // "-" in, so "-" out
        {"in.wav", "- - 2>err | cat >out.zlx", false, true},
        {"in.mp3", "--mp3input - - 2>err | cat >out.zlx", true, true},
    };
    for (const Case& c : cases) {
        const std::string command =
            (c.piped != nullptr ? std::string("cat ") + c.piped + " | " : "") + program +
            c.arguments;
        SCOPED_TRACE(command);
        fs::remove("out");
        fs::remove("out.zlx");
        ASSERT_EQ(std::system(command.c_str()), 0) << read_all("err");
        EXPECT_TRUE(read_all("out.zlx") == (c.from_mp3 ? named_from_mp3 : named));
        const std::string err = read_all("err");
        const std::string statistics = read_all(c.from_mp3 ? "mp3.out" : "named.out");
        if (c.statistics_on_stderr) {
            EXPECT_NE(err.find(statistics), std::string::npos) << err;
        } else {
            EXPECT_EQ(read_all("out"), statistics);
            EXPECT_EQ(err.find("average: "), std::string::npos) << err;
        }
        EXPECT_FALSE(temporaries_left());
    }
    EXPECT_NE(read_all("named.out").find("average: "), std::string::npos);
    EXPECT_EQ(read_all("named.err").find("average: "), std::string::npos);
}
