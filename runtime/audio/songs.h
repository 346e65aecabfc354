// Song names and the game's song hooks. The game shows a title and an artist for each song
// (options screen, pause-menu jukebox) and lets the player step through them. With
// replacement music the songs are the player's files, so their names come from
// "music/songs.txt", the files' ID3v2 tags or the file names, turned into the game's
// upper-case Latin-1 font and kept as strings in psx_hoststr where the guest can address
// them. The hooks replace the game's song-name routines, its next, previous and random song
// choice and its play-song routine, so that the number of songs follows the music folder
// and online players pick songs alike. Song n is CD track n + 2. Main thread only.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"
#include "runtime/audio/song_files.h"

constexpr int SONGS_GAME = 13;   // the game's own songs, 0..12
constexpr int SONGS_MAX = 256;   // entries of the address tables
constexpr int SONG_TEXT_CHARS = 28;  // characters of a title or artist shown
constexpr int SONG_TEXT_SIZE = 64;
constexpr uint32_t SONG_STRINGS_END = 65280; // strings stay below this offset of psx_hoststr
constexpr uint32_t SONG_RNG_SEED = 0x13579BDFu;   // the online song generator's start
constexpr uint32_t SONG_RNG_MUL = 1664525u;
constexpr uint32_t SONG_RNG_ADD = 1013904223u;
constexpr uint32_t SONG_DEFAULT_INDEX = 255;  // asks for the default name

// The game's data the hooks use.
constexpr uint32_t GAME_CD_TRACK_COUNT = GUEST_CD_TRACK_COUNT;      // u16, from the table of contents
constexpr uint32_t GAME_CD_MIX_RECORD = GUEST_CD_MIX_RECORD;        // 4 bytes
constexpr uint32_t GAME_CD_MUSIC = GUEST_CD_MUSIC_AVAILABLE;        // byte: CD music available
constexpr uint32_t GAME_SONG_ARTISTS = 0x800BE8CCu;                 // 13 string pointers
constexpr uint32_t GAME_SONG_TITLES = 0x800BE900u;                  // 13 string pointers
constexpr uint32_t GAME_DEFAULT_NAME = GUEST_MENU_TEXT_LINES + 872; // string pointer
constexpr uint32_t GAME_AUDIO_PLAY_SONG = GUEST_AUDIO_SERVICE_TABLE + 8;     // audio service slot +8
constexpr uint32_t GAME_AUDIO_CURRENT_SONG = GUEST_AUDIO_SERVICE_TABLE + 12; // audio service slot +12
constexpr uint32_t GAME_AUDIO_STOP_MUSIC = GUEST_AUDIO_SERVICE_TABLE + 16;   // audio service slot +16
constexpr uint32_t GAME_SYSTEM_RANDOM = GUEST_SYSTEM_SERVICE_TABLE + 188;    // system service slot +188
constexpr uint32_t GAME_CD_MIX_ENTRY = 0x800A5C58u;                          // the CD library's mix entry
constexpr uint32_t GAME_CD_PLAY_SECTORS = 0x800148E0u;                       // play from sector to sector

extern char txt_name[MUSIC_TRACKS][SONG_NAME_MAX + 1]; // songs.txt's name of each track
extern uint32_t song_tit[SONGS_MAX]; // guest address of song n's title; 0 = none
extern uint32_t song_art[SONGS_MAX]; // guest address of song n's artist; 0 = none
extern int nsongs;                   // songs the game offers
extern uint32_t local_song_rng;      // the song generator of multiplayer sessions

// Builds nsongs, the strings and the address tables (after every core reset, once the
// console executable is loaded).
void spu_song_names(void);
// The display name of track t from its file name, or from the part where its title starts.
void store_song_name(int track, const char* text);
// The core restart: in a multiplayer session the song generator starts from its seed, so
// the players of one session draw the same songs.
void songs_restart(void);
// Back to the state of process start, for tests.
void songs_forget(void);

// Title and artist from the ID3v2 tag at the start of a file (160 bytes each, left as they
// are without such frames). 0 when the file has no readable tag.
int song_id3(const char* path, char* title, char* artist);
