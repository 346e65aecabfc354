// The game's music as CD audio: the music state from the table of contents, the song's play
// from its sector range with the CD's position reports, stop, pause and resume, the music
// volume through the CD audio mix, stereo or mono output, and the song texts the menus ask
// for. On this system the CD library's entries and the song routines are the PC side's.
#include "recomp/game/audio/audio_shared.h"

namespace {

constexpr uint32_t UNITY = 128;           // a CD mix volume of 1.0
constexpr uint32_t CD_PLAY = 3, CD_STOP = 8, CD_PAUSE = 9, CD_SET_MODE = 14;
constexpr uint32_t CD_MODE_AUDIO_REPORTS = 5; // CD audio with position reports
constexpr uint32_t CD_DONE = 1;
constexpr uint32_t WAIT_BLANKS = 3;
constexpr uint32_t REPORT_POSITION = 1;   // the completion callback's kind of a position report
constexpr uint32_t REPORT_MINUTE = 3, REPORT_SECOND = 4;
constexpr uint32_t REPORT_INVALID = 0x80;
constexpr uint32_t REPORT_SECOND_OFFSET = 2;
constexpr uint32_t RESTART_BACK_SECTORS = 300; // a reported sector this far before the start restarts the song
constexpr uint32_t REPORT_HANDLER = 0x80014754u;
constexpr uint32_t SCALE_127 = 520192;    // 127 x 4096
constexpr uint32_t SCALE_255 = 1044480;   // 255 x 4096
constexpr uint32_t BYTE_TABLE_LAST = 11;
// The report handler asked the CD library to play again until it agreed. On this system the
// command always succeeds; a CD layer that keeps refusing is given a few tries.
constexpr uint32_t PLAY_RETRIES = 4;

constexpr uint32_t POSITION_FRAME = 24, POSITION_BYTES = 16;

bool music_available(void) { return GET(CD_MUSIC_AVAILABLE) != 0; }

// A CD command with the position of a sector as its parameter; v0 = the command's result.
uint32_t command_at_sector(uint32_t sk_self, uint32_t command, uint32_t sector) {
    uint32_t sp = frame_open(POSITION_FRAME);
    R[4] = sector;
    R[5] = sp + POSITION_BYTES;
    CHARGE(4);
    CALL(800a5cfc);
    R[4] = command;
    R[5] = sp + POSITION_BYTES;
    R[6] = 0;
    CHARGE(5);
    CALL(800a5b0c);
    frame_close(sp, POSITION_FRAME);
    CHARGE(1);
    return R[2];
}

void apply_mix(uint32_t sk_self) {
    R[4] = CD_MIX_RECORD;
    CHARGE(3);
    CALL(800a5c58);
}

void clear_ready_callback(uint32_t sk_self) {
    R[4] = 0;
    CHARGE(3);
    CALL(800a5840);
}

void set_mix(uint32_t volume) {
    PUT(CD_MIX_RECORD, 0, volume);
    PUT(CD_MIX_RECORD, 1, 0);
    PUT(CD_MIX_RECORD, 2, volume);
    PUT(CD_MIX_RECORD, 3, 0);
    CHARGE(4);
}

uint32_t restart(uint32_t sk_self) {
    CHARGE(2);
    CALL(80014958);
    return R[2];
}

void pause_toggle(uint32_t sk_self) {
    CHARGE(2);
    CALL(80019f7c);
}

} // namespace

// The music init at game start: volume 128 and a unity mix applied, no ready callback, stereo,
// the table of contents read; v0 = 1 (music available) when it lists at least two tracks.
void F_800146d0(void) { ENTRY(800146d0);
    PUT(CD_MUSIC_VOLUME, UNITY);
    set_mix(UNITY);
    apply_mix(sk_self);
    clear_ready_callback(sk_self);
    PUT(CD_STEREO, 1);
    R[4] = CD_TOC_BUFFER;
    CHARGE(5);
    CALL(800a6128);
    uint32_t count = R[2];
    PUT(CD_TRACK_COUNT, count);
    uint32_t available = (count & 0xFFFE) != 0 ? 1 : 0;
    PUT(CD_MUSIC_AVAILABLE, available);
    RETURN(available, 6);
}

// The CD library's completion callback: a0 the kind (low byte), a1 the CD's result bytes. A
// position report moves the current sector; past the song's end, or well before its start, the
// song starts over. Any other report plays the song again.
void F_80014754(void) { ENTRY(80014754);
    uint32_t kind = R[4] & 0xFF, result = R[5];
    CHARGE(3);
    if (kind != REPORT_POSITION) {
        for (uint32_t tries = 1;; tries++) {
            if (low_byte_set(restart(sk_self))) break;
            if (tries == PLAY_RETRIES) {
                psx_log("cdmusic: the track does not play again after %u tries\n", PLAY_RETRIES);
                break;
            }
            BACKEDGE(3);
        }
        CHARGE(2);
        return;
    }
    uint32_t second = LBU(result + REPORT_SECOND);
    CHARGE(3);
    if ((second & REPORT_INVALID) == 0) {
        uint32_t sp = frame_open(POSITION_FRAME);
        SB(sp + POSITION_BYTES, LBU(result + REPORT_MINUTE));
        SB(sp + POSITION_BYTES + 1, second + REPORT_SECOND_OFFSET);
        SB(sp + POSITION_BYTES + 2, 0);
        R[4] = sp + POSITION_BYTES;
        CHARGE(6);
        CALL(800a5e00);
        PUT(CD_CURRENT_SECTOR, R[2]);
        frame_close(sp, POSITION_FRAME);
        CHARGE(2);
    }
    uint32_t current = GET(CD_CURRENT_SECTOR), start = GET(CD_SONG_START);
    CHARGE(6);
    // The console routine compared with start - 300 unsigned, which wraps for the songs that
    // start within 300 sectors of the disc's beginning (songs 0..3): every report of theirs
    // started them over. Those songs restart only past their end.
    bool before_start = start >= RESTART_BACK_SECTORS && current < start - RESTART_BACK_SECTORS;
    if (GET(CD_SONG_END) < current || before_start) restart(sk_self);
    CHARGE(2);
}

// The play-song routine: the PC side's song start.
void F_80014804(void) { ENTRY(80014804); hle_SongPlay(); }

// Audio service slot +12: v0 = the current song number.
void F_800148d4(void) { ENTRY(800148d4); RETURN(GET(CD_CURRENT_SONG), 3); }

// Plays the sectors a0 to a1 with position reports and the report handler as the completion
// callback; v0 = 1 when the play command succeeded (always 1 without music).
void F_800148e0(void) { ENTRY(800148e0);
    uint32_t start = R[4], end = R[5];
    CHARGE(4);
    if (!music_available()) RETURN(1, 2);
    PUT(CD_SONG_END, end);
    PUT(CD_SONG_START, start);
    uint32_t sp = frame_open(POSITION_FRAME);
    SB(sp + POSITION_BYTES, CD_MODE_AUDIO_REPORTS);
    R[4] = CD_SET_MODE;
    R[5] = sp + POSITION_BYTES;
    R[6] = 0;
    CHARGE(8);
    CALL(800a5b0c);
    frame_close(sp, POSITION_FRAME);
    clear_ready_callback(sk_self);
    R[4] = WAIT_BLANKS;
    CHARGE(3);
    CALL(800a38cc);
    R[4] = REPORT_HANDLER;
    CHARGE(3);
    CALL(800a5888);
    RETURN(low_byte_set(restart(sk_self)) ? 1u : 0u, 4);
}

// Plays the song from its start sector; v0 = 1 when the CD took the command (the current
// sector then returns to the start), else 0; 1 without music.
void F_80014958(void) { ENTRY(80014958);
    CHARGE(3);
    if (!music_available()) RETURN(1, 2);
    uint32_t start = GET(CD_SONG_START);
    CHARGE(2);
    if (command_at_sector(sk_self, CD_PLAY, start) != CD_DONE) RETURN(0, 3);
    PUT(CD_CURRENT_SECTOR, start);
    RETURN(1, 3);
}

// Audio service slot +16: the music stopped at the current sector, which returns to the song's
// start; v0 = 1.
void F_800149b8(void) { ENTRY(800149b8);
    CHARGE(3);
    if (music_available()) {
        command_at_sector(sk_self, CD_STOP, GET(CD_CURRENT_SECTOR));
        PUT(CD_CURRENT_SECTOR, GET(CD_SONG_START));
        CHARGE(4);
    }
    RETURN(1, 2);
}

// Audio service slot +20: the effect voices' pause toggle, then the music paused; v0 = 1.
void F_80014a0c(void) { ENTRY(80014a0c);
    pause_toggle(sk_self);
    CHARGE(3);
    if (music_available()) command_at_sector(sk_self, CD_PAUSE, GET(CD_CURRENT_SECTOR));
    RETURN(1, 2);
}

// The pause menu's music pause: the music alone; v0 = 1.
void F_80014a58(void) { ENTRY(80014a58);
    CHARGE(3);
    if (music_available()) command_at_sector(sk_self, CD_PAUSE, GET(CD_CURRENT_SECTOR));
    RETURN(1, 2);
}

// Audio service slot +24: the effect voices' pause toggle, then the music played on from the
// current sector; v0 = 1.
void F_80014a94(void) { ENTRY(80014a94);
    pause_toggle(sk_self);
    CHARGE(3);
    if (music_available()) command_at_sector(sk_self, CD_PLAY, GET(CD_CURRENT_SECTOR));
    RETURN(1, 2);
}

// System service slot +192: the music volume on a 0..255 scale (the 128 of the init reads 0).
void F_80014ae0(void) { ENTRY(80014ae0);
    uint32_t c = GET(CD_MUSIC_VOLUME) * 4096u;
    uint32_t q = (uint32_t)((int32_t)c / (int32_t)SCALE_127);
    uint32_t r = c - q * SCALE_127;
    uint32_t ratio = q * 4096u + (uint32_t)((int32_t)(r * 4096u) / (int32_t)SCALE_127);
    RETURN((ratio * SCALE_255) >> 24, 14);
}

// System service slot +196: a0's low byte (0..255) becomes the music volume (0..127) and the
// mix; the mix is applied unless the front-end sample sounds, which takes the volume itself.
void F_80014b6c(void) { ENTRY(80014b6c);
    uint32_t e = R[4] & 0xFF;
    uint32_t level = e * 4096u / BYTE_VOLUME_MAX;
    uint32_t v = (level * 127u) >> 12;
    PUT(CD_MUSIC_VOLUME, v);
    set_mix(v & 0xFF);
    CHARGE(10);
    CALL(8001aa1c);
    CHARGE(2);
    if (!low_byte_set(R[2])) apply_mix(sk_self);
    CHARGE(2);
}

// System service slot +220: v0 = the stereo flag.
void F_80014c34(void) { ENTRY(80014c34); RETURN(GET(CD_STEREO), 3); }

// System service slot +224: a0's low byte becomes the stereo flag, and the sound output stereo
// when it is not 0, mono otherwise.
void F_80014c40(void) { ENTRY(80014c40);
    uint32_t flag = R[4] & 0xFF;
    PUT(CD_STEREO, flag);
    CHARGE(4);
    if (flag != 0) CALL(800a6118);
    else CALL(800a6108);
    CHARGE(2);
}

// The artist text of song a0 (low byte): the PC side's answer.
void F_80034f34(void) { ENTRY(80034f34); hle_SongArtist(); }

// The title text of song a0 (low byte): the PC side's answer.
void F_80034f6c(void) { ENTRY(80034f6c); hle_SongTitle(); }

// v0 = byte a0 (low byte, up to 11) of the executable's 12-entry table, else 0.
void F_80034fa4(void) { ENTRY(80034fa4);
    uint32_t n = R[4] & 0xFF;
    CHARGE(3);
    if (n > BYTE_TABLE_LAST) RETURN(0, 2);
    RETURN(GET(SONG_BYTE_TABLE, n), 3);
}
