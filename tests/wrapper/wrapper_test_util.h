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
        log_ = dir_ / "lame.log";
        setenv("FAKE_LAME_LOG", log_.c_str(), 1);
        for (const char* name :
             {"FAKE_LAME_STATUS", "FAKE_LAME_DECODE_STATUS", "FAKE_LAME_ENCODE_STATUS"})
            unsetenv(name);
    }

    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        unsetenv("FAKE_LAME_LOG");
        fs::current_path(old_dir_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The argument vectors of every run of the stand-in, in order.
    Runs runs() const {
        Runs result;
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) {
            EXPECT_EQ(line.rfind("run ", 0), 0u) << line;
            std::size_t count = std::stoul(line.substr(4));
            std::vector<std::string> arguments(count);
            for (std::string& argument : arguments)
                std::getline(in, argument);
            result.push_back(arguments);
        }
        return result;
    }

    // The temporary files of the pipeline that are still there.
    static std::vector<std::string> leftover_temporaries() {
        std::vector<std::string> left;
        for (const char* name :
             {"zelto.temp.in.wav", "zelto.temp.wav", "zelto.temp.zt", "zelto.temp.mp3"})
            if (fs::exists(name)) left.push_back(name);
        return left;
    }

    fs::path dir_;
    fs::path fake_lame_;
    fs::path log_;

  private:
    fs::path old_dir_;
    std::string old_path_;
};

} // namespace wrapper_test
