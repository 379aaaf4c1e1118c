// IFF 8SVX files: not built yet; the codes are refused cleanly.
#include <cstdio>

#include "sample_file/sample_file_internal.h"

int svx_read_header(uint32_t) {
    std::fputs("IFF 8SVX files are not supported yet.\n", stderr);
    return 0;
}
int32_t svx_decode() { return SAMPLE_END; }
int svx_write_header(SampleFileType) {
    std::fputs("IFF 8SVX files are not supported yet.\n", stderr);
    return 0;
}
int svx_encode(int32_t) { return 0; }
int svx_finish() { return 0; }
