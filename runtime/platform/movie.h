// Movie decoding: a reader of one stream of a movie file, the first video stream as
// RGB32 pictures (bytes B, G, R, X: 0xXXRRGGBB words) or the first audio stream as
// interleaved signed 16-bit PCM at the stream's own rate and channel count, each sample
// with its time stamp and duration in 100 ns units. The Linux build decodes with FFmpeg.
//
// Only QuickTime/MP4 files are read, from a plain file or from bytes in memory; nothing in
// a file can make the reader open another file or a network address.
#pragma once
#include <cstddef>
#include <cstdint>

struct platform_movie;

constexpr int64_t PLATFORM_MOVIE_UNITS = 10000000; // time units per second (100 ns)
constexpr int PLATFORM_MOVIE_MAX_SIDE = 4096;       // the largest picture side handed out

// Flags of a read, in the values the intro's log lines print.
constexpr uint32_t PLATFORM_MOVIE_END = 0x2;          // end of the stream, no sample
constexpr uint32_t PLATFORM_MOVIE_TYPE_CHANGED = 0x20; // the picture size or layout changed

// Error codes (negative; the decoder's own codes pass through as they are).
extern const int PLATFORM_MOVIE_BAD_ARGUMENT; // a size out of range
extern const int PLATFORM_MOVIE_BAD_TYPE;     // not the format asked for, or damaged data
extern const int PLATFORM_MOVIE_NO_MEMORY;
extern const int PLATFORM_MOVIE_SHORT_BUFFER;
extern const int PLATFORM_MOVIE_NO_STREAM; // the file has no stream of that kind
extern const int PLATFORM_MOVIE_FAILED;    // any other failure (for the caller's own steps)

struct platform_movie_video_format {
    int width, height;
    long stride; // bytes from one row to the next; negative for bottom-up pictures
};

struct platform_movie_audio_format {
    int rate;
    int channels;
};

struct platform_movie_sample {
    int64_t time;        // 100 ns units; may be negative
    int64_t duration;    // 100 ns units; 0 when the stream gives none
    const uint8_t* data; // the sample's bytes, lowest address first; valid until the next read
    size_t size;
    long stride; // pictures: the rows' stride (negative: the top row is the last in memory)
};

// Opens the file (or the bytes, which must stay valid while the reader lives) and selects
// its first video stream (video = 1) or first audio stream (video = 0). 0 with *reader set,
// else an error code.
int platform_movie_open(const char* path, int video, platform_movie** reader);
int platform_movie_open_memory(const uint8_t* bytes, size_t size, int video,
                               platform_movie** reader);
void platform_movie_close(platform_movie* reader);

// The current picture or sound format. 0, or an error code (wrong kind of reader).
int platform_movie_video_type(platform_movie* reader, platform_movie_video_format* out);
int platform_movie_audio_type(platform_movie* reader, platform_movie_audio_format* out);

// Reads the next sample. 0 with *flags set and, unless the flags hold PLATFORM_MOVIE_END,
// *sample filled; else an error code (a read or decoding failure).
int platform_movie_read(platform_movie* reader, uint32_t* flags, platform_movie_sample* sample);
