// Files that must survive a crash or a full disk at any moment.
#pragma once
#include <cstddef>

// Replaces the file at path with the given bytes: they go to a temporary file in the same
// folder, which is flushed to disk, renamed over the old file, and the folder is flushed
// too. A crash leaves either the old file or the new one. When path is a symbolic link
// the file it points to is replaced and the link stays. A new file takes the old file's
// permissions (0644 when there was none). Returns 0, or -1 with the old file untouched and
// no temporary file left.
int platform_replace_file(const char* path, const void* data, size_t size);
