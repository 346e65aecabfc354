// The kernel's card file functions over the card images: open and create, read and write
// through a file's block chain, seek, close, the name search with wildcards, erase and
// format.
#include <cstring>

#include "runtime/core/byte_order.h"
#include "runtime/core/mcd.h"
#include "runtime/guest/guest.h"

namespace {

const uint8_t* dir_name(uint32_t port, uint32_t k) { return mcd_frame(port, k) + MCD_DIR_NAME; }

bool is_free(const uint8_t* f) { return (f[MCD_DIR_STATE] & 0xF0) == MCD_STATE_FREE; }


// The directory frame's name equals name over at most 20 characters.
bool same_name(const uint8_t* frame_name, const char* name) {
    for (uint32_t i = 0; i < MCD_NAME_MAX; i++) {
        if (frame_name[i] != (uint8_t)name[i]) return false;
        if (!name[i]) return true;
    }
    return true;
}

// The first directory frame that starts a file of that name, or 0.
uint32_t find_file(uint32_t port, const char* name) {
    for (uint32_t k = MCD_DIR_FIRST; k < MCD_DIR_END; k++)
        if (mcd_frame(port, k)[MCD_DIR_STATE] == MCD_STATE_FIRST &&
            same_name(dir_name(port, k), name))
            return k;
    return 0;
}

// Marks the blocks of the file deleted (0x51 becomes 0xA1, 0x52 0xA2, 0x53 0xA3); sizes,
// names and links stay. A broken chain is deleted as far as it can be walked.
void delete_chain(uint32_t port, uint32_t first) {
    uint32_t blocks[MCD_BLOCKS - 1];
    bool broken;
    uint32_t n = mcd_chain(port, first, blocks, &broken);
    for (uint32_t i = 0; i < n; i++) {
        uint8_t* f = mcd_frame(port, blocks[i]);
        f[MCD_DIR_STATE] = (uint8_t)((f[MCD_DIR_STATE] & 0x0F) | MCD_STATE_FREE);
        mcd_seal(f);
    }
}

mcd_fd_t* descriptor(uint32_t fd) {
    if (fd < MCD_FD_FIRST || fd >= MCD_FD_FIRST + MCD_FDS) return nullptr;
    mcd_fd_t* d = &mcd_state.fds[fd - MCD_FD_FIRST];
    return d->used ? d : nullptr;
}

// Pattern match: '*' takes the rest of the name, '?' any one character (not the end), any
// other character itself; name and pattern end together. The name is at most 20 bytes.
bool matches(const char* pat, const uint8_t* name) {
    uint32_t i = 0;
    for (;; pat++, i++) {
        uint8_t c = i < MCD_NAME_MAX ? name[i] : 0;
        if (*pat == '*') return true;
        if (!*pat) return c == 0;
        if (!c) return false;
        if (*pat != '?' && (uint8_t)*pat != c) return false;
    }
}

// The directory frames a create may use, one bit per frame: the free ones, and the blocks of
// the file being replaced (old, an already walked chain of n blocks). A damaged card can list
// a free block in the old chain, so the frames are a set, never a sum: each counts once.
uint32_t room_for(uint32_t port, const uint32_t* old, uint32_t n) {
    uint32_t set = 0;
    for (uint32_t k = MCD_DIR_FIRST; k < MCD_DIR_END; k++)
        if (is_free(mcd_frame(port, k))) set |= 1u << k;
    for (uint32_t i = 0; i < n; i++) set |= 1u << old[i];
    return set;
}

uint32_t frames_in(uint32_t set) {
    uint32_t n = 0;
    for (uint32_t k = MCD_DIR_FIRST; k < MCD_DIR_END; k++) n += (set >> k) & 1u;
    return n;
}

// Creates the file in b free blocks and returns its first directory frame, or 0 (nothing
// changed) when fewer than b are free.
uint32_t create(uint32_t port, const char* name, uint32_t b) {
    uint32_t frames[MCD_BLOCKS - 1], n = 0;
    for (uint32_t k = MCD_DIR_FIRST; k < MCD_DIR_END && n < b; k++)
        if (is_free(mcd_frame(port, k))) frames[n++] = k;
    if (n < b) return 0;
    for (uint32_t i = 0; i < b; i++) {
        uint8_t* f = mcd_frame(port, frames[i]);
        std::memset(f, 0, MCD_FRAME_SIZE);
        bool last = i + 1 == b;
        if (i == 0) {
            f[MCD_DIR_STATE] = MCD_STATE_FIRST;
            sk_put_le32(f + MCD_DIR_SIZE, b * MCD_BLOCK_SIZE);
            for (uint32_t c = 0; c < MCD_NAME_MAX && name[c]; c++)
                f[MCD_DIR_NAME + c] = (uint8_t)name[c];
        } else {
            f[MCD_DIR_STATE] = last ? MCD_STATE_LAST : MCD_STATE_MIDDLE;
        }
        sk_put_le16(f + MCD_DIR_NEXT, last ? MCD_NO_NEXT : (uint16_t)(frames[i + 1] - 1));
        mcd_seal(f);
        std::memset(mcd_state.card[port] + frames[i] * MCD_BLOCK_SIZE, 0, MCD_BLOCK_SIZE);
    }
    return frames[0];
}

} // namespace

bool mcd_device(const char* name, uint32_t* port, const char** rest) {
    if (!name || name[0] != 'b' || name[1] != 'u' || (name[2] != '0' && name[2] != '1') ||
        !name[3] || name[4] != ':')
        return false;
    *port = (uint32_t)(name[2] - '0');
    *rest = name + 5;
    return mcd_present(*port) != 0;
}

int32_t mcd_isfd(uint32_t n) { return descriptor(n) ? 1 : 0; }

int32_t mcd_open(const char* name, uint32_t mode) {
    uint32_t port;
    const char* file;
    if (!mcd_device(name, &port, &file) || !*file) return -1;
    uint32_t frame = find_file(port, file);
    if (mode & MCD_MODE_CREATE) {
        uint32_t b = mode >> MCD_MODE_BLOCKS_SHIFT;
        if (b == 0) b = 1;
        // Replacing a file may reuse its blocks. With too few blocks the create is refused
        // before anything changes, and the old file stays (the console routine deleted it
        // first and kept the deletion in memory; a refused save loses no save here).
        uint32_t blocks[MCD_BLOCKS - 1], old = 0;
        bool broken;
        if (frame) old = mcd_chain(port, frame, blocks, &broken);
        if (b > frames_in(room_for(port, blocks, old))) return -1;
        if (frame) delete_chain(port, frame);
        frame = create(port, file, b);
        if (!frame) return -1; // cannot happen after the count above; never writes blindly
        mcd_changed(port);
    } else if (!frame) {
        return -1;
    }
    for (uint32_t i = 0; i < MCD_FDS; i++) {
        mcd_fd_t* d = &mcd_state.fds[i];
        if (d->used) continue;
        *d = mcd_fd_t{1, port, frame, 0, sk_le32(mcd_frame(port, frame) + MCD_DIR_SIZE)};
        return (int32_t)(i + MCD_FD_FIRST);
    }
    return -1;
}

int32_t mcd_rw(uint32_t fd, uint32_t buf, int32_t len, int write) {
    mcd_fd_t* d = descriptor(fd);
    if (!d) return -1;
    if (len <= 0) return 0;
    uint32_t blocks[MCD_BLOCKS - 1];
    bool broken;
    uint32_t n = mcd_chain(d->port, d->frame, blocks, &broken);
    uint8_t* image = mcd_state.card[d->port];
    int32_t moved = 0;
    for (; moved < len; moved++) {
        if (d->pos >= d->size) break;
        uint32_t b = d->pos / MCD_BLOCK_SIZE;
        if (b >= n) break; // the end of the chain
        uint8_t* p = image + blocks[b] * MCD_BLOCK_SIZE + d->pos % MCD_BLOCK_SIZE;
        if (write)
            *p = (uint8_t)LBU(buf + (uint32_t)moved);
        else
            SB(buf + (uint32_t)moved, *p);
        d->pos++;
    }
    if (write && moved > 0) mcd_changed(d->port);
    return moved;
}

int32_t mcd_lseek(uint32_t fd, int32_t offset, int32_t origin) {
    mcd_fd_t* d = descriptor(fd);
    if (!d) return -1;
    int64_t from = origin == 0 ? 0 : origin == 1 ? (int64_t)d->pos : (int64_t)d->size;
    int64_t to = from + offset;
    if (to < 0) to = 0;
    if (to > INT32_MAX) to = INT32_MAX; // keeps the result apart from the error value
    d->pos = (uint32_t)to;
    return (int32_t)to;
}

int32_t mcd_close(uint32_t fd) {
    mcd_fd_t* d = descriptor(fd);
    if (!d) return -1;
    d->used = 0;
    return (int32_t)fd;
}

uint32_t mcd_firstfile(const char* pattern, uint32_t record) {
    uint32_t port;
    const char* pat;
    if (!mcd_device(pattern, &port, &pat)) return 0;
    mcd_state.find_port = port;
    std::memset(mcd_state.find_pat, 0, sizeof mcd_state.find_pat);
    std::strncpy(mcd_state.find_pat, *pat ? pat : "*", MCD_PATTERN_MAX);
    mcd_state.find_idx = MCD_DIR_FIRST;
    return mcd_nextfile(record);
}

uint32_t mcd_nextfile(uint32_t record) {
    uint32_t port = mcd_state.find_port;
    if (mcd_state.find_idx >= MCD_DIR_END || !mcd_present(port)) return 0;
    for (uint32_t k = mcd_state.find_idx; k < MCD_DIR_END; k++) {
        const uint8_t* f = mcd_frame(port, k);
        if (f[MCD_DIR_STATE] != MCD_STATE_FIRST || !matches(mcd_state.find_pat, f + MCD_DIR_NAME))
            continue;
        for (uint32_t i = 0; i < MCD_NAME_MAX; i++)
            SB(record + MCD_DIRENT_NAME + i, f[MCD_DIR_NAME + i]);
        SW(record + MCD_DIRENT_ATTR, 0);
        SW(record + MCD_DIRENT_SIZE, sk_le32(f + MCD_DIR_SIZE));
        SW(record + MCD_DIRENT_LINK, 0);
        SW(record + MCD_DIRENT_FRAME, k);
        SW(record + MCD_DIRENT_FRAME + 4, 0);
        mcd_state.find_idx = k + 1;
        return record;
    }
    mcd_state.find_idx = MCD_DIR_END;
    return 0;
}

int32_t mcd_erase(const char* name) {
    uint32_t port;
    const char* file;
    if (!mcd_device(name, &port, &file)) return 0;
    uint32_t frame = find_file(port, file);
    if (!frame) return 0;
    delete_chain(port, frame);
    mcd_changed(port);
    return 1;
}

int32_t mcd_format(const char* name) {
    uint32_t port;
    const char* rest;
    if (!mcd_device(name, &port, &rest)) return 0;
    mcd_format_image(mcd_state.card[port]);
    mcd_changed(port);
    return 1;
}
