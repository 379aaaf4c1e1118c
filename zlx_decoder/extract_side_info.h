// Taking the side-info stream out of a .zlx file.
#pragma once

#include <cstdio>

struct ExtractStatistics {
    long frames = 0;      // Layer III frames walked
    long blocks = 0;      // blocks they hold, one side-info entry each
    long lost_blocks = 0; // blocks whose packet was dropped or cannot be decoded
    long gaps = 0;          // runs of bytes between frames that are no frame
    long skipped_bytes = 0; // bytes in them
};

// Walks the Layer III frames of zlx_name (a leading ID3v2 tag skipped; bytes
// that are no frame between frames passed over up to the next frame of the
// stream; the walk ends where no frame follows, as at an ID3v1 tag) and
// writes to `side_info` one entry per block: the packets that follow each
// frame's main data, or a lost-block entry where they are missing.
// Returns 0, or 1 after a message (the file cannot be read or holds no frame,
// or `side_info` refused a byte).
int extract_side_info(const char* zlx_name, std::FILE* side_info, ExtractStatistics& statistics);
