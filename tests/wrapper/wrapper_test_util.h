// A scratch working directory per test, with the stand-in encoder program
// first on the search path under the name "lame", and helpers to read what it
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wrapper_test {

namespace fs = std::filesystem;

using Runs = std::vector<std::vector<std::string>>;

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class ScratchDir : public ::testing::Test {
  protected:
    void SetUp() override {
        old_dir_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "zelto-wrapper-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);

        fs::create_directory(dir_ / "bin");
        fake_lame_ = dir_ / "bin" / "lame";
        fs::copy_file(fs::path(ZELTO_TEST_DATA_DIR) / "wrapper" / "fake_lame.sh", fake_lame_);
        fs::permissions(fake_lame_, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        const char* path = std::getenv("PATH");
        old_path_ = path != nullptr ? path : "";
        setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
        // The runs' private directories go here, where a test can see them.
        fs::create_directory(dir_ / "tmp");
        const char* tmpdir = std::getenv("TMPDIR");
        had_tmpdir_ = tmpdir != nullptr;
        if (had_tmpdir_) old_tmpdir_ = tmpdir;
        setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        log_ = dir_ / "lame.log";
        setenv("FAKE_LAME_LOG", log_.c_str(), 1);
        for (const char* name :
             {"FAKE_LAME_STATUS", "FAKE_LAME_DECODE_STATUS", "FAKE_LAME_ENCODE_STATUS"})
            unsetenv(name);
    }

    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        if (had_tmpdir_) {
            setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        unsetenv("FAKE_LAME_LOG");
        fs::current_path(old_dir_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The argument vectors of every run of the stand-in, in order, with the
    // run's private directory written "TMP".
    Runs runs() const {
        Runs result;
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) {
            EXPECT_EQ(line.rfind("run ", 0), 0u) << line;
            std::size_t count = std::stoul(line.substr(4));
            std::vector<std::string> arguments(count);
            for (std::string& argument : arguments) {
                std::getline(in, argument);
                argument = without_private_directory(argument);
            }
            result.push_back(arguments);
        }
        return result;
    }

    // `argument` with a leading "<$TMPDIR>/zeltolame.XXXXXX" written "TMP".
    std::string without_private_directory(const std::string& argument) const {
        const std::string prefix = (dir_ / "tmp" / "zeltolame.").string();
        const std::size_t length = prefix.size() + 6;
        if (argument.rfind(prefix, 0) != 0 || argument.size() <= length || argument[length] != '/')
            return argument;
        return "TMP" + argument.substr(length);
    }

    // Temporary files and directories still there: in the working directory
    // (the fixed names of old, and hidden files) and in $TMPDIR.
    std::vector<std::string> leftover_temporaries() const {
        std::vector<std::string> left;
        for (const char* name :
             {"zelto.temp.in.wav", "zelto.temp.wav", "zelto.temp.zt", "zelto.temp.mp3"})
            if (fs::exists(name)) left.push_back(name);
        // An unfinished output's hidden temporary beside it: ".<name>.XXXXXX".
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            const std::size_t dot = name.rfind('.');
            if (name[0] == '.' && dot > 0 && dot + 7 == name.size()) left.push_back(name);
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir_ / "tmp"))
            left.push_back(entry.path().string());
        return left;
    }

    fs::path dir_;
    fs::path fake_lame_;
    fs::path log_;

  private:
    fs::path old_dir_;
    std::string old_path_;
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
};

} // namespace wrapper_test
