// Locks between copies of the program on one machine: a player's file (a memory card, the
// profile list) is held by one program at a time through an advisory lock on a lock file
// beside it, "<file>.lock" (beside the file a link names, so two links to one card are one
// card). The lock file holds the holder's process id; it stays on disk (removing it would let
// two programs lock two different files of one name), and the system drops the lock when the
// holder ends, however it ends. Within one program a file is held once: a second hold of the
// same file counts, and it is free again after as many releases.
#pragma once

// What platform_lock_take found.
constexpr int PLATFORM_LOCK_TAKEN = 0; // this program holds the file now
constexpr int PLATFORM_LOCK_IN_USE = 1; // another program holds it
constexpr int PLATFORM_LOCK_FAILED = 2; // no lock file could be made (errno says why)

// Takes the file's lock without waiting. PLATFORM_LOCK_IN_USE sets *holder (when given) to the
// other program's process id, 0 when unknown.
int platform_lock_take(const char* path, int* holder = nullptr);
// Gives back one hold of the file's lock (nothing when this program does not hold it).
void platform_lock_give(const char* path);
// 1 when another program holds the file's lock (the holder's id to *holder), else 0; takes
// nothing.
int platform_lock_in_use(const char* path, int* holder = nullptr);

// The same lock held for as long as it takes, waiting for another program's (a short
// read-and-write of a shared file such as the profile list). 0, or -1 when no lock file can be
// made (the work then goes on without it); platform_lock_give ends it. Never nested with
// platform_lock_take on one file.
int platform_lock_wait(const char* path);

// In a child process forked from this one (a crash's message box), which shares this
// program's locks: closes their descriptors so that the locks end with this program, never
// with the child. Async-signal-safe (close only).
void platform_lock_close_inherited(void);
