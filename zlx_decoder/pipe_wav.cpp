/*
 * Wraps a file descriptor in a stdio stream so that a WAV writer that seeks back to patch its
 * sizes can write to a pipe. The first bytes are held until the data chunk's size field is there,
 * then leave with both sizes marked unknown; everything later goes straight through. Seeks only
 * move a counter, and writes that start behind the end are swallowed, as those bytes have already
 * been taken.
 */
#include "zlx_decoder/pipe_wav.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Header bytes held back until the data chunk's size field has come.
constexpr std::size_t HEADER_LIMIT = 4096;
constexpr std::uint8_t UNKNOWN_SIZE[4] = {0xFF, 0xFF, 0xFF, 0xFF};

struct PipeWav {
    int fd = -1;
    long long position = 0; // where the writer stands
    long long end = 0;      // bytes handed on (or held in `header`)
    bool header_done = false;
    std::uint8_t header[HEADER_LIMIT];
    std::size_t header_size = 0;
};

// A pipe may accept only part of a buffer, so this loops until all of it is gone, and retries when
// a signal interrupts.
bool write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t done = ::write(fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        count -= std::size_t(done);
    }
    return true;
}

std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Once the header held so far reaches the data chunk's size field: marks
// both sizes unknown and sends the header on. True when it went (or when
// the bytes are no RIFF header: then they go as they are).
bool try_send_header(PipeWav& p, bool force) {
    const std::uint8_t* h = p.header;
    std::size_t at = 12;
    bool found = false;
    if (p.header_size >= 12 && std::memcmp(h, "RIFF", 4) == 0) {
        while (at + 8 <= p.header_size) {
            if (std::memcmp(h + at, "data", 4) == 0) {
                found = true;
                break;
            }
            const std::uint32_t size = load_le32(h + at + 4);
            // A chunk larger than the whole buffer would put the data chunk out of reach, so the
            // search ends here.
            if (size > HEADER_LIMIT) break;
            // Chunks are padded to even length: a 16-byte chunk at 12 leads to 12 + 8 + 16 = 36.
            at += 8 + size + (size & 1);
        }
    }
    if (!found && !force && p.header_size < HEADER_LIMIT) return false;
    if (found) {
        std::memcpy(p.header + 4, UNKNOWN_SIZE, 4);
        std::memcpy(p.header + at + 4, UNKNOWN_SIZE, 4);
    }
    // Set before the write, so that a false result with header_done set means a failed write, and
    // without it that more bytes are needed.
    p.header_done = true;
    return write_all(p.fd, p.header, p.header_size);
}

ssize_t pipe_write(void* cookie, const char* bytes, size_t count) {
    auto& p = *static_cast<PipeWav*>(cookie);
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes);
    if (p.position < p.end) {
        // A rewrite of bytes already gone: the sizes stay unknown.
        p.position += (long long)count;
        return ssize_t(count);
    }
    if (!p.header_done) {
        const std::size_t take = std::min(count, HEADER_LIMIT - p.header_size);
        std::memcpy(p.header + p.header_size, b, take);
        p.header_size += take;
        p.position += (long long)take;
        p.end = p.position;
        if (!try_send_header(p, false)) {
            if (p.header_done) return -1;
            return ssize_t(take);
        }
        b += take;
        count -= take;
        if (count == 0) return ssize_t(take);
        if (!write_all(p.fd, b, count)) return -1;
        p.position += (long long)count;
        p.end = p.position;
        return ssize_t(take + count);
    }
    if (!write_all(p.fd, b, count)) return -1;
    p.position += (long long)count;
    p.end = p.position;
    return ssize_t(count);
}

int pipe_seek(void* cookie, off64_t* offset, int whence) {
    auto& p = *static_cast<PipeWav*>(cookie);
    long long target = *offset;
    if (whence == SEEK_CUR) target += p.position;
    if (whence == SEEK_END) target += p.end;
    // Bytes that were never written cannot be skipped in a pipe, so a target past the end is
    // refused.
    if (target < 0 || target > p.end) return -1;
    p.position = target;
    *offset = target;
    return 0;
}

int pipe_close(void* cookie) {
    auto* p = static_cast<PipeWav*>(cookie);
    // A stream that ended before its data chunk came still has its held bytes sent.
    bool ok = p->header_done || try_send_header(*p, true);
    if (::close(p->fd) != 0) ok = false;
    delete p;
    return ok ? 0 : -1;
}

} // namespace

std::FILE* open_pipe_wav_stream(int fd) {
    auto* p = new (std::nothrow) PipeWav;
    if (p == nullptr) return nullptr;
    p->fd = fd;
    const cookie_io_functions_t functions{nullptr, pipe_write, pipe_seek, pipe_close};
    std::FILE* file = fopencookie(p, "wb", functions);
    // Without a stream pipe_close never runs, so the record is freed here; the descriptor stays
    // open and remains the caller's.
    if (file == nullptr) delete p;
    return file;
}
