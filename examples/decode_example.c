/* Decodes a .zlx file (an MP3 made by zeltolame) to full band with the
 * Zelto .zlx decoder.
 *
 *   decode_example [-r] [--no-gap-fill] INPUT.zlx OUTPUT
 *
 * INPUT ("-": standard input) is read in pieces and handed to the decoder
 * as it comes. OUTPUT is a 16-bit PCM RIFF WAVE file, or with -r headerless
 * 16-bit little-endian samples. Prints the stream's format and the side
 * info's counts on standard error.
 *
 * Build: cc -std=c99 decode_example.c $(pkg-config --cflags --libs zelto) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zelto/zelto.h>

#define READ_BYTES 16384

struct output {
    FILE* file;
    int raw;
    int header_written;
    unsigned long long data_bytes;
    zelto_zlx_decoder* decoder;
};

static void put_le(unsigned char* at, unsigned long value, int bytes) {
    int i;
    for (i = 0; i < bytes; ++i) at[i] = (unsigned char)((value >> (8 * i)) & 0xFF);
}

/* The 44-byte header of a 16-bit PCM WAVE file of `data_bytes` bytes. */
static int write_header(struct output* out, int rate, int channels) {
    unsigned char h[44];
    unsigned long data = out->data_bytes > 0xFFFFFFDBull ? 0xFFFFFFDBul : (unsigned long)out->data_bytes;
    memcpy(h, "RIFF", 4);
    put_le(h + 4, 36 + data, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2); /* PCM */
    put_le(h + 22, (unsigned long)channels, 2);
    put_le(h + 24, (unsigned long)rate, 4);
    put_le(h + 28, (unsigned long)rate * (unsigned long)channels * 2, 4);
    put_le(h + 32, (unsigned long)channels * 2, 2);
    put_le(h + 34, 16, 2);
    memcpy(h + 36, "data", 4);
    put_le(h + 40, data, 4);
    return fwrite(h, 1, sizeof h, out->file) == sizeof h ? 0 : -1;
}

/* The decoder's output callback: full-band frames, interleaved. */
static int write_frames(void* context, const int16_t* samples, size_t frames) {
    struct output* out = (struct output*)context;
    zelto_zlx_info info;
    unsigned char bytes[2 * 1024];
    size_t count, i, done = 0;
    zelto_zlx_decoder_get_info(out->decoder, &info);
    if (!out->raw && !out->header_written) {
        /* Sizes filled in at the end. */
        if (write_header(out, info.rate_hz, info.channels) != 0) return 1;
        out->header_written = 1;
    }
    count = frames * (size_t)info.channels;
    while (done < count) {
        size_t n = count - done < sizeof bytes / 2 ? count - done : sizeof bytes / 2;
        for (i = 0; i < n; ++i) {
            uint16_t v = (uint16_t)samples[done + i];
            bytes[2 * i] = (unsigned char)(v & 0xFF);
            bytes[2 * i + 1] = (unsigned char)(v >> 8);
        }
        if (fwrite(bytes, 2, n, out->file) != n) return 1;
        done += n;
    }
    out->data_bytes += 2 * (unsigned long long)count;
    return 0;
}

static int fail(const char* what, int status) {
    fprintf(stderr, "decode_example: %s: %s\n", what, zelto_strerror(status));
    return 1;
}

int main(int argc, char** argv) {
    struct output out;
    zelto_zlx_settings settings;
    zelto_zlx_info info;
    unsigned char bytes[READ_BYTES];
    const char* input_name = NULL;
    const char* output_name = NULL;
    FILE* input;
    size_t got;
    int status = ZELTO_OK;
    int i;

    memset(&out, 0, sizeof out);
    zelto_zlx_settings_init(&settings);
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-r") == 0) {
            out.raw = 1;
        } else if (strcmp(argv[i], "--no-gap-fill") == 0) {
            settings.gap_fill = 0;
        } else if (input_name == NULL) {
            input_name = argv[i];
        } else if (output_name == NULL) {
            output_name = argv[i];
        } else {
            input_name = NULL;
            break;
        }
    }
    if (input_name == NULL || output_name == NULL) {
        fprintf(stderr, "usage: %s [-r] [--no-gap-fill] INPUT.zlx OUTPUT\n", argv[0]);
        return 2;
    }
    input = strcmp(input_name, "-") == 0 ? stdin : fopen(input_name, "rb");
    if (input == NULL) {
        perror(input_name);
        return 1;
    }
    /* A file starts with its first frame; standard input may start anywhere. */
    settings.search_first_frame = input == stdin;
    out.file = fopen(output_name, "wb");
    if (out.file == NULL) {
        perror(output_name);
        return 1;
    }
    status = zelto_zlx_decoder_create(&out.decoder, &settings, write_frames, &out);
    if (status != ZELTO_OK) return fail("cannot make a decoder", status);

    while (status == ZELTO_OK && (got = fread(bytes, 1, sizeof bytes, input)) > 0)
        status = zelto_zlx_decoder_push(out.decoder, bytes, got);
    if (status == ZELTO_OK && ferror(input)) {
        perror(input_name);
        return 1;
    }
    if (status == ZELTO_OK) status = zelto_zlx_decoder_finish(out.decoder);
    if (status != ZELTO_OK) return fail(input_name, status);

    zelto_zlx_decoder_get_info(out.decoder, &info);
    if (!out.raw) {
        /* The header again, now with the sizes. */
        if (!out.header_written) out.data_bytes = 0;
        if (fseek(out.file, 0, SEEK_SET) != 0 || write_header(&out, info.rate_hz, info.channels) != 0) {
            perror(output_name);
            return 1;
        }
    }
    if (fclose(out.file) != 0) {
        perror(output_name);
        return 1;
    }
    fprintf(stderr, "%s: %d Hz, %d channel%s, %lld frames; side info of %ld blocks in %ld frames, %ld lost\n",
            input_name, info.rate_hz, info.channels, info.channels == 1 ? "" : "s",
            info.frames_written, info.side_info_blocks, info.mp3_frames, info.lost_blocks);
    zelto_zlx_decoder_destroy(out.decoder);
    if (input != stdin) fclose(input);
    return 0;
}
