// Movie decoding with FFmpeg: libavformat demuxes, libavcodec decodes, libswscale turns
// pictures into RGB32 and libswresample turns sound into interleaved 16-bit PCM.
//
// The demuxer is limited to the QuickTime/MP4 family, reads only through the reader's own
// input (a file opened by the platform's input-file helper, or bytes in memory), and
// external data references stay off, so a crafted file cannot name other files or addresses
// for the reader to open (FFmpeg's playlist demuxers would). FFmpeg never opens a path
// itself: its file protocol would wait for ever on a FIFO in the movie's place.
#include "runtime/platform/movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/platform/ffmpeg.h"
#include "runtime/platform/files.h"

// Turns one stream of a movie into a sequence of samples, pulled one at a time by the caller.
// Opening builds a platform_movie: an input over a descriptor or memory bytes, then demuxer,
// decoder and the first decoded frame, which fixes the reported format and waits for the first
// read. Each read takes that frame or runs decode_next, then picture_sample or sound_sample
// converts it into a buffer owned by the reader, or points at the frame itself. FFmpeg is reached
// only through the table ffmpeg() returns, so both open functions test its loaded flag before
// anything else. A failed open frees whatever was built through release.
const int PLATFORM_MOVIE_BAD_ARGUMENT = AVERROR(EINVAL);
// These constants link from other files because movie.h declares them extern first; a const at
// namespace scope would otherwise be local to this file.
const int PLATFORM_MOVIE_BAD_TYPE = AVERROR_INVALIDDATA;
const int PLATFORM_MOVIE_NO_MEMORY = AVERROR(ENOMEM);
const int PLATFORM_MOVIE_SHORT_BUFFER = AVERROR_BUFFER_TOO_SMALL;
const int PLATFORM_MOVIE_NO_STREAM = AVERROR_STREAM_NOT_FOUND;
const int PLATFORM_MOVIE_FAILED = AVERROR_UNKNOWN;

namespace {
// FFmpeg's functions, looked up when the first movie is opened (runtime/platform/ffmpeg.h),
// each in the library that defines it.
#define FFMPEG_FUNCTIONS(X) \
    X(PLATFORM_AVUTIL, av_channel_layout_compare) \
    X(PLATFORM_AVUTIL, av_channel_layout_copy) \
    X(PLATFORM_AVUTIL, av_channel_layout_uninit) \
    X(PLATFORM_AVUTIL, av_dict_free) \
    X(PLATFORM_AVUTIL, av_dict_set) \
    X(PLATFORM_AVUTIL, av_frame_alloc) \
    X(PLATFORM_AVUTIL, av_frame_free) \
    X(PLATFORM_AVUTIL, av_free) \
    X(PLATFORM_AVUTIL, av_freep) \
    X(PLATFORM_AVUTIL, av_log_set_level) \
    X(PLATFORM_AVUTIL, av_malloc) \
    X(PLATFORM_AVUTIL, av_malloc_array) \
    X(PLATFORM_AVUTIL, av_rescale) \
    X(PLATFORM_AVUTIL, av_rescale_q_rnd) \
    X(PLATFORM_AVUTIL, av_strdup) \
    X(PLATFORM_SWRESAMPLE, swr_alloc_set_opts2) \
    X(PLATFORM_SWRESAMPLE, swr_convert) \
    X(PLATFORM_SWRESAMPLE, swr_free) \
    X(PLATFORM_SWRESAMPLE, swr_get_out_samples) \
    X(PLATFORM_SWRESAMPLE, swr_init) \
    X(PLATFORM_SWSCALE, sws_freeContext) \
    X(PLATFORM_SWSCALE, sws_getCachedContext) \
    X(PLATFORM_SWSCALE, sws_scale) \
    X(PLATFORM_AVCODEC, av_packet_alloc) \
    X(PLATFORM_AVCODEC, av_packet_free) \
    X(PLATFORM_AVCODEC, av_packet_unref) \
    X(PLATFORM_AVCODEC, avcodec_alloc_context3) \
    X(PLATFORM_AVCODEC, avcodec_find_decoder) \
    X(PLATFORM_AVCODEC, avcodec_free_context) \
    X(PLATFORM_AVCODEC, avcodec_open2) \
    X(PLATFORM_AVCODEC, avcodec_parameters_to_context) \
    X(PLATFORM_AVCODEC, avcodec_receive_frame) \
    X(PLATFORM_AVCODEC, avcodec_send_packet) \
    X(PLATFORM_AVFORMAT, av_read_frame) \
    X(PLATFORM_AVFORMAT, avformat_alloc_context) \
    X(PLATFORM_AVFORMAT, avformat_close_input) \
    X(PLATFORM_AVFORMAT, avformat_find_stream_info) \
    X(PLATFORM_AVFORMAT, avformat_open_input) \
    X(PLATFORM_AVFORMAT, avio_alloc_context) \
    X(PLATFORM_AVFORMAT, avio_context_free)

// One pointer for each entry of FFMPEG_FUNCTIONS, typed by decltype from FFmpeg's own header, so a
// call through the table is checked like a direct one. A function used below must first be added
// to that list.
struct ffmpeg_api {
    bool loaded = false;
#define FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    FFMPEG_FUNCTIONS(FFMPEG_POINTER)
#undef FFMPEG_POINTER
};

// Fills the table entry by entry. The first name that cannot be resolved returns an empty table
// from inside the macro, so loaded is true only when every pointer is set and no half-filled table
// gets out.
ffmpeg_api load_ffmpeg() {
    ffmpeg_api api;
#define FFMPEG_RESOLVE(library, name)                                                            \
    api.name = reinterpret_cast<decltype(api.name)>(platform_ffmpeg_function(library, #name)); \
    if (!api.name) return ffmpeg_api{};
    FFMPEG_FUNCTIONS(FFMPEG_RESOLVE)
#undef FFMPEG_RESOLVE
    api.loaded = true;
    return api;
}

// The libraries' functions, loaded at the first call (once, whichever thread calls first);
// loaded is false when a library or a function is missing.
const ffmpeg_api& ffmpeg() {
    // A function-local static is initialised once, with other threads waiting for it. A failed
    // load is kept as well: later calls see loaded false and do not try again.
    static const ffmpeg_api api = load_ffmpeg();
    return api;
}

// The comma-separated name under which FFmpeg registers its one QuickTime/MP4 demuxer; open_reader
// sets it as the whitelist, so other demuxers are refused.
constexpr const char* FORMATS = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr int IO_BUFFER = 32768;
// The time base of samples, 1/10000000 s, as the target of to_units.
const AVRational UNITS_BASE = {1, (int)PLATFORM_MOVIE_UNITS};

// Bytes held by the caller, not owned here, with the read position. memory_read and memory_seek
// keep pos between 0 and size, so size - pos cannot wrap.
struct memory_source {
    const uint8_t* bytes;
    size_t size;
    size_t pos;
};

// Copies what is left, up to size. At the end it must answer AVERROR_EOF, since FFmpeg does not
// take 0 as the end of the input.
int memory_read(void* opaque, uint8_t* buf, int size) {
    memory_source* m = static_cast<memory_source*>(opaque);
    size_t left = m->size - m->pos;
    size_t n = (size_t)size < left ? (size_t)size : left;
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, m->bytes + m->pos, n);
    m->pos += n;
    return (int)n;
}

// Moves the position for FFmpeg, or, for AVSEEK_SIZE, reports the total size and leaves the
// position alone.
int64_t memory_seek(void* opaque, int64_t offset, int whence) {
    memory_source* m = static_cast<memory_source*>(opaque);
    if (whence & AVSEEK_SIZE) return (int64_t)m->size;
    int64_t base = 0;
    // AVSEEK_FORCE is a hint that may be combined with whence, so it is masked off before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = (int64_t)m->pos; break;
    case SEEK_END: base = (int64_t)m->size; break;
    default: return -1;
    }
    // The offset is compared with the room on either side of base, so base + offset is added only
    // once it is known to be in range. With 100 bytes and SEEK_END, offsets -100 to 0 pass;
    // position 100 is allowed and the next read there reports the end.
    if (offset < -base || offset > (int64_t)m->size - base) return -1;
    m->pos = (size_t)(base + offset);
    return (int64_t)m->pos;
}

// A movie file read through its descriptor.
int file_read(void* opaque, uint8_t* buf, int size) {
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        ssize_t n = ::read(fd, buf, (size_t)size);
        if (n > 0) return (int)n;
        if (n == 0) return AVERROR_EOF;
        // A read interrupted by a signal is tried again; any other failure goes to FFmpeg as its
        // negative form of errno.
        if (errno != EINTR) return AVERROR(errno);
    }
}

// As memory_seek, for a descriptor: the size comes from fstat, so asking for it does not move the
// file position.
int64_t file_seek(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? (int64_t)st.st_size : AVERROR(errno);
    }
    off_t at = ::lseek(fd, (off_t)offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : (int64_t)at;
}
} // namespace

// The state of one reader. Members start null, zero or -1 so that release can be called at any
// point of a partly finished open. in_* describes what the sound converter currently accepts,
// out_* what the caller was promised; rgb and pcm are grown when needed and reused between reads.
struct platform_movie {
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr; // the reader's own input
    memory_source mem{};       // a movie in memory
    int fd = -1;               // a movie file
    AVCodecContext* dec = nullptr;
    AVStream* st = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    int video = 0;
    // draining: the demuxer has run out and the decoder is giving up its held frames. ended: the
    // caller gets only PLATFORM_MOVIE_END from now on.
    bool draining = false, ended = false;
    bool pending = false; // the frame decoded while opening is not handed out yet
    // Where the last sample ended, in 100 ns units; the time of a following frame that has no time
    // stamp.
    int64_t next_time = 0;
    // pictures
    platform_movie_video_format type{};
    SwsContext* sws = nullptr;
    // Holds converted pictures only; frames already in a 32-bit layout are handed out from the
    // decoder's frame.
    uint8_t* rgb = nullptr;
    size_t rgb_size = 0;
    // sound
    SwrContext* swr = nullptr;
    AVChannelLayout in_layout{};
    int in_rate = 0, in_format = -1;
    AVChannelLayout out_layout{};
    int out_rate = 0;
    uint8_t* pcm = nullptr;
    // Room in pcm, counted in samples per channel, not bytes. out_layout stays fixed once sound is
    // prepared, so the byte size per count does not change.
    int pcm_frames = 0;
};

namespace {
// Frees a reader in any state of completion; FFmpeg's free functions accept null. The order
// matters: the demuxer is closed before its input, and the input before the descriptor it reads.
void release(platform_movie* m) {
    if (!m) return;
    ffmpeg().sws_freeContext(m->sws);
    ffmpeg().swr_free(&m->swr);
    ffmpeg().av_channel_layout_uninit(&m->in_layout);
    ffmpeg().av_channel_layout_uninit(&m->out_layout);
    ffmpeg().av_free(m->rgb);
    ffmpeg().av_free(m->pcm);
    ffmpeg().av_frame_free(&m->frame);
    ffmpeg().av_packet_free(&m->pkt);
    ffmpeg().avcodec_free_context(&m->dec);
    ffmpeg().avformat_close_input(&m->fmt);
    // The format context does not free a caller-supplied input. The buffer is taken from the
    // context, not from the pointer make_input allocated, because libavformat may have replaced
    // it.
    if (m->io) {
        ffmpeg().av_freep(&m->io->buffer);
        ffmpeg().avio_context_free(&m->io);
    }
    platform_files_close_fd(m->fd);
    delete m;
}

// The next decoded frame of the stream into m->frame: 0, AVERROR_EOF at the end, or the
// read or decoding error.
int decode_next(platform_movie* m) {
    for (;;) {
        // The decoder is asked for a frame before it is fed, since one packet can yield several
        // frames and several packets may be needed for one.
        int rc = ffmpeg().avcodec_receive_frame(m->dec, m->frame);
        if (rc == 0) return 0;
        if (rc == AVERROR_EOF) return AVERROR_EOF;
        if (rc != AVERROR(EAGAIN)) return rc;
        if (m->draining) return AVERROR_EOF;
        rc = ffmpeg().av_read_frame(m->fmt, m->pkt);
        if (rc == AVERROR_EOF) {
            // A null packet tells the decoder that no more input comes, so it releases frames held
            // back for reordering. Without this the last pictures would be lost.
            m->draining = true;
            rc = ffmpeg().avcodec_send_packet(m->dec, nullptr);
            if (rc < 0 && rc != AVERROR_EOF) return rc;
            continue;
        }
        if (rc < 0) return rc;
        // Packets of other streams are dropped here, and each must be unreferenced before the
        // packet is reused.
        if (m->pkt->stream_index != m->st->index) {
            ffmpeg().av_packet_unref(m->pkt);
            continue;
        }
        rc = ffmpeg().avcodec_send_packet(m->dec, m->pkt);
        // The decoder keeps its own reference to the data it needs, so ours is given up whether or
        // not the packet was accepted.
        ffmpeg().av_packet_unref(m->pkt);
        if (rc < 0 && rc != AVERROR(EAGAIN)) return rc;
    }
}

// True for the two layouts that already have the bytes B, G, R, X in memory; these skip the
// conversion and the copy.
bool passes_through(int format) { return format == AV_PIX_FMT_BGRA || format == AV_PIX_FMT_BGR0; }

// The picture format the current frame is handed out in.
platform_movie_video_format frame_type(const AVFrame* f) {
    platform_movie_video_format t;
    t.width = f->width;
    t.height = f->height;
    // A frame passed through keeps the decoder's row length, which may include padding or be
    // negative; a converted one is packed, so 640 pixels give 2560 bytes.
    t.stride = passes_through(f->format) ? (long)f->linesize[0] : 4L * f->width;
    return t;
}

// Rounds to the nearest unit: 1001 in a base of 1/30000 s gives 333667. PASS_MINMAX leaves the
// extreme int64 values, which stand for special times, unscaled.
int64_t to_units(int64_t value, AVRational base) {
    return ffmpeg().av_rescale_q_rnd(value, base, UNITS_BASE,
                            (AVRounding)(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// Time stamp and duration of the current frame; a frame without a time stamp follows
// the previous one.
void frame_times(platform_movie* m, int64_t duration, platform_movie_sample* s) {
    int64_t t = m->frame->best_effort_timestamp;
    s->time = t == AV_NOPTS_VALUE ? m->next_time : to_units(t, m->st->time_base);
    s->duration = duration > 0 ? duration : 0;
    m->next_time = s->time + s->duration;
}

int picture_sample(platform_movie* m, platform_movie_sample* s) {
    AVFrame* f = m->frame;
    int w = f->width, h = f->height;
    // The size is checked on every frame, since a stream can change it midway. The limit also
    // bounds the buffer: 4096 x 4096 x 4 is 64 MiB.
    if (w < 1 || h < 1 || w > PLATFORM_MOVIE_MAX_SIDE || h > PLATFORM_MOVIE_MAX_SIDE)
        return PLATFORM_MOVIE_BAD_ARGUMENT;
    frame_times(m, f->pkt_duration > 0 ? to_units(f->pkt_duration, m->st->time_base) : 0, s);
    if (passes_through(f->format)) {
        long stride = f->linesize[0];
        long step = stride < 0 ? -stride : stride;
        // A row shorter than its pixels would let the caller read outside the frame.
        if (step < 4L * w) return PLATFORM_MOVIE_BAD_TYPE;
        // With a negative stride data[0] is the top row, at the highest address, so the lowest
        // address is h - 1 rows further on. For stride -32 and h = 2 that is data[0] - 32.
        s->data = stride < 0 ? f->data[0] + stride * (h - 1) : f->data[0];
        // The last row counts without its padding: a step of 32, w = 4 and h = 2 give 32 + 16 = 48
        // bytes.
        s->size = (size_t)step * (size_t)(h - 1) + 4u * (size_t)w;
        s->stride = stride;
        return 0;
    }
    size_t need = (size_t)w * (size_t)h * 4u;
    if (need > m->rgb_size) {
        ffmpeg().av_free(m->rgb);
        m->rgb = static_cast<uint8_t*>(ffmpeg().av_malloc(need));
        // The recorded size follows the allocation, so after a failure the next read tries again
        // and does not write through null.
        m->rgb_size = m->rgb ? need : 0;
        if (!m->rgb) return PLATFORM_MOVIE_NO_MEMORY;
    }
    // Returns the same context while size and format stay the same, and replaces it when they
    // change.
    m->sws = ffmpeg().sws_getCachedContext(m->sws, w, h, (AVPixelFormat)f->format, w, h, AV_PIX_FMT_BGRA,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m->sws) return PLATFORM_MOVIE_BAD_TYPE;
    uint8_t* dst[4] = {m->rgb, nullptr, nullptr, nullptr};
    int dst_stride[4] = {4 * w, 0, 0, 0};
    if (ffmpeg().sws_scale(m->sws, f->data, f->linesize, 0, h, dst, dst_stride) != h)
        return PLATFORM_MOVIE_BAD_TYPE;
    s->data = m->rgb;
    s->size = need;
    s->stride = 4L * w;
    return 0;
}

// Sets up (or, when the decoder's format changed, re-sets) the converter to the sound
// format of the first frame.
int prepare_sound(platform_movie* m) {
    AVFrame* f = m->frame;
    if (f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0) return PLATFORM_MOVIE_BAD_TYPE;
    // The first frame fixes the output rate and layout for the reader's life. If a 48000 Hz stereo
    // stream turns to 44100 Hz mono, only the input side is rebuilt and the caller still gets
    // 48000 Hz stereo.
    if (!m->swr) {
        if (ffmpeg().av_channel_layout_copy(&m->out_layout, &f->ch_layout) < 0) return PLATFORM_MOVIE_NO_MEMORY;
        m->out_rate = f->sample_rate;
    } else if (m->in_rate == f->sample_rate && m->in_format == f->format &&
               ffmpeg().av_channel_layout_compare(&m->in_layout, &f->ch_layout) == 0) {
        return 0;
    }
    ffmpeg().swr_free(&m->swr);
    int rc = ffmpeg().swr_alloc_set_opts2(&m->swr, &m->out_layout, AV_SAMPLE_FMT_S16, m->out_rate,
                                 &f->ch_layout, (AVSampleFormat)f->format, f->sample_rate, 0,
                                 nullptr);
    if (rc < 0) return rc;
    rc = ffmpeg().swr_init(m->swr);
    if (rc < 0) return rc;
    ffmpeg().av_channel_layout_uninit(&m->in_layout);
    if (ffmpeg().av_channel_layout_copy(&m->in_layout, &f->ch_layout) < 0) return PLATFORM_MOVIE_NO_MEMORY;
    m->in_rate = f->sample_rate;
    m->in_format = f->format;
    return 0;
}

int sound_sample(platform_movie* m, platform_movie_sample* s) {
    int rc = prepare_sound(m);
    if (rc < 0) return rc;
    AVFrame* f = m->frame;
    // An upper bound that includes samples the converter still holds; the number really written is
    // n below.
    int room = ffmpeg().swr_get_out_samples(m->swr, f->nb_samples);
    if (room < 0) return room;
    if (room > m->pcm_frames) {
        ffmpeg().av_free(m->pcm);
        m->pcm = static_cast<uint8_t*>(ffmpeg().av_malloc_array((size_t)room, 2u * m->out_layout.nb_channels));
        m->pcm_frames = m->pcm ? room : 0;
        if (!m->pcm) return PLATFORM_MOVIE_NO_MEMORY;
    }
    uint8_t* out[1] = {m->pcm};
    int n = ffmpeg().swr_convert(m->swr, out, room, (const uint8_t**)f->extended_data, f->nb_samples);
    if (n < 0) return n;
    // The duration comes from the samples produced, not from the packet: 1024 at 48000 Hz give
    // 213333 units.
    frame_times(m, ffmpeg().av_rescale(n, PLATFORM_MOVIE_UNITS, m->out_rate), s);
    s->data = m->pcm;
    s->size = (size_t)n * 2u * (size_t)m->out_layout.nb_channels;
    s->stride = 0;
    return 0;
}

// Builds demuxer and decoder on the input already in m->io. On an error it returns at once and
// leaves the cleanup to finish_open.
int open_reader(platform_movie* m, const char* path, int video) {
    ffmpeg().av_log_set_level(AV_LOG_FATAL); // failures are reported by the caller's own lines
    m->video = video;
    m->fmt = ffmpeg().avformat_alloc_context();
    if (!m->fmt) return PLATFORM_MOVIE_NO_MEMORY;
    // Both lists must be allocated by FFmpeg's allocator, because the format context frees them.
    m->fmt->format_whitelist = ffmpeg().av_strdup(FORMATS);
    m->fmt->protocol_whitelist = ffmpeg().av_strdup("none"); // the input is always the reader's own
    if (!m->fmt->format_whitelist || !m->fmt->protocol_whitelist) return PLATFORM_MOVIE_NO_MEMORY;
    m->fmt->pb = m->io;
    // Marks the input as the caller's, so that closing the context leaves it for release.
    m->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // Keeps the demuxer from following references to media data stored in other files.
    ffmpeg().av_dict_set(&options, "enable_drefs", "0", 0);
    int rc = ffmpeg().avformat_open_input(&m->fmt, path, nullptr, &options);
    ffmpeg().av_dict_free(&options);
    if (rc < 0) return rc; // the context is freed on failure
    rc = ffmpeg().avformat_find_stream_info(m->fmt, nullptr);
    if (rc < 0) return rc;
    AVMediaType kind = video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    // The first stream of the wanted kind is kept; the rest are marked for discard so that the
    // demuxer can skip their data.
    for (unsigned i = 0; i < m->fmt->nb_streams; i++) {
        AVStream* st = m->fmt->streams[i];
        if (!m->st && st->codecpar->codec_type == kind)
            m->st = st;
        else
            st->discard = AVDISCARD_ALL;
    }
    if (!m->st) return PLATFORM_MOVIE_NO_STREAM;
    const AVCodec* codec = ffmpeg().avcodec_find_decoder(m->st->codecpar->codec_id);
    if (!codec) return PLATFORM_MOVIE_BAD_TYPE;
    m->dec = ffmpeg().avcodec_alloc_context3(codec);
    if (!m->dec) return PLATFORM_MOVIE_NO_MEMORY;
    rc = ffmpeg().avcodec_parameters_to_context(m->dec, m->st->codecpar);
    if (rc < 0) return rc;
    // Tells the decoder the unit of the packets' time stamps.
    m->dec->pkt_timebase = m->st->time_base;
    rc = ffmpeg().avcodec_open2(m->dec, codec, nullptr);
    if (rc < 0) return rc;
    m->pkt = ffmpeg().av_packet_alloc();
    m->frame = ffmpeg().av_frame_alloc();
    if (!m->pkt || !m->frame) return PLATFORM_MOVIE_NO_MEMORY;
    // The first frame is decoded now, so the format is the one the samples will have.
    rc = decode_next(m);
    if (rc == AVERROR_EOF) {
        // A stream without a single frame still opens: the format comes from the decoder's
        // parameters and the first read reports the end.
        m->ended = true;
        m->type.width = m->dec->width;
        m->type.height = m->dec->height;
        m->type.stride = 4L * m->dec->width;
        m->out_rate = m->dec->sample_rate;
        return ffmpeg().av_channel_layout_copy(&m->out_layout, &m->dec->ch_layout) < 0 ? PLATFORM_MOVIE_NO_MEMORY : 0;
    }
    if (rc < 0) return rc;
    // The frame now in m->frame must reach the caller, so the first read skips decode_next, which
    // would overwrite it.
    m->pending = true;
    if (video) {
        m->type = frame_type(m->frame);
        return 0;
    }
    return prepare_sound(m);
}

// Takes over m: it ends up in *reader or is released, so the open functions must not touch it
// after this call.
int finish_open(platform_movie* m, const char* path, int video, platform_movie** reader) {
    int rc = open_reader(m, path, video);
    if (rc < 0) {
        release(m);
        return rc;
    }
    *reader = m;
    return 0;
}

// The reader's input through the given read and seek functions; false without memory.
bool make_input(platform_movie* m, void* opaque, int (*read)(void*, uint8_t*, int),
                int64_t (*seek)(void*, int64_t, int)) {
    // On success the buffer belongs to m->io; if the context cannot be made, it is freed here
    // because release looks only at m->io.
    uint8_t* buffer = static_cast<uint8_t*>(ffmpeg().av_malloc(IO_BUFFER));
    if (buffer) m->io = ffmpeg().avio_alloc_context(buffer, IO_BUFFER, 0, opaque, read, nullptr, seek);
    if (m->io) return true;
    ffmpeg().av_free(buffer);
    return false;
}
} // namespace

int platform_movie_open(const char* path, int video, platform_movie** reader) {
    *reader = nullptr;
    if (!ffmpeg().loaded) return PLATFORM_MOVIE_FAILED; // FFmpeg is not installed
    platform_movie* m = new (std::nothrow) platform_movie;
    if (!m) return PLATFORM_MOVIE_NO_MEMORY;
    // Only a regular file is read: a FIFO, a device or a folder is no movie.
    m->fd = platform_files_open_fd(path);
    if (m->fd < 0) {
        release(m);
        return PLATFORM_MOVIE_BAD_ARGUMENT;
    }
    // FFmpeg keeps the address of m->fd, which stays valid because m is on the heap and its input
    // is freed before m.
    if (!make_input(m, &m->fd, file_read, file_seek)) {
        release(m);
        return PLATFORM_MOVIE_NO_MEMORY;
    }
    return finish_open(m, path, video, reader);
}

int platform_movie_open_memory(const uint8_t* bytes, size_t size, int video,
                               platform_movie** reader) {
    *reader = nullptr;
    if (!ffmpeg().loaded) return PLATFORM_MOVIE_FAILED; // FFmpeg is not installed
    platform_movie* m = new (std::nothrow) platform_movie;
    if (!m) return PLATFORM_MOVIE_NO_MEMORY;
    // The state is stored inside m, not in a local, since FFmpeg's callbacks use it until the
    // reader is closed. The bytes are not copied.
    m->mem = memory_source{bytes, size, 0};
    if (!make_input(m, &m->mem, memory_read, memory_seek)) {
        release(m);
        return PLATFORM_MOVIE_NO_MEMORY;
    }
    return finish_open(m, nullptr, video, reader);
}

void platform_movie_close(platform_movie* reader) { release(reader); }

// Gives the format of the latest picture read; before the first read, that of the frame decoded
// while opening.
int platform_movie_video_type(platform_movie* m, platform_movie_video_format* out) {
    if (!m->video) return PLATFORM_MOVIE_BAD_TYPE;
    *out = m->type;
    return 0;
}

int platform_movie_audio_type(platform_movie* m, platform_movie_audio_format* out) {
    if (m->video) return PLATFORM_MOVIE_BAD_TYPE;
    out->rate = m->out_rate;
    out->channels = m->out_layout.nb_channels;
    return 0;
}

int platform_movie_read(platform_movie* m, uint32_t* flags, platform_movie_sample* s) {
    *flags = 0;
    *s = platform_movie_sample{};
    // The end is remembered, so further reads report it again without calling the decoder.
    if (m->ended) {
        *flags = PLATFORM_MOVIE_END;
        return 0;
    }
    if (!m->pending) {
        int rc = decode_next(m);
        if (rc == AVERROR_EOF) {
            m->ended = true;
            *flags = PLATFORM_MOVIE_END;
            return 0;
        }
        if (rc < 0) return rc;
    }
    // Cleared before the conversion, so a frame that fails to convert is not offered a second
    // time.
    m->pending = false;
    // Sound never reports a type change, because prepare_sound converts later formats to the first
    // one.
    if (!m->video) return sound_sample(m, s);
    platform_movie_video_format t = frame_type(m->frame);
    // The stride counts as part of the format, so a changed row padding is reported even at the
    // same picture size. The new type is stored before the sample is made, and
    // platform_movie_video_type then agrees with it.
    if (t.width != m->type.width || t.height != m->type.height || t.stride != m->type.stride) {
        m->type = t;
        *flags |= PLATFORM_MOVIE_TYPE_CHANGED;
    }
    return picture_sample(m, s);
}
