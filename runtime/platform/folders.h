// Listing a folder and examining a file, for components that watch files the player edits
// (the user shaders).
#pragma once
#include <cstdint>

// Calls each(name, context) for every entry of the folder that is a regular file, or a link
// to one, in the order the system lists them ("." and ".." never). 0, or -1 when the folder
// cannot be opened (nothing is called then).
int platform_folder_files(const char* folder, void (*each)(const char* name, void* context),
                          void* context);

// A file's modification time (nanoseconds since 1970) and size in bytes. 0, or -1 when it
// cannot be examined or is not a regular file.
int platform_file_info(const char* path, int64_t* mtime_ns, int64_t* size);
