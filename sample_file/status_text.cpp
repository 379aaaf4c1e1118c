// The text of every status the libraries return.
#include "zelto/zelto_defines.h"

// Turns a status number into a fixed English text with a single switch and no shared state. Every
// return is a string literal, so the pointer stays valid for the whole run and the caller must not
// free or modify it.
extern "C" const char* zelto_strerror(int status) {
    switch (status) {
    case ZELTO_OK: return "Success";
    case ZELTO_BAD_ARGUMENT: return "Invalid argument";
    case ZELTO_OUT_OF_MEMORY: return "Out of memory";
    case ZELTO_BAD_STATE: return "Call out of order for this stream";
    case ZELTO_UNSUPPORTED_FORMAT: return "Unsupported sample rate or channel count";
    case ZELTO_OUTPUT_REFUSED: return "The output callback stopped the stream";
    case ZELTO_READ_FAILED: return "Read error";
    case ZELTO_WRITE_FAILED: return "Write error";
    case ZELTO_SAMPLE_NO_MAGIC: return "Couldn't read sample header magic number, file error";
    case ZELTO_SAMPLE_UNKNOWN_TYPE: return "Unknown sample file type";
    case ZELTO_SAMPLE_HEADER_REFUSED: return "Couldn't read sample header.";
    // The writable range is spelled out in the text, so it has to be edited by hand when the set
    // of writable type codes changes.
    case ZELTO_SAMPLE_TYPE_NOT_WRITABLE: return "Can't write this sample file type (only 0 to 12 can be written)";
    case ZELTO_SAMPLE_BAD_CHANNELS: return "Not a proper number of channels";
    case ZELTO_SAMPLE_HEADER_NOT_WRITTEN: return "Couldn't write file header.";
    case ZELTO_SAMPLE_WRITE_FAILED: return "Couldn't write samples";
    case ZELTO_SAMPLE_FOOTER_NOT_WRITTEN: return "Couldn't write file footer.";
    case ZELTO_SAMPLE_NOT_OPEN: return "No sample file open";
    case ZELTO_PACKET_REJECTED: return "Side-info packet rejected";
    case ZELTO_SIDE_INFO_ENDED: return "Side-info stream ended";
    case ZELTO_MP3_NO_LAYER3: return "The MP3 stream holds no Layer III frame";
    case ZELTO_MP3_INVALID_FRAME: return "Invalid MP3 frame";
    case ZELTO_MP3_DECODER_FAILED: return "The MPEG decoder failed";
    case ZELTO_MP3_ENDED: return "The MP3 stream ended";
    }
    // Reached by any number without a case above, so the result is never null. Because the switch
    // is on a plain int, compilers don't warn about a status constant left out; a new one without
    // a case ends up here.
    return "Unknown status";
}
