// Sun AU files: not built yet; the codes are refused cleanly.
#include <cstdio>

#include "sample_file/sample_file_internal.h"

int au_read_header(uint32_t) {
    std::fputs("Sun AU files are not supported yet.\n", stderr);
    return 0;
}
int32_t au_decode_ulaw() { return SAMPLE_END; }
int32_t au_decode_s16() { return SAMPLE_END; }
int au_write_header(SampleFileType) {
    std::fputs("Sun AU files are not supported yet.\n", stderr);
    return 0;
}
int au_encode_ulaw(int32_t) { return 0; }
int au_encode_s16(int32_t) { return 0; }
int au_finish() { return 0; }
