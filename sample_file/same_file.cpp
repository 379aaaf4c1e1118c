/*
 * Tells whether names or an open stream lead to one file by comparing device and inode numbers,
 * and, for names that may not exist yet, resolved paths as well; a failed stat counts as no match.
 */
#include "sample_file/same_file.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The absolute path `name` leads to as far as it exists, or empty when it
// cannot be worked out.
std::filesystem::path resolved_path(const char* name) {
    std::error_code error;
    // Made absolute first, because weakly_canonical can leave a relative path relative when no
    // part of it exists.
    const std::filesystem::path absolute = std::filesystem::absolute(name, error);
    if (error) return {};
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return error ? std::filesystem::path{} : resolved;
}

} // namespace

bool is_open_file(std::FILE* open, const char* name) {
    struct stat open_stat {};
    struct stat name_stat {};
    if (fstat(fileno(open), &open_stat) != 0 || stat(name, &name_stat) != 0) return false;
    return open_stat.st_dev == name_stat.st_dev && open_stat.st_ino == name_stat.st_ino;
}

bool is_regular_file(const char* name) {
    struct stat name_stat {};
    return stat(name, &name_stat) == 0 && S_ISREG(name_stat.st_mode);
}

bool names_same_file(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    const std::filesystem::path path_a = resolved_path(a);
    // Two failed resolutions both give an empty path and would compare equal, so empty is no
    // match.
    if (!path_a.empty() && path_a == resolved_path(b)) return true;
    struct stat stat_a {};
    struct stat stat_b {};
    return stat(a, &stat_a) == 0 && stat(b, &stat_b) == 0 && stat_a.st_dev == stat_b.st_dev &&
           stat_a.st_ino == stat_b.st_ino;
}
