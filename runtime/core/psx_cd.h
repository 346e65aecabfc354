// The CD library's entry points, replaced whole by host functions over the disc (cd.h).
// The guest entries (recomp/lib/cd/) call the hle_ hooks of runtime/guest/hooks.h, which read
// their arguments from R[4..7], resolve guest addresses and call the host functions below;
// the CD-audio commands become calls of the replacement music.
#pragma once
#include <cstdint>

// Command numbers (low byte of a0 of CdControl)
constexpr uint32_t CD_CMD_SETLOC = 2;
constexpr uint32_t CD_CMD_PLAY = 3;
constexpr uint32_t CD_CMD_STOP = 8;
constexpr uint32_t CD_CMD_PAUSE = 9;

constexpr uint8_t CD_STATUS = 2; // every status byte written for the game

// cd_position: minute, second, sector within the second (BCD), then a zero byte.
constexpr uint32_t CD_POS_MINUTE = 0;
constexpr uint32_t CD_POS_SECOND = 1;
constexpr uint32_t CD_POS_SECTOR = 2;
constexpr uint32_t CD_POS_SIZE = 4;
constexpr int32_t CD_LEAD_IN = 150; // sector s is position s + 150
constexpr int32_t CD_SECTORS_PER_SECOND = 75;

// cd_file_entry, filled by the file lookup
constexpr uint32_t CD_FILE_POS = 0;  // cd_position of the first sector
constexpr uint32_t CD_FILE_SIZE = 4; // u32 bytes
constexpr uint32_t CD_FILE_NAME = 8; // 16 bytes, zero-padded
constexpr uint32_t CD_FILE_NAME_SIZE = 16;
constexpr uint32_t CD_FILE_ENTRY_SIZE = 24;
constexpr uint32_t CD_NAME_MAX = 63; // characters of a looked-up name

// Track table of CdGetToc: 4-byte entries, at most 100.
constexpr uint32_t CD_TOC_ENTRY_SIZE = 4;
constexpr int32_t CD_TOC_MAX = 100;

// The host functions behind the replacements, on host pointers. A null pointer stands for
// an argument of 0 (no parameter, no result buffer).
int CdInit(void);
// Fills the 24-byte record when the name holds "ZNQPSX.BIG" (any case) and the disc is open;
// returns the record, or null.
uint8_t* CdSearchFile(uint8_t* record, const char* name);
int CdControl(uint8_t command, const uint8_t* param, uint8_t* result);
int CdControlB(uint8_t command, const uint8_t* param, uint8_t* result);
int CdControlF(uint8_t command, const uint8_t* param);
// Reads count sectors into dest (at most room bytes) from the current position.
int CdRead(int32_t count, uint8_t* dest, uint32_t room);
int CdReadSync(int mode, uint8_t* result);
int CdSync(int mode, uint8_t* result);
void CdIntToPos(int32_t sector, uint8_t* pos);
int32_t CdPosToInt(const uint8_t* pos);
// Writes the track table (room bytes at most); returns the number of music tracks.
int32_t CdGetToc(uint8_t* table, uint32_t room);
