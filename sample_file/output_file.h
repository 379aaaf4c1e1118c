// Outputs that appear complete or not at all, private temporary directories,
// and the clean-up that removes both on every way a program can end: a
// return, an exit() deep in a library, or SIGINT, SIGTERM, SIGHUP, SIGPIPE.
//
// Everything a signal handler must reach lives in one fixed registry of
// paths (and one child process id) inside output_file.cpp; the records
// below are owned by their callers. The programs are single-threaded: the
// registry is changed with those four signals blocked, so the handler never
// sees half an entry. A run ended by SIGKILL may leave a private directory
// behind, and a named temporary where the file system has no unnamed files.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <string>

// The longest path the registry holds, its terminating zero included.
inline constexpr int CLEANUP_PATH_BYTES = 4096;

// Installs, once per process, the handlers of SIGINT, SIGTERM, SIGHUP and
// SIGPIPE and an atexit() clean-up. On such a signal the handler ends the
// registered child (SIGTERM, then waits for it), removes every registered
// temporary file, then every registered directory, and raises the signal
// again with its default disposition, so that the process ends with status
// 128 + the signal number. A signal that was ignored when the program
// started (nohup, a shell's background job) stays ignored. The handler
// makes only async-signal-safe calls (kill, waitpid, unlink, rmdir,
// sigaction, raise). output_file_open and temporary_directory_create call
// this themselves; calling it again does nothing.
void cleanup_install_signal_handlers();

// Registers the child process that a signal must end as well (the external
// encoder while it runs); 0 clears it. Call it with the four signals
// blocked between starting the child and registering it (see
// cleanup_block_signals) so that no signal falls between the two.
void cleanup_set_child(pid_t child);

// Blocks SIGINT, SIGTERM, SIGHUP and SIGPIPE and stores the previous mask in
// *previous; cleanup_restore_signals(previous) puts it back. A child started
// in between must be given the previous mask (posix_spawnattr_setsigmask).
struct CleanupSignalMask {
    sigset_t mask;
};
void cleanup_block_signals(CleanupSignalMask& previous);
void cleanup_restore_signals(const CleanupSignalMask& previous);

// One output file. Where `name` is a regular file or does not exist yet, the
// data go to a fresh temporary beside it (in the same folder, so that the
// rename stays on one file system) and replace `name` only at
// output_file_commit; an existing file of that name is untouched until then.
// The temporary is an unnamed file (O_TMPFILE) where the file system has
// them, which even SIGKILL cannot leave behind, given a hidden name
// ".<name>.XXXXXX" only for the moment of the commit; elsewhere it is such a
// hidden file from the start, created exclusively (mkstemp).
// A symbolic link is followed: its target is replaced, the link kept. A
// FIFO, a device or /dev/stdout is written directly, as it cannot be renamed
// into. The file gets the permissions (and, where the process may set them,
// the owner and group) of an existing `name`, or what fopen would give a new
// file (0666 less the umask). An existing file that this process may not
// write is refused (EACCES), as fopen would refuse it.
struct OutputFile {
    std::FILE* stream = nullptr;
    std::string name;     // the name that the committed data get
    int slot = -1;        // a named temporary's registry entry, else -1
    bool unnamed = false; // the data sit in an unnamed file until the commit

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output neither committed nor discarded is discarded.
    ~OutputFile();
};

// Opens `name` for writing in binary mode as described above (nullptr:
// standard output, written directly); returns the stream (also left in
// file.stream), or nullptr with errno set and nothing created (a missing
// folder, no permission, a full registry, a name too long). `file` must not
// be open.
std::FILE* output_file_open(OutputFile& file, const char* name);

// Flushes and closes the stream and renames the temporary onto the name.
// Returns true on success; false when a write, the flush, the close or the
// rename failed (the stream's error flag counts), and then the temporary is
// removed and an existing file of the name is as it was. A directly written
// output is closed (standard output only flushed) and cannot be taken back.
// The record is closed afterwards either way.
bool output_file_commit(OutputFile& file);

// Closes the stream (standard output only flushed) and removes the
// temporary; an existing file of the name stays as it was. Does nothing on a
// record that is not open.
void output_file_discard(OutputFile& file);

// A private directory (mode 0700, made with mkdtemp under $TMPDIR, else
// /tmp) for a run's intermediate files, removed with its registered members
// by temporary_directory_remove, at exit, or on a signal.
struct TemporaryDirectory {
    int slot = -1; // the directory's registry entry; -1 when not created

    TemporaryDirectory() = default;
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    // A directory not removed yet is removed.
    ~TemporaryDirectory();
};

// Creates the directory "<$TMPDIR or /tmp>/<prefix>.XXXXXX"; false with
// errno set when it cannot be made (nothing is then left).
bool temporary_directory_create(TemporaryDirectory& directory, const char* prefix);

// The directory's path, or nullptr when it is not created.
const char* temporary_directory_path(const TemporaryDirectory& directory);

// The path of the member `member_name` (a plain file name) of the directory,
// registered so that it is removed with the directory; the pointer stays
// valid until the directory is removed. Nothing is created: the directory
// is private to this run, so no one else can put a file of that name there.
// nullptr with errno set when the path is too long or the registry is full.
const char* temporary_directory_member(TemporaryDirectory& directory, const char* member_name);

// Removes every registered member and the directory itself (files in it
// that were not registered make rmdir fail and stay, which a caller's own
// test catches). Does nothing on a record that is not created.
void temporary_directory_remove(TemporaryDirectory& directory);
