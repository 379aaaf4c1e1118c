// Outputs that appear complete or not at all, private temporary directories,
// and the clean-up on a signal.
#include "sample_file/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads in binary, so the bytes are compared as they are. A file that cannot be opened gives empty
// text, not an error.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces any former content. The stream is a temporary that is destroyed at the end of the
// statement, so the text has been handed to the file when this returns.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    // The iterator gives hidden names too, which is how a leftover temporary would be noticed, and
    // it gives them in no fixed order, hence the sort.
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether outputs in `folder` get unnamed temporaries: the file system has
// them and /proc/self/fd can name them.
bool unnamed_files_in(const fs::path& folder) {
#ifdef O_TMPFILE
    if (access("/proc/self/fd", X_OK) != 0) return false;
    // Tries the real thing, as support depends on the file system that holds the folder. The probe
    // leaves no trace: a file without a name is gone once it is closed.
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
#else
    static_cast<void>(folder);
    return false;
#endif
}

// Gives each test a fresh folder with a "tmp" inside, and points TMPDIR at that one so that
// temporary directories land where the test can list them. This is why "tmp" appears in the
// expected listings of the folder.
class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zelto-output-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // buffer. A failure here is fatal, and googletest then skips the test body.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "tmp");
        const char* old = std::getenv("TMPDIR");
        had_tmpdir_ = old != nullptr;
        // Copied before the setenv below, which may invalidate the pointer that getenv returned.
        // The flag keeps an unset TMPDIR apart from an empty one.
        if (had_tmpdir_) old_tmpdir_ = old;
        setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (had_tmpdir_) {
            setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed clean-up cannot hide the
        // result of the test.
        fs::remove_all(dir_, ignored);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
};

TEST_F(OutputFileTest, ReplacesTheFileOnlyAtTheCommit) {
    write_text(path("out.wav"), "old");
    // A mode that differs from the 0644 of a new file under the usual mask, so the check at the
    // end can tell kept permissions from default ones.
    ASSERT_EQ(chmod(path("out.wav").c_str(), 0640), 0);
    OutputFile file;
    std::FILE* stream = output_file_open(file, path("out.wav").c_str());
    ASSERT_NE(stream, nullptr);
    std::fputs("new data", stream);
    // Pushes the data out of the stdio buffer; otherwise the old content could still be there
    // merely because nothing had been written yet.
    std::fflush(stream);
    // Until the commit the data sit in an unnamed file, or else in one
    // hidden file beside the output.
    EXPECT_EQ(read_text(path("out.wav")), "old");
    const std::vector<std::string> during = names_in(dir_);
    if (unnamed_files_in(dir_)) {
        EXPECT_TRUE(file.unnamed);
        EXPECT_EQ(during, (std::vector<std::string>{"out.wav", "tmp"}));
    } else {
        EXPECT_FALSE(file.unnamed);
        ASSERT_EQ(during.size(), 3u);
        // rfind from position 0 tests for a prefix. The hidden name comes first in the sorted list
        // because a dot sorts before letters.
        EXPECT_EQ(during[0].rfind(".out.wav.", 0), 0u) << during[0];
    }

    EXPECT_TRUE(output_file_commit(file));
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(read_text(path("out.wav")), "new data");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"out.wav", "tmp"}));
    struct stat st {};
    ASSERT_EQ(stat(path("out.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permissions are kept";
}

TEST_F(OutputFileTest, ANewFileGetsWhatFopenWouldGive) {
    // The mask belongs to the whole process, so it is fixed for the open and the commit and then
    // put back. fopen asks for 0666, and 0666 without the bits of 022 is 0644.
    const mode_t mask = umask(022);
    OutputFile file;
    ASSERT_NE(output_file_open(file, path("new.zt").c_str()), nullptr);
    EXPECT_TRUE(output_file_commit(file));
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(path("new.zt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(OutputFileTest, DiscardAndDestructionLeaveTheOldFileAndNothingElse) {
    write_text(path("keep.wav"), "keep");
    {
        OutputFile file;
        std::FILE* stream = output_file_open(file, path("keep.wav").c_str());
        ASSERT_NE(stream, nullptr);
        std::fputs("partial", stream);
        output_file_discard(file);
        output_file_discard(file); // twice is harmless
        // This record is neither committed nor discarded: leaving the block destroys it, and
        // fresh.wav must never appear.
        OutputFile forgotten;
        ASSERT_NE(output_file_open(forgotten, path("fresh.wav").c_str()), nullptr);
        std::fputs("partial", forgotten.stream);
    }
    EXPECT_EQ(read_text(path("keep.wav")), "keep");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"keep.wav", "tmp"}));
}

TEST_F(OutputFileTest, AFailedOpenCreatesNothing) {
    OutputFile file;
    // Cleared first, so that a value left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(output_file_open(file, path("missing/out.wav").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(output_file_open(file, dir_.c_str()), nullptr) << "a folder is no output";
    EXPECT_FALSE(output_file_commit(file)) << "a record that never opened commits nothing";
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"tmp"}));
}

TEST_F(OutputFileTest, AFileThatMayNotBeWrittenIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    write_text(path("locked.wav"), "locked");
    // The folder itself stays writable, so renaming a new file over this one would be allowed. The
    // refusal therefore has to come from looking at the file's own permissions when it is opened.
    ASSERT_EQ(chmod(path("locked.wav").c_str(), 0444), 0);
    OutputFile file;
    errno = 0;
    EXPECT_EQ(output_file_open(file, path("locked.wav").c_str()), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(read_text(path("locked.wav")), "locked");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"locked.wav", "tmp"}));
}

TEST_F(OutputFileTest, AWriteErrorFailsTheCommitAndLeavesTheOldFile) {
    write_text(path("keep.wav"), "keep");
    OutputFile file;
    std::FILE* stream = output_file_open(file, path("keep.wav").c_str());
    ASSERT_NE(stream, nullptr);
    std::fputs("data", stream);
    // A read on a write-only stream sets its error flag as a failed write does.
    std::fgetc(stream);
    ASSERT_NE(std::ferror(stream), 0);
    // The commit has to heed the stream's error flag, since a flush at the end could still succeed
    // on its own after an earlier failure.
    EXPECT_FALSE(output_file_commit(file));
    EXPECT_EQ(read_text(path("keep.wav")), "keep");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"keep.wav", "tmp"}));
}

TEST_F(OutputFileTest, DevicesAreWrittenDirectly) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    OutputFile full;
    std::FILE* stream = output_file_open(full, "/dev/full");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(full.slot, -1);
    // The text only goes into the stdio buffer here; the device refuses it when the buffer is
    // written out, which happens in the commit.
    std::fputs("data", stream);
    EXPECT_FALSE(output_file_commit(full)) << "the full device's error surfaces at the commit";

    OutputFile null_device;
    ASSERT_NE(output_file_open(null_device, "/dev/null"), nullptr);
    std::fputs("data", null_device.stream);
    EXPECT_TRUE(output_file_commit(null_device));
    struct stat st {};
    // Moving a finished file over the path would put a regular file in the device's place; the
    // file type shows that this did not happen.
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is still a device";
}

TEST_F(OutputFileTest, ALinkKeepsPointingAtTheReplacedFile) {
    fs::create_directory(dir_ / "real");
    write_text(dir_ / "real" / "target.wav", "old");
    fs::create_symlink(dir_ / "real" / "target.wav", dir_ / "link.wav");
    OutputFile file;
    ASSERT_NE(output_file_open(file, path("link.wav").c_str()), nullptr);
    std::fputs("new", file.stream);
    EXPECT_TRUE(output_file_commit(file));
    // Replacing the path as given would turn the link into a regular file. The commit has to
    // replace the file behind it, and the listing below shows that nothing else stays in that
    // folder.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.wav"));
    EXPECT_EQ(read_text(dir_ / "real" / "target.wav"), "new");
    EXPECT_EQ(names_in(dir_ / "real"), (std::vector<std::string>{"target.wav"}));
}

TEST_F(OutputFileTest, ATemporaryDirectoryGoesWithItsMembers) {
    TemporaryDirectory directory;
    ASSERT_TRUE(temporary_directory_create(directory, "zelto-test"));
    // Kept as a copy, because the record gives a null path once the directory is removed.
    const fs::path made = temporary_directory_path(directory);
    EXPECT_EQ(made.parent_path(), dir_ / "tmp");
    EXPECT_EQ(made.filename().string().rfind("zelto-test.", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "private to this run";

    // Both member names are used after the second call, so asking for another member must leave
    // the earlier pointer valid.
    const char* low_band = temporary_directory_member(directory, "low.wav");
    const char* side_info = temporary_directory_member(directory, "side.zt");
    ASSERT_NE(low_band, nullptr);
    ASSERT_NE(side_info, nullptr);
    EXPECT_EQ(fs::path(low_band), made / "low.wav");
    write_text(low_band, "x");
    write_text(side_info, "y");
    temporary_directory_remove(directory);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(temporary_directory_path(directory), nullptr);

    // A second run's directory is another one, and a destroyed record removes its own.
    std::string second;
    {
        TemporaryDirectory again;
        ASSERT_TRUE(temporary_directory_create(again, "zelto-test"));
        second = temporary_directory_path(again);
        write_text(temporary_directory_member(again, "a"), "z");
    }
    // The record went out of scope with a file still in its directory, so its destructor has to
    // remove members too.
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(names_in(dir_ / "tmp").empty());

    // With TMPDIR naming a folder that does not exist, the creation has to fail. TearDown puts the
    // old value back.
    setenv("TMPDIR", path("missing").c_str(), 1);
    TemporaryDirectory nowhere;
    EXPECT_FALSE(temporary_directory_create(nowhere, "zelto-test"));
}

// A process holding every kind of temporary and a child ends on each signal
// with the signal's status, the temporaries gone, the old output untouched
// and the child ended.
TEST_F(OutputFileTest, ASignalRemovesEverythingAndEndsTheChild) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(signal_number);
        write_text(path("keep.wav"), "keep");
        // The pipe tells the parent that everything is set up, and carries the grandchild's
        // process id. A signal sent earlier could arrive before there is anything to clean up.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t process = fork();
        ASSERT_GE(process, 0);
        if (process == 0) {
            OutputFile output;
            TemporaryDirectory directory;
            if (output_file_open(output, path("keep.wav").c_str()) == nullptr) _exit(2);
            std::fputs("partial", output.stream);
            if (!temporary_directory_create(directory, "zelto-test")) _exit(2);
            write_text(temporary_directory_member(directory, "low.wav"), "low");
            CleanupSignalMask previous;
            // The signals stay blocked from before the fork until the child is registered. One
            // that arrived in between would end this process while the clean-up knew of no child
            // to end.
            cleanup_block_signals(previous);
            const pid_t child = fork();
            if (child == 0) {
                // A forked child inherits the handlers, so it goes back to the default actions
                // while the signals are still blocked. Otherwise a signal to it would run the
                // clean-up for its parent's temporaries.
                for (int n : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                    std::signal(n, SIG_DFL);
                cleanup_restore_signals(previous);
                pause();
                _exit(0);
            }
            cleanup_set_child(child);
            cleanup_restore_signals(previous);
            const pid_t grandchild = child;
            if (write(ready[1], &grandchild, sizeof grandchild) != sizeof grandchild) _exit(2);
            pause();
            // Reached only if pause returns, that is, if a handler came back instead of ending the
            // process. The parent then sees a normal exit and the test fails.
            _exit(3);
        }
        // Without its own copy of the write end, the parent's read ends with 0 bytes if the
        // process exits early during the set-up, instead of waiting forever.
        close(ready[1]);
        pid_t grandchild = 0;
        ASSERT_EQ(read(ready[0], &grandchild, sizeof grandchild),
                  static_cast<ssize_t>(sizeof grandchild));
        close(ready[0]);
        kill(process, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(process, &status, 0), process);
        // The process must die of the signal itself; an ordinary exit with a code such as 128 plus
        // the number does not count.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        // Signal 0 is not delivered and only asks whether the process exists. A child that has
        // ended but has not been waited for still counts as existing, so -1 shows that it was
        // reaped too.
        EXPECT_EQ(kill(grandchild, 0), -1) << "the child was ended and reaped";
        EXPECT_EQ(read_text(path("keep.wav")), "keep");
        EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"keep.wav", "tmp"}));
        EXPECT_TRUE(names_in(dir_ / "tmp").empty());
    }
}

// Even SIGKILL leaves nothing beside the output where its data sit in an
// unnamed file.
TEST_F(OutputFileTest, SigkillLeavesNoTemporaryBesideTheOutput) {
    if (!unnamed_files_in(dir_)) GTEST_SKIP() << "no unnamed files here";
    write_text(path("keep.wav"), "keep");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t process = fork();
    ASSERT_GE(process, 0);
    if (process == 0) {
        OutputFile output;
        if (output_file_open(output, path("keep.wav").c_str()) == nullptr) _exit(2);
        std::fputs("partial", output.stream);
        // Makes sure that the unnamed file really holds data when the process is killed.
        std::fflush(output.stream);
        if (write(ready[1], "r", 1) != 1) _exit(2);
        pause();
        _exit(3);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // SIGKILL cannot be caught, so no clean-up code runs. The kernel drops the unnamed file when
    // its last descriptor closes with the process.
    kill(process, SIGKILL);
    int status = 0;
    // Waiting comes before the listing, so the folder is looked at only after the process has
    // ended.
    ASSERT_EQ(waitpid(process, &status, 0), process);
    EXPECT_EQ(read_text(path("keep.wav")), "keep");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"keep.wav", "tmp"}));
}

// The whole suite again where no unnamed file can be named (no /proc, in a
// user and mount namespace): every output goes through a named temporary.
TEST_F(OutputFileTest, AllOfItWithNamedTemporariesOnly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers need /proc";
#endif
    if (access("/proc/self/fd", X_OK) != 0) GTEST_SKIP() << "already without /proc";
    // Runs the harmless command true with the same options first, so a system that forbids such
    // namespaces skips the test instead of failing it.
    if (std::system("unshare --user --map-root-user --mount true 2>/dev/null") != 0)
        GTEST_SKIP() << "no user namespaces";
    // Looked up now, because the link is out of reach once /proc is covered.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The empty tmpfs covers /proc only inside the new mount namespace. The path after the quoted
    // script becomes $0, so exec runs this same program. The filter leaves out this test, which
    // would otherwise start itself again. The inner run inherits TMPDIR and so makes its folders
    // inside this fixture's "tmp".
    const std::string command =
        "unshare --user --map-root-user --mount sh -c 'mount -t tmpfs none /proc && exec \"$0\" "
        "--gtest_filter=OutputFileTest.*-OutputFileTest.AllOfItWithNamedTemporariesOnly' '" +
        self + "' >" + path("named.log") + " 2>&1";
    // Inside, unnamed_files_in returns false, so the checks for named temporaries apply and the
    // SIGKILL test is skipped. The user is mapped to root there, so the test of the locked file is
    // skipped as well. The log is shown if the run fails.
    EXPECT_EQ(std::system(command.c_str()), 0) << read_text(path("named.log"));
}

} // namespace
