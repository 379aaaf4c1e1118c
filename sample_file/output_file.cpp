#include "sample_file/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Enough for every program here: zeltolame holds a directory, four members,
// its output and the encoder's two outputs at once.
constexpr int REGISTRY_ENTRIES = 32;

// A temporary's name beside the output: ".<name>.XXXXXX", or ".zelto.XXXXXX"
// when that would pass the usual 255-byte limit of one name.
constexpr std::size_t NAME_BYTES = 255;
constexpr const char TEMPORARY_SUFFIX[] = ".XXXXXX";

enum EntryKind : int { FREE = 0, FILE_ENTRY, DIRECTORY_ENTRY };

struct Entry {
    volatile std::sig_atomic_t kind;
    int owner; // a member's directory entry, or -1
    char path[CLEANUP_PATH_BYTES];
};

// The one registry the signal handler reads. Changed only with the cleanup
// signals blocked.
Entry registry[REGISTRY_ENTRIES];
volatile pid_t registered_child = 0;
bool installed = false;

// Ends the child and removes every registered file, then every directory.
// Async-signal-safe: called from the handler.
void clean_up_everything() {
    const pid_t child = registered_child;
    if (child > 0) {
        kill(child, SIGTERM);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        registered_child = 0;
    }
    for (Entry& entry : registry) {
        if (entry.kind != FILE_ENTRY) continue;
        unlink(entry.path);
        entry.kind = FREE;
    }
    for (Entry& entry : registry) {
        if (entry.kind != DIRECTORY_ENTRY) continue;
        rmdir(entry.path);
        entry.kind = FREE;
    }
}

void on_signal(int signal_number) {
    clean_up_everything();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    // The signal is blocked while its handler runs: raised again, it ends
    // the process as soon as it is unblocked.
    raise(signal_number);
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, signal_number);
    sigprocmask(SIG_UNBLOCK, &pending, nullptr);
    _exit(128 + signal_number);
}

void clean_up_at_exit() {
    CleanupSignalMask previous;
    cleanup_block_signals(previous);
    clean_up_everything();
    cleanup_restore_signals(previous);
}

// A free entry, or -1 (errno ENFILE). Signals must be blocked.
int claim_entry() {
    for (int i = 0; i < REGISTRY_ENTRIES; ++i)
        if (registry[i].kind == FREE) return i;
    errno = ENFILE;
    return -1;
}

// The permissions the output gets: those of the file it replaces, or what
// fopen gives a new file.
mode_t output_mode(bool exists, const struct stat& existing) {
    if (exists) return existing.st_mode & 0777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes the temporary's template for the output `target` into `path`;
// false when it does not fit.
bool temporary_template(const std::string& target, char* path) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() + 1 + sizeof TEMPORARY_SUFFIX > NAME_BYTES) base = "zelto";
    const std::string name = folder + "." + base + TEMPORARY_SUFFIX;
    if (name.size() >= CLEANUP_PATH_BYTES) return false;
    std::memcpy(path, name.c_str(), name.size() + 1);
    return true;
}

// The folder part of `target` ("." for a bare name).
std::string folder_of(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

// An unnamed file in `folder` (O_TMPFILE), which vanishes with the process
// however it ends, even by SIGKILL; it gets a name at the commit through
// /proc/self/fd. -1 with errno 0 where the system or the file system has
// no such files (the caller then makes a named temporary), -1 with errno
// set when the folder itself is the trouble.
int open_unnamed(const std::string& folder) {
#ifdef O_TMPFILE
    if (access("/proc/self/fd", X_OK) == 0) {
        const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        // Kernels and file systems without it answer with one of these.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
#endif
    static_cast<void>(folder);
    errno = 0;
    return -1;
}

// Links the unnamed file `fd` into the registry entry's path: the template
// there with its last six characters chosen until the name is free.
// Signals must be blocked.
bool link_unnamed(int fd, char* path) {
    // The name need only be unlikely to be taken: a taken one is tried again.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const unsigned seed = static_cast<unsigned>(now) ^ static_cast<unsigned>(now >> 32) ^
                          static_cast<unsigned>(fd) * 40503u;
    const std::size_t length = std::strlen(path);
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    constexpr char DIGITS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned value = static_cast<unsigned>(getpid()) * 2654435761u + seed +
                         static_cast<unsigned>(attempt) * 7919u;
        for (std::size_t i = length - 6; i < length; ++i) {
            path[i] = DIGITS[value % 36];
            value /= 36;
        }
        if (linkat(AT_FDCWD, proc_path, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Renames the named temporary of `file` onto its name, or removes it when
// `ok` is false or the rename fails, and frees its registry entry; the
// caller has blocked the signals. Returns whether the output is in place
// (errno tells why not).
bool settle_temporary(OutputFile& file, bool ok) {
    Entry& entry = registry[file.slot];
    if (ok && std::rename(entry.path, file.name.c_str()) != 0) ok = false;
    const int error = errno;
    if (!ok) unlink(entry.path);
    entry.kind = FREE;
    file.slot = -1;
    errno = error;
    return ok;
}

void close_stream(std::FILE* stream, bool& ok) {
    if (stream == stdout) {
        if (std::fflush(stream) != 0) ok = false;
    } else if (std::fclose(stream) != 0) {
        ok = false;
    }
}

} // namespace

void cleanup_install_signal_handlers() {
    if (installed) return;
    installed = true;
    std::atexit(clean_up_at_exit);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // A second signal waits until the first one's clean-up is done.
    for (int signal_number : CLEANUP_SIGNALS)
        sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : CLEANUP_SIGNALS) {
        struct sigaction old {};
        if (sigaction(signal_number, nullptr, &old) != 0) continue;
        if (old.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

void cleanup_set_child(pid_t child) {
    CleanupSignalMask previous;
    cleanup_block_signals(previous);
    registered_child = child;
    cleanup_restore_signals(previous);
}

void cleanup_block_signals(CleanupSignalMask& previous) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal_number : CLEANUP_SIGNALS)
        sigaddset(&blocked, signal_number);
    sigprocmask(SIG_BLOCK, &blocked, &previous.mask);
}

void cleanup_restore_signals(const CleanupSignalMask& previous) {
    sigprocmask(SIG_SETMASK, &previous.mask, nullptr);
}

OutputFile::~OutputFile() {
    output_file_discard(*this);
}

std::FILE* output_file_open(OutputFile& file, const char* name) {
    cleanup_install_signal_handlers();
    file.slot = -1;
    file.unnamed = false;
    if (name == nullptr) {
        file.name.clear();
        file.stream = stdout;
        return file.stream;
    }
    file.name = name;
    // The rename replaces the link's target, not the link.
    struct stat existing {};
    if (lstat(name, &existing) == 0 && S_ISLNK(existing.st_mode)) {
        if (char* target = realpath(name, nullptr)) {
            file.name = target;
            std::free(target);
        }
    }
    const bool exists = stat(file.name.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        file.stream = std::fopen(name, "wb");
        return file.stream;
    }
    // A file that could not be opened for writing is not replaced either.
    if (exists && access(file.name.c_str(), W_OK) != 0) return nullptr;

    file.unnamed = false;
    char name_check[CLEANUP_PATH_BYTES];
    if (!temporary_template(file.name, name_check)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    int fd = open_unnamed(folder_of(file.name));
    if (fd >= 0) {
        file.unnamed = true;
    } else if (errno != 0) {
        return nullptr;
    } else {
        CleanupSignalMask previous;
        cleanup_block_signals(previous);
        const int slot = claim_entry();
        if (slot < 0) {
            cleanup_restore_signals(previous);
            return nullptr;
        }
        Entry& entry = registry[slot];
        std::memcpy(entry.path, name_check, sizeof entry.path);
        fd = mkstemp(entry.path);
        if (fd < 0) {
            const int error = errno;
            cleanup_restore_signals(previous);
            errno = error;
            return nullptr;
        }
        entry.owner = -1;
        entry.kind = FILE_ENTRY;
        file.slot = slot;
        cleanup_restore_signals(previous);
    }

    // The owner and group of a replaced file stay where we may keep them;
    // where we may not, the output is simply ours.
    [[maybe_unused]] const bool owner_kept =
        !exists || fchown(fd, existing.st_uid, existing.st_gid) == 0 ||
        fchown(fd, static_cast<uid_t>(-1), existing.st_gid) == 0;
    std::FILE* stream = fchmod(fd, output_mode(exists, existing)) == 0 ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        output_file_discard(file);
        errno = error;
        return nullptr;
    }
    file.stream = stream;
    return stream;
}

bool output_file_commit(OutputFile& file) {
    if (file.stream == nullptr) return false;
    bool ok = std::ferror(file.stream) == 0;
    if (file.unnamed) {
        // Named beside the output, then renamed onto it: a name of its own
        // first, since a link cannot replace an existing file.
        if (std::fflush(file.stream) != 0) ok = false;
        CleanupSignalMask previous;
        cleanup_block_signals(previous);
        const int slot = ok ? claim_entry() : -1;
        if (slot >= 0) {
            Entry& entry = registry[slot];
            if (temporary_template(file.name, entry.path) &&
                link_unnamed(fileno(file.stream), entry.path)) {
                entry.owner = -1;
                entry.kind = FILE_ENTRY;
                file.slot = slot;
            }
        }
        if (file.slot < 0) ok = false;
        close_stream(file.stream, ok);
        file.stream = nullptr;
        file.unnamed = false;
        int error = errno;
        if (file.slot >= 0) {
            ok = settle_temporary(file, ok);
            error = errno;
        }
        cleanup_restore_signals(previous);
        errno = error;
        return ok;
    }
    close_stream(file.stream, ok);
    file.stream = nullptr;
    if (file.slot < 0) return ok;

    CleanupSignalMask previous;
    cleanup_block_signals(previous);
    ok = settle_temporary(file, ok);
    const int error = errno;
    cleanup_restore_signals(previous);
    errno = error;
    return ok;
}

void output_file_discard(OutputFile& file) {
    if (file.stream != nullptr) {
        bool ignored = true;
        close_stream(file.stream, ignored);
        file.stream = nullptr;
    }
    file.unnamed = false;
    if (file.slot < 0) return;
    CleanupSignalMask previous;
    cleanup_block_signals(previous);
    unlink(registry[file.slot].path);
    registry[file.slot].kind = FREE;
    file.slot = -1;
    cleanup_restore_signals(previous);
}

TemporaryDirectory::~TemporaryDirectory() {
    temporary_directory_remove(*this);
}

bool temporary_directory_create(TemporaryDirectory& directory, const char* prefix) {
    cleanup_install_signal_handlers();
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0') base = "/tmp";

    CleanupSignalMask previous;
    cleanup_block_signals(previous);
    const int slot = claim_entry();
    bool made = false;
    int error = errno;
    if (slot >= 0) {
        Entry& entry = registry[slot];
        const int length =
            std::snprintf(entry.path, sizeof entry.path, "%s/%s.XXXXXX", base, prefix);
        if (length < 0 || length >= static_cast<int>(sizeof entry.path)) {
            error = ENAMETOOLONG;
        } else if (mkdtemp(entry.path) == nullptr) {
            error = errno;
        } else {
            entry.owner = -1;
            entry.kind = DIRECTORY_ENTRY;
            directory.slot = slot;
            made = true;
        }
    }
    cleanup_restore_signals(previous);
    errno = error;
    return made;
}

const char* temporary_directory_path(const TemporaryDirectory& directory) {
    return directory.slot < 0 ? nullptr : registry[directory.slot].path;
}

const char* temporary_directory_member(TemporaryDirectory& directory, const char* member_name) {
    if (directory.slot < 0) {
        errno = EINVAL;
        return nullptr;
    }
    CleanupSignalMask previous;
    cleanup_block_signals(previous);
    const char* path = nullptr;
    const int slot = claim_entry();
    int error = errno;
    if (slot >= 0) {
        Entry& entry = registry[slot];
        const char* folder = registry[directory.slot].path;
        const std::size_t folder_length = std::strlen(folder);
        const std::size_t name_length = std::strlen(member_name);
        if (folder_length + 1 + name_length >= sizeof entry.path) {
            error = ENAMETOOLONG;
        } else {
            std::memcpy(entry.path, folder, folder_length);
            entry.path[folder_length] = '/';
            std::memcpy(entry.path + folder_length + 1, member_name, name_length + 1);
            entry.owner = directory.slot;
            entry.kind = FILE_ENTRY;
            path = entry.path;
        }
    }
    cleanup_restore_signals(previous);
    errno = error;
    return path;
}

void temporary_directory_remove(TemporaryDirectory& directory) {
    if (directory.slot < 0) return;
    CleanupSignalMask previous;
    cleanup_block_signals(previous);
    for (Entry& entry : registry) {
        if (entry.kind != FILE_ENTRY || entry.owner != directory.slot) continue;
        unlink(entry.path);
        entry.kind = FREE;
    }
    rmdir(registry[directory.slot].path);
    registry[directory.slot].kind = FREE;
    directory.slot = -1;
    cleanup_restore_signals(previous);
}
