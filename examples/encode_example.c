/* Encodes a 16-bit PCM sound into a low band and a side-info stream with
 * the Zelto encoder.
 *
 *   encode_example [-b BAND] [-r] [--raw RATE CHANNELS] INPUT LOW_BAND.raw SIDE_INFO.zt
 *
 * INPUT is a 16-bit PCM RIFF WAVE file, or with --raw headerless 16-bit
 * little-endian samples of RATE Hz and CHANNELS channels ("-": standard
 * input). The low band is written as headerless 16-bit little-endian
 * samples, the side info as the stream zeltocodec -e writes. -b BAND makes
 * a full-rate low band whose coded high band starts at BAND (0..7); -r
 * converts a 44100 or 48000 Hz source to 32000 Hz first.
 *
 * Build: cc -std=c99 encode_example.c $(pkg-config --cflags --libs zelto) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zelto/zelto_encoder.h>

#define FRAMES_PER_READ 4096

struct outputs {
    FILE* low_band;
    FILE* side_info;
    int channels;
};

static int write_low_band(void* context, const int16_t* samples, size_t frames) {
    struct outputs* out = (struct outputs*)context;
    unsigned char bytes[2 * 2 * ZELTO_ENCODER_CHUNK_FRAMES];
    size_t count = frames * (size_t)out->channels;
    size_t i;
    if (count > sizeof bytes / 2) return 1; /* never more than a chunk at a time */
    for (i = 0; i < count; ++i) {
        uint16_t v = (uint16_t)samples[i];
        bytes[2 * i] = (unsigned char)(v & 0xFF);
        bytes[2 * i + 1] = (unsigned char)(v >> 8);
    }
    return fwrite(bytes, 2, count, out->low_band) == count ? 0 : 1;
}

static int write_side_info(void* context, const uint8_t* packet, size_t length) {
    struct outputs* out = (struct outputs*)context;
    return fwrite(packet, 1, length, out->side_info) == length ? 0 : 1;
}

static uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static unsigned le16(const unsigned char* p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}

/* Reads a RIFF WAVE header up to the start of its samples: 16-bit PCM only
 * (format 1, or the extensible format 0xFFFE). Returns the bytes of sample
 * data (0xFFFFFFFF: unknown, to the end), or 0 after a message. */
static uint32_t read_wav_header(FILE* in, int* rate, int* channels) {
    unsigned char head[12];
    unsigned char chunk[8];
    int have_format = 0;
    if (fread(head, 1, 12, in) != 12 || memcmp(head, "RIFF", 4) != 0 ||
        memcmp(head + 8, "WAVE", 4) != 0) {
        fprintf(stderr, "not a RIFF WAVE file\n");
        return 0;
    }
    while (fread(chunk, 1, 8, in) == 8) {
        uint32_t size = le32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char format[16];
            unsigned tag;
            if (size < 16 || fread(format, 1, 16, in) != 16) break;
            tag = le16(format);
            *channels = (int)le16(format + 2);
            *rate = (int)le32(format + 4);
            if ((tag != 1 && tag != 0xFFFE) || le16(format + 14) != 16) {
                fprintf(stderr, "only 16-bit PCM is read\n");
                return 0;
            }
            have_format = 1;
            size -= 16;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!have_format) break;
            return size;
        }
        /* Skip the rest of the chunk and its pad byte. */
        for (size += size & 1; size > 0; --size)
            if (fgetc(in) == EOF) break;
    }
    fprintf(stderr, "no 16-bit PCM data found\n");
    return 0;
}

static int usage(void) {
    fprintf(stderr, "usage: encode_example [-b BAND] [-r] [--raw RATE CHANNELS] INPUT LOW_BAND.raw "
                    "SIDE_INFO.zt\n");
    return 2;
}

int main(int argc, char** argv) {
    zelto_encoder_settings settings;
    zelto_encoder_info info;
    zelto_encoder* encoder = NULL;
    struct outputs out;
    unsigned char bytes[2 * 2 * FRAMES_PER_READ];
    int16_t samples[2 * FRAMES_PER_READ];
    int raw = 0;
    int status;
    int arg = 1;
    uint32_t data_bytes = 0xFFFFFFFFu;
    FILE* in;

    zelto_encoder_settings_init(&settings);
    for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] != '\0'; ++arg) {
        if (strcmp(argv[arg], "-b") == 0 && arg + 1 < argc) {
            settings.band = atoi(argv[++arg]);
        } else if (strcmp(argv[arg], "-r") == 0) {
            settings.resample_to_32k = 1;
        } else if (strcmp(argv[arg], "--raw") == 0 && arg + 2 < argc) {
            raw = 1;
            settings.sample_rate_hz = atoi(argv[++arg]);
            settings.channels = atoi(argv[++arg]);
        } else {
            return usage();
        }
    }
    if (argc - arg != 3) return usage();

    in = strcmp(argv[arg], "-") == 0 ? stdin : fopen(argv[arg], "rb");
    if (in == NULL) {
        fprintf(stderr, "can't open %s\n", argv[arg]);
        return 1;
    }
    if (!raw) {
        data_bytes = read_wav_header(in, &settings.sample_rate_hz, &settings.channels);
        if (data_bytes == 0) return 1;
    }
    out.channels = settings.channels;
    out.low_band = fopen(argv[arg + 1], "wb");
    out.side_info = fopen(argv[arg + 2], "wb");
    if (out.low_band == NULL || out.side_info == NULL) {
        fprintf(stderr, "can't open the outputs\n");
        return 1;
    }

    status = zelto_encoder_create(&encoder, &settings, write_low_band, write_side_info, &out);
    if (status != ZELTO_OK) {
        fprintf(stderr, "%d Hz, %d channels: %s\n", settings.sample_rate_hz, settings.channels,
                zelto_strerror(status));
        return 1;
    }
    zelto_encoder_get_info(encoder, &info);
    printf("low band: %d Hz, %d channel%s, %d frames behind the source\n", info.low_band_rate_hz,
           info.channels, info.channels == 1 ? "" : "s", info.low_band_delay_frames);

    for (;;) {
        size_t frame_bytes = 2 * (size_t)settings.channels;
        size_t want = sizeof bytes / frame_bytes;
        size_t got;
        size_t i;
        if (data_bytes != 0xFFFFFFFFu && want > data_bytes / frame_bytes)
            want = data_bytes / frame_bytes;
        if (want == 0) break;
        got = fread(bytes, frame_bytes, want, in);
        if (got == 0) break;
        if (data_bytes != 0xFFFFFFFFu) data_bytes -= (uint32_t)(got * frame_bytes);
        for (i = 0; i < got * (size_t)settings.channels; ++i) {
            long v = (long)le16(&bytes[2 * i]);
            samples[i] = (int16_t)(v >= 32768 ? v - 65536 : v);
        }
        status = zelto_encoder_push(encoder, samples, got);
        if (status != ZELTO_OK) break;
    }
    if (status == ZELTO_OK) status = zelto_encoder_finish(encoder);
    zelto_encoder_get_info(encoder, &info);
    zelto_encoder_destroy(encoder);
    if (in != stdin) fclose(in);
    if (fclose(out.low_band) != 0 || fclose(out.side_info) != 0) status = ZELTO_WRITE_FAILED;
    if (status != ZELTO_OK) {
        fprintf(stderr, "encode failed: %s\n", zelto_strerror(status));
        return 1;
    }
    printf("%lld low-band frames, %ld side-info packets (%ld bytes)\n",
           (long long)info.low_band_frames, info.blocks, info.side_info_bytes);
    return 0;
}
