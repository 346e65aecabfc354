// The CD library's entry points over the disc image: file lookup, commands (set location,
// CD-audio play, pause and stop), sector reads at 1000 cycles a sector, the track table and
// the CD mix record. Nothing is asynchronous: every call is complete when it returns.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/psx_cd.h"
#include "runtime/guest/hooks.h"
#include "runtime/platform/env.h"

namespace {

int cdlog = -1; // SK_CDLOG, read at the first read

// Digits are not checked: 0x25 gives 25, and 0x1F gives 10 + 15, also 25.
uint32_t bcd(uint8_t v) { return (uint32_t)(v >> 4) * 10u + (v & 15u); }
// Holds for 0 to 99 (74 becomes 0x74); from 100 up the tens no longer fit a decimal digit.
uint8_t to_bcd(uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }

char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// A guest pointer with at least `need` bytes of its store behind it, else null.
uint8_t* guest_span(uint32_t addr, uint32_t need, uint32_t* room = nullptr) {
    uint32_t r = 0;
    uint8_t* p = psx_ptr(addr, &r);
    if (room) *room = p ? r : 0;
    return p && r >= need ? p : nullptr;
}

// A command with its parameter and result addresses from the registers. A parameter that
// lies outside the address map makes the command do nothing but its status byte.
int control(int with_status) {
    uint8_t command = (uint8_t)R[4];
    uint32_t pa = R[5], ra = R[6];
    const uint8_t* param = nullptr;
    if (pa) {
        param = guest_span(pa, 3);
        if (!param) {
            psx_trace("CdControl(%u): parameter %08x outside memory\n", command, pa);
            command = 0;
        }
    }
    uint8_t* result = with_status && ra ? guest_span(ra, 1) : nullptr;
    return with_status ? CdControl(command, param, result) : CdControlF(command, param);
}

} // namespace

// ---------------------------------------------------------------------------
// Host functions

int CdInit(void) { return 1; }

uint8_t* CdSearchFile(uint8_t* record, const char* name) {
    char up[CD_NAME_MAX + 1];
    size_t n = 0;
    // A null name leaves the string empty and the search fails; a longer one is cut at 63
    // characters, which keeps a byte for the terminator.
    for (; name && name[n] && n < CD_NAME_MAX; n++) up[n] = upper(name[n]);
    up[n] = 0;
    if (!std::strstr(up, "ZNQPSX.BIG") || cd_disc_mode() == CD_DISC_NONE || !record) return nullptr;
    CdIntToPos(cd_first_sector(), record + CD_FILE_POS);
    uint32_t size = cd_disc_size();
    std::memcpy(record + CD_FILE_SIZE, &size, 4);
    // The 12 characters are followed by zeros up to 16, so copying the whole array also clears the
    // rest of the name field.
    static const char file_name[CD_FILE_NAME_SIZE] = "ZNQPSX.BIG;1";
    std::memcpy(record + CD_FILE_NAME, file_name, CD_FILE_NAME_SIZE);
    psx_ram_mark_ptr(record, CD_FILE_ENTRY_SIZE);
    return record;
}

// A play for 01:05 asks for track 65; without a parameter the hook gets -1, a value no position
// can give.
int CdControlF(uint8_t command, const uint8_t* param) {
    if (command == CD_CMD_PLAY) {
        // The track is the position's minute x 60 + second (the track table's layout).
        if (param)
            cd_hooks.spu_cd_play(
                (int32_t)(bcd(param[CD_POS_MINUTE]) * 60u + bcd(param[CD_POS_SECOND])));
        else
            cd_hooks.spu_cd_play(-1);
    } else if (command == CD_CMD_STOP || command == CD_CMD_PAUSE) {
        cd_hooks.spu_cd_stop();
    }
    // Minute 0x00, second 0x02, sector 0x00 sets sector 0: 2 x 75 - 150. Without a parameter the
    // location stays as it was.
    if (command == CD_CMD_SETLOC && param) cd_set_location(CdPosToInt(param));
    return 1;
}

int CdControl(uint8_t command, const uint8_t* param, uint8_t* result) {
    CdControlF(command, param);
    // The status is written after the command has used its parameter, so a result buffer that
    // overlaps the parameter cannot alter the command.
    if (result) result[0] = CD_STATUS;
    psx_ram_mark_ptr(result, 1);
    return 1;
}

int CdControlB(uint8_t command, const uint8_t* param, uint8_t* result) {
    return CdControl(command, param, result);
}

int CdRead(int32_t count, uint8_t* dest, uint32_t room) {
    cd_read_n++;
    // Only positive counts are added: a negative one cast to 64 bits unsigned would add an
    // enormous number.
    if (count > 0) cd_sec_acc += (uint64_t)count;
    return cd_read_sectors(count, dest, room);
}

int CdReadSync(int, uint8_t* result) {
    if (result) result[0] = CD_STATUS;
    psx_ram_mark_ptr(result, 1);
    return 0;
}

int CdSync(int, uint8_t* result) {
    if (result) result[0] = CD_STATUS;
    psx_ram_mark_ptr(result, 1);
    return CD_STATUS;
}

void CdIntToPos(int32_t sector, uint8_t* pos) {
    // With the lead-in added, 4500 sectors make a minute (60 x 75). Sector 10000 becomes 10150: 2
    // minutes, 15 seconds (1150 / 75) and 25 sectors, stored as 0x02 0x15 0x25.
    uint32_t s = (uint32_t)(sector + CD_LEAD_IN);
    pos[CD_POS_MINUTE] = to_bcd(s / 4500u);
    pos[CD_POS_SECOND] = to_bcd((s % 4500u) / 75u);
    pos[CD_POS_SECTOR] = to_bcd(s % 75u);
    pos[3] = 0;
    psx_ram_mark_ptr(pos, CD_POS_SIZE);
}

// The inverse of CdIntToPos: 0x02 0x15 0x25 gives 135 x 75 + 25 - 150 = 10000. Positions before
// 00:02:00 come out negative.
int32_t CdPosToInt(const uint8_t* pos) {
    uint32_t seconds = bcd(pos[CD_POS_MINUTE]) * 60u + bcd(pos[CD_POS_SECOND]);
    return (int32_t)(seconds * (uint32_t)CD_SECTORS_PER_SECOND + bcd(pos[CD_POS_SECTOR])) -
           CD_LEAD_IN;
}

int32_t CdGetToc(uint8_t* table, uint32_t room) {
    int32_t n = cd_hooks.spu_music_tracks();
    if (n > 0 && table) {
        // With 10 tracks, entries 0 to 12 are written; the index stops at 99 whatever the count.
        // The loop also ends before an entry that would not fit whole in room.
        int32_t last = n + 2 < CD_TOC_MAX - 1 ? n + 2 : CD_TOC_MAX - 1;
        for (int32_t i = 0; i <= last && (uint32_t)(i + 1) * CD_TOC_ENTRY_SIZE <= room; i++) {
            uint8_t* e = table + (uint32_t)i * CD_TOC_ENTRY_SIZE;
            // Entry i spells i itself as minute and second, so playing the position of entry 65
            // (1, 0x05) asks for track 65. The minute is 0 or 1 here, the same in binary and BCD.
            e[0] = (uint8_t)(i / 60);
            e[1] = to_bcd((uint32_t)(i % 60));
            e[2] = 0;
            e[3] = 0;
            psx_ram_mark_ptr(e, CD_TOC_ENTRY_SIZE);
        }
    }
    return n;
}

void cd_forget_environment(void) { cdlog = -1; }

// ---------------------------------------------------------------------------
// The hooks the guest entries call

void hle_CdInit(void) { R[2] = (uint32_t)CdInit(); }
void hle_CdReset(void) { R[2] = 1; }
void hle_CdReady(void) { R[2] = 2; }
void hle_CdCallback(void) { R[2] = 0; }

void hle_CdSearchFile(void) {
    uint32_t rec = R[4], name_at = R[5];
    char name[CD_NAME_MAX + 1];
    uint32_t room = 0;
    const uint8_t* s = psx_ptr(name_at, &room);
    uint32_t n = 0;
    // The guest string may reach the end of its store without a terminator, so room bounds the
    // copy.
    if (s)
        for (; n < room && n < CD_NAME_MAX && s[n]; n++) name[n] = upper((char)s[n]);
    name[n] = 0;
    uint32_t result = CdSearchFile(guest_span(rec, CD_FILE_ENTRY_SIZE), name) ? rec : 0;
    psx_trace("CdSearchFile(%s)=%08x\n", name, result);
    R[2] = result;
}

void hle_CdControl(void) { R[2] = (uint32_t)control(1); }
void hle_CdControlB(void) { R[2] = (uint32_t)control(1); }
void hle_CdControlF(void) { R[2] = (uint32_t)control(0); }

void hle_CdRead(void) {
    int32_t count = (int32_t)R[4];
    if (cdlog < 0) cdlog = platform_env_on("SK_CDLOG") ? 1 : 0;
    if (cdlog)
        std::fprintf(stderr, "cdread %llu: %d sectores\n",
                     (unsigned long long)psx_hooks.host_frame_count(), count);
    uint32_t room = 0;
    // One byte is enough to accept the buffer: CdRead gets the real room as its limit.
    uint8_t* dest = guest_span(R[5], 1, &room);
    R[2] = (uint32_t)CdRead(count, dest, room);
}

void hle_CdReadSync(void) {
    R[2] = (uint32_t)CdReadSync((int)R[4], R[5] ? guest_span(R[5], 1) : nullptr);
}
void hle_CdSync(void) { R[2] = (uint32_t)CdSync((int)R[4], R[5] ? guest_span(R[5], 1) : nullptr); }

void hle_CdIntToPos(void) {
    uint8_t* pos = guest_span(R[5], CD_POS_SIZE);
    if (pos) CdIntToPos((int32_t)R[4], pos);
    R[2] = R[5];
}

void hle_CdPosToInt(void) {
    // Three bytes suffice, since CdPosToInt leaves the fourth unread.
    const uint8_t* pos = guest_span(R[4], 3);
    R[2] = pos ? (uint32_t)CdPosToInt(pos) : 0;
}

void hle_CdGetToc(void) {
    uint32_t room = 0;
    uint8_t* table = guest_span(R[4], 1, &room);
    // An unusable address gives a null table; the track count is still returned.
    int32_t n = CdGetToc(table, room);
    psx_trace("CdGetToc -> %d\n", n);
    R[2] = (uint32_t)n;
}

void hle_CdMix(void) {
    if (R[4]) cd_hooks.spu_cd_mix(R[4]);
    R[2] = 1;
}
