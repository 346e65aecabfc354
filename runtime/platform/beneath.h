// Inside the platform layer: paths in the folder of downloaded content (files.h,
// PLATFORM_CONTENT_FOLDER), resolved beneath it. The files, folders and paths functions call
// these for such paths instead of the system's own resolution.
#pragma once
#include <cstddef>

// 1 when path lies below the content folder ("mods/..."); *rest is the part below it (never
// empty). The folder itself is no path below it: it is opened as the player made it.
bool beneath_path(const char* path, const char** rest);

// Opens the object at path (a path below the content folder) with the open flags (O_CLOEXEC
// is added): links inside the folder are followed, a link out of it, an absolute link or a
// ".." past the folder is refused (errno EXDEV, logged once under the link's name). A
// descriptor, or -1 with errno set.
int beneath_open(const char* path, int flags);

// Opens the folder that holds path's last component, beneath the content folder (readable,
// so it can be listed and flushed), for the *at functions on the last component itself,
// which is never followed; *name points at that component in path. -1 with errno set (EINVAL
// when the last component is "." or "..").
int beneath_parent(const char* path, const char** name);

// Logs, once per path, that a write to path was refused because path is a link.
void beneath_write_refused(const char* path);
