// FFmpeg's libraries, loaded at the first call rather than at the start of the process: with
// the libraries they need they are well over a hundred shared objects, whose loading would
// otherwise be most of the start-up of the program and of every process that links the
// platform layer. They stay loaded to the end of the process.
#pragma once

enum platform_ffmpeg_library {
    PLATFORM_AVUTIL,
    PLATFORM_SWRESAMPLE,
    PLATFORM_SWSCALE,
    PLATFORM_AVCODEC,
    PLATFORM_AVFORMAT,
    PLATFORM_FFMPEG_LIBRARIES
};

// The named function of the library (of the major version the program was built against),
// loaded at the first call; nullptr when the library or the function is missing.
void* platform_ffmpeg_function(platform_ffmpeg_library library, const char* name);
