/*
 * Formats messages into a fixed buffer and passes them to a caller's callback, with a ready-made
 * sink that prints to a C stream.
 */
#include "mp3_combiner/combine_messages.h"

#include <cstdarg>

namespace {

void say_to_stream(void* context, const char* text) {
    std::fputs(text, static_cast<std::FILE*>(context));
}

} // namespace

void combine_say(const SampleMessages* messages, const char* format, ...) {
    if (messages == nullptr || messages->say == nullptr) return;
    // vsnprintf cuts a longer message to 255 characters.
    char text[256];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    messages->say(messages->context, text);
}

SampleMessages stream_messages(std::FILE* stream) {
    return SampleMessages{&say_to_stream, stream};
}
