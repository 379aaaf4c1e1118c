#include "wrapper/run_lame.h"

#include "wrapper_test_util.h"

namespace {

using namespace wrapper_test;

class RunLame : public ScratchDir {};

TEST_F(RunLame, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    write_text("victim", "still here\n");
    // A shell would expand, split or run these. The empty string matters too, since it must arrive
    // as an argument of its own.
    const std::vector<std::string> arguments = {
        "my song.wav", "it's", "\"quoted\"", "a;rm victim", "$(rm victim)",  "`rm victim`",
        "*",           "",     "  ",         "x|y&z>out",   "\\back\\slash",
    };
    EXPECT_EQ(run_lame(fake_lame_.string(), arguments), 0);
    EXPECT_EQ(runs(), Runs{arguments});
    EXPECT_EQ(read_text("victim"), "still here\n");
    EXPECT_FALSE(fs::exists("out"));
}

TEST_F(RunLame, ANameWithoutDirectoryIsFoundOnTheSearchPath) {
    EXPECT_EQ(run_lame("lame", {"-h"}), 0);
    EXPECT_EQ(runs(), (Runs{{"-h"}}));
}

TEST_F(RunLame, ResultIsZeroOnlyForExitStatusZero) {
    for (int status : {0, 1, 2, 42, 255}) {
        setenv("FAKE_LAME_STATUS", std::to_string(status).c_str(), 1);
        EXPECT_EQ(run_lame("lame", {"x"}), status);
    }
}

TEST_F(RunLame, AProgramThatCannotBeStartedGivesNonzero) {
    for (const char* program : {"zelto-no-such-program", "/nonexistent/lame", "", "."})
        EXPECT_NE(run_lame(program, {"x"}), 0) << program;
    write_text("not-executable", "#!/bin/sh\nexit 0\n");
    EXPECT_NE(run_lame((dir_ / "not-executable").string(), {}), 0);
}

TEST_F(RunLame, ASignalThatEndsTheProgramGivesNonzero) {
    write_text("bin/crash", "#!/bin/sh\nkill -9 $$\n");
    fs::permissions("bin/crash", fs::perms::owner_all);
    // Signal 9 gives 128 + 9 = 137, the value a shell would report, so a killed program never
    // looks like success.
    EXPECT_EQ(run_lame("crash", {}), 128 + 9);
}

TEST_F(RunLame, WithPassesOneArgumentAndUsagePassesNoneAfterTheBanner) {
    setenv("FAKE_LAME_STATUS", "3", 1);
    EXPECT_EQ(run_lame_with("lame", "--help me"), 3);

    ::testing::internal::CaptureStderr();
    print_banner();
    const std::string banner = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_lame_usage("lame"), 3);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(runs(), (Runs{{"--help me"}, {}}));
    // The capture redirects the descriptor, so it also catches the child's output, and the banner
    // must come first.
    EXPECT_EQ(err, banner + "fake lame run with 0 arguments\n");
    // One line, naming this program.
    EXPECT_EQ(banner.rfind("zeltolame ", 0), 0u);
    EXPECT_EQ(banner.find('\n'), banner.size() - 1);
}

} // namespace
