// Listing a folder and examining a file, for components that read files the player puts in
// place (the user shaders, the mod folders). In the content folder (files.h) folders are
// opened beneath it and a link that leads out of it is left out of a listing, logged.
#pragma once
#include <cstdint>

// Calls each(name, context) for every entry of the folder that is a regular file, or a link
// to one, in the order the system lists them ("." and ".." never). 0, or -1 when the folder
// cannot be opened (nothing is called then).
int platform_folder_files(const char* folder, void (*each)(const char* name, void* context),
                          void* context);

// Calls each(name, kind, context) for every entry of the folder that is a regular file or a
// folder (links followed), in the order the system lists them ("." and ".." never); entries
// whose status cannot be read are left out, and so are entries of any other kind (a FIFO, a
// device) unless others is set, which reports them as PLATFORM_ENTRY_OTHER. 0, or -1 when
// the folder cannot be opened (nothing is called then).
constexpr int PLATFORM_ENTRY_FILE = 1;
constexpr int PLATFORM_ENTRY_FOLDER = 2;
constexpr int PLATFORM_ENTRY_OTHER = 3;
int platform_folder_entries(const char* folder,
                            void (*each)(const char* name, int kind, void* context),
                            void* context, int others = 0);

// A file's modification time (nanoseconds since 1970) and size in bytes. 0, or -1 when it
// cannot be examined or is not a regular file.
int platform_file_info(const char* path, int64_t* mtime_ns, int64_t* size);
