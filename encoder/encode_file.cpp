#include "encoder/encode_file.h"

#include <cstdio>

int side_info_bitrate = 0;

int encode_file(const char*, const char*, const char*, SampleFileType, int, int) {
    std::fputs("Encoding is not built yet.\n", stderr);
    return -1;
}
