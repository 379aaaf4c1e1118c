#include "side_info/decode_file.h"

#include <cstdio>

int decode_file(const char*, const char*, const char*, SampleFileType) {
    std::fputs("Decoding is not built yet.\n", stderr);
    return 1;
}
