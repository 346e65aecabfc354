// The content fingerprint's parts (netplay_content.cpp) that the online naming of tracks also
// uses.
#pragma once
#include <cstdint>

#include "runtime/net/netplay.h" // netplay_status_fn

// Folds one file into a content fingerprint: tag and its zero, the size as 8 little-endian
// bytes, every byte (read in 64 KiB blocks; progress after each). 1, or 0 with a message.
int hash_file(uint64_t* hash, const char* tag, const char* path, char* error, int size,
              netplay_status_fn progress, void* user);

