// The library's version, as the build gave it.
#include "zelto/zelto.h"

extern "C" const char* zelto_version_string(void) {
    return ZELTO_VERSION;
}
