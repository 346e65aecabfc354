// The data file (ZNQPSX.BIG) as the game's disc. There is no drive emulation: the file is
// read whole into memory at every console reset, the mod layer patches that image, and the
// CD library's entry points (psx_cd.h) copy 2048-byte sectors of it straight into guest
// memory. Sector 1000 is the file's first byte. When the image cannot be held in memory,
// every request is read from the file instead and the mods are not applied.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Figures
constexpr int32_t CD_FIRST_SECTOR = 1000; // sector number of the data file's first byte
constexpr uint32_t CD_SECTOR_SIZE = 2048;
constexpr uint64_t CD_SECTOR_CYCLES = 1000;    // guest time of every sector read
constexpr size_t CD_STREAM_BUFFER = 1u << 20;  // the open file's stream buffer
constexpr uint32_t CD_IMAGE_MAX = 0x7FFFFFFFu; // larger data files are refused

// How the disc is served (cd_disc_mode).
constexpr int CD_DISC_NONE = 0;   // no data file open
constexpr int CD_DISC_MEMORY = 1; // the image is in memory and the mod layer has patched it
constexpr int CD_DISC_FILE = 2;   // read from the file at every request; mods NOT applied

// ---------------------------------------------------------------------------
// Seams: the mod layer, the image allocation and the replacement music. Defaults: no mods
// (the image stays as read), std::malloc, no music (no tracks; play, stop and mix do
// nothing).
struct cd_hooks_t {
    // Patches the image in place. It may put another buffer and size in their place: the
    // new buffer comes from std::malloc and the hook frees the old one with std::free.
    // Without an image in memory it is called once with a null image and size 0.
    void (*mods_apply)(uint8_t** image, uint32_t* size);
    void* (*image_alloc)(size_t size);
    void (*spu_cd_play)(int32_t track); // -1 resumes the paused track
    void (*spu_cd_stop)(void);
    int32_t (*spu_music_tracks)(void);   // music tracks available
    void (*spu_cd_mix)(uint32_t record); // guest address of the game's 4-byte CD mix record
};
extern cd_hooks_t cd_hooks;
void cd_set_defaults(void);

// ---------------------------------------------------------------------------
// Disc state, read by the CD entry points.
extern uint64_t cd_read_n;  // CdRead calls since the process started
extern uint64_t cd_sec_acc; // sectors they asked for

// Opens the data file as the disc (called by the start-up after every console reset):
// psx_disc_open(path, CD_FIRST_SECTOR). 0, or -1 when the file cannot be opened.
int cd_init(const char* path);
// Closes a previous disc, opens the file, reads it into memory and runs the mod layer.
// 0 when the file is open (in memory or not), -1 when it cannot be opened.
int psx_disc_open(const char* path, int32_t first_sector);
// Copies length bytes from byte offset of the image. 1 when the whole range was copied.
int psx_disc_read_at(uint32_t offset, void* buf, uint32_t length);
// Closes the file and frees the image.
void psx_disc_close(void);

int cd_disc_mode(void);        // CD_DISC_...; the online layer refuses sessions in CD_DISC_FILE
uint32_t cd_disc_size(void);   // bytes of the image (0 without a disc)
int32_t cd_first_sector(void); // sector number of the image's first byte
int32_t cd_location(void);     // the current read position, a sector number
void cd_set_location(int32_t sector);

// Reads the image into dest from the current position: count sectors, zeros where the image
// does not reach, at most room bytes written. Moves the position by count and the guest
// clock by count x CD_SECTOR_CYCLES. 1, or 0 (nothing done) for count <= 0 or no disc.
int cd_read_sectors(int32_t count, uint8_t* dest, uint32_t room);

// Forget the diagnostic switches read from the environment (SK_CDLOG), for tests.
void cd_forget_environment(void);
