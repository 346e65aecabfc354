// The intro movie's decoding steps, apart from the window and the events: the picture
// format and the frame buffer, the sound placed by its time stamps, the pictures copied
// out of the decoder's buffers, and the playback clock. Every size and stride from the
// decoder is checked before a byte is copied.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/platform/clock.h"
#include "runtime/shell/intro.h"

intro_time_t intro_time = {platform_counter, platform_counter_frequency, platform_sleep_ms};

void intro_time_set_defaults(void) {
    intro_time = {platform_counter, platform_counter_frequency, platform_sleep_ms};
}

// The 128-bit product cannot overflow, so only the quotient needs the cap. The result rounds down.
int64_t intro_mul_div(uint64_t a, uint64_t b, uint64_t c) {
    unsigned __int128 v = (unsigned __int128)a * b / c;
    return v > (unsigned __int128)INT64_MAX ? INT64_MAX : (int64_t)v;
}

// The cast through uint32_t keeps a negative code at eight hex digits where unsigned long is 64
// bits: -1 prints as ffffffff.
void intro_log_code(const char* format, int code) {
    std::fprintf(stderr, format, (unsigned long)(uint32_t)code);
}

void intro_audio_callback(void* state, uint8_t* buffer, int length) {
    intro_audio_state* a = static_cast<intro_audio_state*>(state);
    if (length < 0) length = 0;
    // Silence first, so a block that reaches past the end of the sound is padded, not left with
    // stale bytes.
    std::memset(buffer, 0, (size_t)length);
    uint32_t left = a->size - a->read_pos;
    uint32_t n = (uint32_t)length < left ? (uint32_t)length : left;
    if (n) std::memcpy(buffer, a->pcm + a->read_pos, n);
    a->read_pos += n;
    a->last_callback = intro_time.now();
    // Adds the previous block, so it must run before last_block is replaced. The first callback
    // counts from 0, whatever open_device put in last_block. Silent blocks count too, so the clock
    // keeps running after the sound ends, which pictures still to come and intro_play's final wait
    // rely on.
    a->frames_before = a->started ? a->frames_before + a->last_block : 0;
    a->last_block = (uint32_t)length / (uint32_t)a->frame_bytes;
    a->started = 1;
}

// Interpolates between callbacks. At 48000 Hz with 512-frame blocks, frames_before 1024 and 5 ms
// since the callback: into is 240, played 1264, less one block 752 frames, so 156666 units.
int64_t intro_audio_clock(const intro_audio_state* a, uint64_t now, uint64_t frequency) {
    if (!a->started || a->rate <= 0 || frequency == 0) return 0;
    uint64_t since = now > a->last_callback ? now - a->last_callback : 0;
    uint64_t into = (uint64_t)intro_mul_div((uint64_t)a->rate, since, frequency);
    // A late callback holds the clock at the block's end instead of letting it run ahead of the
    // sound handed over.
    if (into > a->last_block) into = a->last_block;
    uint64_t played = a->frames_before + into;
    if (played <= a->last_block) return 0; // one block of output latency
    return intro_mul_div(played - a->last_block, (uint64_t)PLATFORM_MOVIE_UNITS, (uint64_t)a->rate);
}

int64_t intro_silent_clock(uint64_t start, uint64_t now, uint64_t frequency) {
    if (frequency == 0 || now <= start) return 0;
    return intro_mul_div(now - start, (uint64_t)PLATFORM_MOVIE_UNITS, frequency);
}

int intro_refresh_video_type(platform_movie* reader, intro_movie_state* m) {
    platform_movie_video_format t;
    int rc = platform_movie_video_type(reader, &t);
    long stride = t.stride;
    if (rc == 0 && (t.width < 1 || t.width > INTRO_MAX_SIDE || t.height < 1 || t.height > INTRO_MAX_SIDE))
        rc = PLATFORM_MOVIE_BAD_ARGUMENT;
    if (rc == 0) {
        if (stride == 0) stride = -4L * t.width; // no stride given: rows bottom-up
        // The sign only gives the row order; the magnitude must hold a whole row, 2560 bytes for a
        // width of 640.
        long step = stride < 0 ? -stride : stride;
        if (step < 4L * t.width) rc = PLATFORM_MOVIE_BAD_TYPE;
    }
    // An unchanged size keeps the buffer and its picture for redraws. A new one clears have_frame,
    // so intro_events presents nothing until a picture is copied in.
    if (rc == 0 && (!m->frame || t.width != m->width || t.height != m->height)) {
        std::free(m->frame);
        m->frame = static_cast<uint32_t*>(std::calloc((size_t)t.width * (size_t)t.height, 4));
        m->have_frame = 0;
        m->width = m->height = 0;
        if (!m->frame) rc = PLATFORM_MOVIE_NO_MEMORY;
    }
    if (rc < 0) {
        intro_log_code("intro: format update failed 0x%08lx\n", rc);
        return rc;
    }
    m->width = t.width;
    m->height = t.height;
    m->stride = stride;
    std::fprintf(stderr, "intro: video format RGB32 %dx%d stride=%ld\n", t.width, t.height, stride);
    return 0;
}

int intro_audio_place(intro_audio_state* a, int64_t time, const uint8_t* bytes, size_t size) {
    if (a->frame_bytes <= 0 || a->rate <= 0) return PLATFORM_MOVIE_BAD_TYPE;
    const uint64_t fb = (uint64_t)a->frame_bytes;
    const uint64_t units = (uint64_t)PLATFORM_MOVIE_UNITS;
    // Only whole sample frames are stored, so size stays a multiple of frame_bytes.
    uint64_t n = size - size % fb;
    uint64_t pos;
    if (time < 0) {
        // Sound before time 0 is cut off: at 48000 Hz, -50000 units drops 240 frames. Negating as
        // unsigned also holds for INT64_MIN.
        uint64_t drop = (uint64_t)intro_mul_div(0 - (uint64_t)time, (uint64_t)a->rate, units);
        if (drop >= n / fb) return 0;
        bytes += drop * fb;
        n -= drop * fb;
        pos = 0;
    } else {
        uint64_t frame = (uint64_t)intro_mul_div((uint64_t)time, (uint64_t)a->rate, units);
        // A huge frame number could wrap when multiplied, so it becomes a position just past the
        // limit, which the checks below refuse.
        pos = frame > INTRO_AUDIO_MAX ? (uint64_t)INTRO_AUDIO_MAX + 1 : frame * fb;
    }
    if (pos < a->size) { // overlaps what is stored: that part is dropped
        uint64_t overlap = a->size - pos;
        if (overlap >= n) return 0;
        bytes += overlap;
        n -= overlap;
        pos = a->size;
    }
    // Checked before the buffer grows, so a wild time stamp cannot ask for a long silence. For
    // 48000 Hz stereo the limit is 1920000 bytes.
    uint64_t gap_max = (uint64_t)intro_mul_div((uint64_t)INTRO_MAX_GAP, (uint64_t)a->rate, units) * fb;
    if (pos - a->size > gap_max) return PLATFORM_MOVIE_BAD_TYPE;
    uint64_t need = pos + n;
    if (need > INTRO_AUDIO_MAX) return PLATFORM_MOVIE_NO_MEMORY;
    if (need > a->capacity) {
        uint64_t cap = need + INTRO_AUDIO_SLACK;
        if (cap > INTRO_AUDIO_MAX) cap = INTRO_AUDIO_MAX;
        // On failure the old block still belongs to a->pcm, and intro_decode_audio frees it.
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(a->pcm, (size_t)cap));
        if (!grown) return PLATFORM_MOVIE_NO_MEMORY;
        a->pcm = grown;
        a->capacity = (uint32_t)cap;
    }
    // realloc leaves new bytes unset, so a gap between pieces is filled with silence.
    std::memset(a->pcm + a->size, 0, (size_t)(pos - a->size));
    if (n) std::memcpy(a->pcm + pos, bytes, (size_t)n);
    a->size = (uint32_t)need;
    return 0;
}

int intro_decode_audio(platform_movie* reader, intro_audio_state* a, int (*stop)(void* context),
                       void* context) {
    platform_movie_audio_format f;
    int rc = platform_movie_audio_type(reader, &f);
    if (rc == 0 && (f.rate <= 0 || f.channels < 1 || f.channels > INTRO_MAX_CHANNELS))
        rc = PLATFORM_MOVIE_BAD_TYPE;
    if (rc < 0) return rc;
    a->rate = f.rate;
    a->frame_bytes = f.channels * 2;
    for (;;) {
        // A stop returns 0 and keeps the sound decoded so far; intro_play checks skip before it
        // opens the device.
        if (stop && stop(context)) return 0;
        uint32_t flags = 0;
        platform_movie_sample s;
        rc = platform_movie_read(reader, &flags, &s);
        if (rc == 0 && (flags & PLATFORM_MOVIE_END)) return 0;
        if (rc == 0) rc = intro_audio_place(a, s.time, s.data, s.size);
        if (rc < 0) {
            std::free(a->pcm);
            a->pcm = nullptr;
            a->size = a->capacity = 0;
            return rc;
        }
    }
}

int intro_show_sample(intro_movie_state* m, const platform_movie_sample* s) {
    const int w = m->width, h = m->height;
    if (!m->frame || w < 1 || h < 1) return PLATFORM_MOVIE_BAD_TYPE;
    // The reader gives each picture's own stride; the format's is the fallback.
    long stride = s->stride != 0 ? s->stride : m->stride;
    size_t step = (size_t)(stride < 0 ? -stride : stride);
    // The last row needs no padding: 640x480 with a stride of 2688 needs 2688 x 479 + 2560 =
    // 1290112 bytes.
    size_t need = step * (size_t)(h - 1) + 4u * (size_t)w;
    if (step < 4u * (size_t)w || !s->data || s->size < need) {
        std::fprintf(stderr, "intro: short RGB buffer bytes=%lu stride=%ld size=%dx%d\n",
                     (unsigned long)s->size, stride, w, h);
        return PLATFORM_MOVIE_SHORT_BUFFER;
    }
    // With a negative stride the top row lies last in memory, so copying starts there and walks
    // back; the frame buffer is always top-down and unpadded.
    const uint8_t* row = stride < 0 ? s->data + step * (size_t)(h - 1) : s->data;
    for (int y = 0; y < h; y++, row += stride) {
        uint32_t* out = m->frame + (size_t)y * (size_t)w;
        std::memcpy(out, row, 4u * (size_t)w);
        for (int x = 0; x < w; x++) out[x] |= 0xFF000000u;
    }
    m->have_frame = 1;
    m->present(m->frame, w, h);
    return 0;
}

