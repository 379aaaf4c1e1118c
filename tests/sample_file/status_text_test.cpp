// The status vocabulary: every code the public header lists has its own line
// of text, and a code it does not list is called unknown.

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "zelto/zelto_defines.h"

namespace {

// The codes of `enum zelto_status` as the header spells them: read from the
// header itself, so that a code added there without a text is caught.
std::map<std::string, int> listed_codes() {
    const std::filesystem::path header =
        std::filesystem::path(__FILE__).parent_path() / "../../include/zelto/zelto_defines.h";
    std::ifstream in(header);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::size_t begin = all.find("typedef enum zelto_status {");
    const std::size_t end = all.find("} zelto_status;");
    std::map<std::string, int> codes;
    if (begin == std::string::npos || end == std::string::npos) return codes;
    // Each entry is NAME = VALUE, then a comma, a comment or the end.
    const std::string body = all.substr(begin, end - begin);
    for (std::size_t at = body.find("ZELTO_"); at != std::string::npos;
         at = body.find("ZELTO_", at + 1)) {
        std::size_t name_end = at;
        while (name_end < body.size() &&
               (std::isupper(static_cast<unsigned char>(body[name_end])) ||
                std::isdigit(static_cast<unsigned char>(body[name_end])) || body[name_end] == '_'))
            ++name_end;
        std::istringstream rest(body.substr(name_end));
        char equals = 0;
        int value = 0;
        if (rest >> equals >> value && equals == '=') codes[body.substr(at, name_end - at)] = value;
    }
    return codes;
}

TEST(StatusText, EveryListedCodeHasItsOwnLine) {
    const std::map<std::string, int> codes = listed_codes();
    ASSERT_GT(codes.size(), 20u) << "the header's enum was not found";
    EXPECT_EQ(codes.at("ZELTO_OK"), ZELTO_OK);
    EXPECT_EQ(ZELTO_OK, 0);
    std::set<int> values;
    std::set<std::string> texts;
    for (const auto& [name, value] : codes) {
        SCOPED_TRACE(name);
        EXPECT_LE(value, 0) << "failures are negative";
        EXPECT_TRUE(values.insert(value).second) << "value used twice";
        const std::string text = zelto_strerror(value);
        EXPECT_NE(text, "Unknown status");
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find('\n'), std::string::npos) << "a line without its newline";
        EXPECT_TRUE(texts.insert(text).second) << "text shared with another code: " << text;
    }
}

TEST(StatusText, UnlistedCodesAreUnknown) {
    const std::map<std::string, int> codes = listed_codes();
    std::set<int> values;
    for (const auto& entry : codes)
        values.insert(entry.second);
    for (int status = -200; status <= 200; ++status) {
        if (values.count(status) != 0) continue;
        EXPECT_STREQ(zelto_strerror(status), "Unknown status") << status;
    }
    EXPECT_STREQ(zelto_strerror(INT_MIN), "Unknown status");
    EXPECT_STREQ(zelto_strerror(INT_MAX), "Unknown status");
}

} // namespace
