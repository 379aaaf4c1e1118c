// The library's version, as the build gave it.
#include "zelto/zelto.h"

// The header's macros say the version the project is built as.
static_assert(ZELTO_VERSION_MAJOR == ZELTO_BUILT_MAJOR && ZELTO_VERSION_MINOR == ZELTO_BUILT_MINOR,
              "include/zelto/zelto.h names another version than the project");

extern "C" const char* zelto_version_string(void) {
    return ZELTO_VERSION;
}
