// LB16 files: not built yet; the codes are refused cleanly.
#include <cstdio>

#include "sample_file/sample_file_internal.h"

int lb16_read_header(uint32_t) {
    std::fputs("LB16 files are not supported yet.\n", stderr);
    return 0;
}
int32_t lb16_decode() { return SAMPLE_END; }
int lb16_write_header(SampleFileType) {
    std::fputs("LB16 files are not supported yet.\n", stderr);
    return 0;
}
int lb16_encode(int32_t) { return 0; }
int lb16_finish() { return 0; }
