// One file under two names, or a name and an open file.
#include "sample_file/same_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds a small directory tree anew for each test and checks three predicates against it:
// names_same_file, is_open_file and is_regular_file. The tree has two separate files, a hard link
// and a symbolic link to the first of them, and an empty subdirectory. Through these one file can
// be reached by several spellings, and the tests also use names that do not exist.
class SameFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at once apart. Tests within one process
        // reuse the same path, so TearDown has to empty it: create_hard_link throws if its new
        // name already exists.
        dir_ = fs::temp_directory_path() / ("same_file_test_" + std::to_string(getpid()));
        fs::create_directories(dir_ / "sub");
        std::ofstream(dir_ / "a") << "a";
        std::ofstream(dir_ / "b") << "b";
        fs::create_hard_link(dir_ / "a", dir_ / "hard");
        fs::create_symlink(dir_ / "a", dir_ / "link");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(SameFile, NamesOfOneFileHoweverSpelled) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"a", "a", true},
        {"a", "hard", true},          // one inode, two names
        {"a", "link", true},          // a symbolic link to it
        {"a", "sub/../a", true},      // the same path spelled otherwise
        {"new", "sub/../new", true},  // also before the file exists
        {"a", "b", false},
        {"new", "other", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names_same_file(at(c.a).c_str(), at(c.b).c_str()), c.same) << c.a << " " << c.b;
    // Relative to the working directory against absolute.
    const fs::path before = fs::current_path();
    // The working directory belongs to the whole process, so it is put back before TearDown
    // removes dir_. The checks in between use EXPECT, not ASSERT, so that a mismatch still reaches
    // the restoring line.
    fs::current_path(dir_);
    EXPECT_TRUE(names_same_file("./b", at("b").c_str()));
    EXPECT_TRUE(names_same_file("not_yet", at("not_yet").c_str()));
    fs::current_path(before);
}

TEST_F(SameFile, AnOpenFileAndAName) {
    std::FILE* open = std::fopen(at("a").c_str(), "rb");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(is_open_file(open, at("a").c_str()));
    EXPECT_TRUE(is_open_file(open, at("hard").c_str()));
    EXPECT_TRUE(is_open_file(open, at("link").c_str()));
    EXPECT_FALSE(is_open_file(open, at("b").c_str()));
    EXPECT_FALSE(is_open_file(open, at("missing").c_str()));
    std::fclose(open);

    std::FILE* device = std::fopen("/dev/null", "rb");
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(is_open_file(device, "/dev/null")); // whatever its type
    std::fclose(device);
    EXPECT_FALSE(is_regular_file("/dev/null"));
    EXPECT_FALSE(is_regular_file(at("sub").c_str()));
    EXPECT_FALSE(is_regular_file(at("missing").c_str()));
    EXPECT_TRUE(is_regular_file(at("link").c_str()));
}

} // namespace
