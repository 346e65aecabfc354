// The three mesh renderers (lit showcase objects, pre-coloured scenery, flat-coloured cars)
// and the scenery depth bias. Each turns the quads of a mesh into 52-byte shaded, textured
// packets written in place into the frame's packet buffer and sorted into the current view's
// range of the build buffer's ordering table by their depth.
#include "recomp/game/world/world_shared.h"
#include "runtime/guest/gte.h"

namespace {

enum mesh_variant { MESH_LIT, MESH_PRECOLOURED, MESH_FLAT };

constexpr uint32_t COMMAND_OPAQUE = 0x3C000000u;
constexpr uint32_t COMMAND_SEMI = 0x3E000000u;
// The pre-coloured renderer runs outside the car depth scope for biases above this many
// entries (the distant layers that need no precise depth).
constexpr int32_t PRECOLOURED_SCOPE_BIAS = 841;

// Packet offsets.
constexpr uint32_t P_COLOUR0 = 4, P_XY0 = 8, P_UV0 = 12, P_CLUT = 14;
constexpr uint32_t P_COLOUR1 = 16, P_XY1 = 20, P_UV1 = 24, P_TPAGE = 26;
constexpr uint32_t P_COLOUR3 = 28, P_XY3 = 32, P_UV3 = 36;
constexpr uint32_t P_COLOUR2 = 40, P_XY2 = 44, P_UV2 = 48;

using face_view = guest_view<MESH_FACE_SIZE>;
using packet_view = guest_store_view<MESH_PACKET_SIZE>;
constexpr uint32_t corner(uint32_t k) { return FACE_CORNERS + FACE_CORNER_STRIDE * k; }
constexpr uint32_t extra(uint32_t k) { return FACE_CORNER_EXTRA + 8 * k; }

// The three vertex registers from the face's first three eight-byte entries from `first` (its
// corners or its extras).
VIEW_HELPER void load_three(face_view face, uint32_t first) {
    GTE_LOAD(GTE_VXY0, face, first);
    GTE_LOAD(GTE_VZ0, face, first + 4);
    GTE_LOAD(GTE_VXY1, face, first + 8);
    GTE_LOAD(GTE_VZ1, face, first + 12);
    GTE_LOAD(GTE_VXY2, face, first + 16);
    GTE_LOAD(GTE_VZ2, face, first + 20);
}

struct mesh_call {
    mesh_variant variant;
    uint32_t mesh;
    uint32_t bias_bytes;   // the caller's bias in bytes (lit and pre-coloured)
    uint32_t fixed_offset; // flat: the offset that replaces every face's own
    bool fixed;            // flat: the fixed-depth switch
    uint32_t command;      // the packet command word
    int scope;             // the car depth scope while running
};

// The face's own bias in bytes.
inline uint32_t face_bias(const mesh_call& c, uint32_t flags) {
    switch (c.variant) {
    case MESH_LIT: return c.bias_bytes + (flags >> 16) * 16;
    case MESH_PRECOLOURED: return c.bias_bytes + (uint32_t)(int32_t)(int16_t)(flags >> 16) * 16;
    case MESH_FLAT: break;
    }
    return (flags >> 16) * 4;
}

// Writes the colour words of a face the lit renderer has not shaded yet.
VIEW_HELPER void write_plain_colours(const mesh_call& c, face_view face, packet_view p) {
    if (c.variant == MESH_PRECOLOURED) {
        view_sw(p, P_COLOUR0, (view_lw(face, extra(0)) & 0x00FFFFFFu) | c.command);
        view_sw(p, P_COLOUR1, view_lw(face, extra(1)));
        view_sw(p, P_COLOUR2, view_lw(face, extra(2)));
        view_sw(p, P_COLOUR3, view_lw(face, extra(3)));
        CHARGE(8);
    } else {
        uint32_t colour = (GET(FACE_COLOUR, face) & 0x00FFFFFFu) | c.command;
        view_sw(p, P_COLOUR0, colour);
        view_sw(p, P_COLOUR1, colour);
        view_sw(p, P_COLOUR3, colour);
        view_sw(p, P_COLOUR2, colour);
        CHARGE(6);
    }
}

// A screen register's word into the packet: while no tags are kept the coprocessor store is the
// plain store of the register's word, made through the packet's view; else the coprocessor
// store records the word's precise vertex (and the view is not used again in its stretch).
VIEW_HELPER void store_screen(packet_view p, uint32_t off, uint32_t reg) {
    if (sk_gte_screen_plain(reg, true)) view_sw(p, off, gte_regs.r[reg]);
    else GTE_STORE(reg, p + off);
}

// Shades the four corners from their normals and the face colour.
inline void write_lit_colours(face_view face, uint32_t p) {
    load_three(face, extra(0));
    GTE_LOAD(GTE_RGBC, face, FACE_COLOUR.off);
    GTE(GTE_NCCT);
    SW(p + P_COLOUR0, (GTE_GET(GTE_RGB0) & 0x00FFFFFFu) | COMMAND_OPAQUE);
    GTE_STORE(GTE_RGB1, p + P_COLOUR1);
    GTE_STORE(GTE_RGB2, p + P_COLOUR2);
    GTE_LOAD(GTE_VXY0, face, extra(3));
    GTE_LOAD(GTE_VZ0, face, extra(3) + 4);
    GTE(GTE_NCCS);
    GTE_STORE(GTE_RGB2, p + P_COLOUR3);
    CHARGE(20);
}

// The renderers' shared body; v0 = the packets written.
void draw_mesh(const mesh_call& c) {
    int kept_scope = gte_car_depth_scope;
    gte_car_depth_scope = c.scope;
    uint32_t n = GET(MESH_FACE_COUNT, c.mesh);
    uint32_t written = 0;
    CHARGE(6);
    if (n != 0) {
        uint32_t base4 = GET(FRAME_VIEW_BASE) * 4;
        uint32_t limit4 = GET(FRAME_VIEW_DEPTH_LIMIT) * 4;
        uint32_t p = GET(FRAME_PACKET_POINTER);
        uint32_t left = GET(FRAME_PACKET_BYTES_LEFT);
        PUT(MESH_VIEW_BASE_BYTES, base4);
        PUT(MESH_DEPTH_LIMIT_BYTES, limit4);
        CHARGE(12);
        // The budget is tested once per mesh: 76 bytes a face reserved against 52 used.
        if ((int32_t)(left - n * MESH_FACE_SIZE) >= 0) {
            uint32_t table = GET(ORDERING_TABLE_WORDS, GET(FRAME_BUILD_INDEX));
            uint32_t far_half = SRA((uint32_t)GET(FRAME_FAR_DISTANCE), 1);
            uint32_t face_at = GET(MESH_FACES, c.mesh);
            CHARGE(8);
            for (uint32_t i = 0; i < n; i++, face_at += MESH_FACE_SIZE) {
                const face_view face = guest_view_at<MESH_FACE_SIZE>(face_at);
                load_three(face, corner(0));
                GTE(GTE_RTPT);
                // The packet's texture and colour words, in the written order, through a
                // store view taken after the transform (no call, event or coprocessor store
                // until the screen words).
                const packet_view packet = guest_store_view_at<MESH_PACKET_SIZE>(p);
                WITH_VIEWS((face, packet), {
                    view_sh(packet, P_UV0, view_lhu(face, corner(0) + FACE_CORNER_UV));
                    view_sh(packet, P_UV1, view_lhu(face, corner(1) + FACE_CORNER_UV));
                    view_sh(packet, P_UV2, view_lhu(face, corner(2) + FACE_CORNER_UV));
                    view_sh(packet, P_UV3, view_lhu(face, corner(3) + FACE_CORNER_UV));
                    view_sh(packet, P_CLUT, GET(FACE_CLUT, face));
                    view_sh(packet, P_TPAGE, GET(FACE_TPAGE, face));
                    if (c.variant != MESH_LIT) write_plain_colours(c, face, packet);
                    store_screen(packet, P_XY0, GTE_SXY0);
                    store_screen(packet, P_XY1, GTE_SXY1);
                    store_screen(packet, P_XY2, GTE_SXY2);
                });
                uint32_t sum = GTE_GET(GTE_SZ1) + GTE_GET(GTE_SZ2) + GTE_GET(GTE_SZ3);
                uint32_t flags = GET(FACE_FLAGS, face);
                GTE(GTE_NCLIP);
                CHARGE(36);
                if ((flags & FACE_TWO_SIDED) == 0 && (int32_t)GTE_GET(GTE_MAC0) > 0) {
                    BACKEDGE(4);
                    continue;
                }
                GTE_LOAD(GTE_VXY0, face, corner(3));
                GTE_LOAD(GTE_VZ0, face, corner(3) + 4);
                GTE(GTE_RTPS);
                GTE_STORE(GTE_SXY2, p + P_XY3);
                // After the single-point transform SZ2 holds corner 2's depth again: the sum
                // is z0 + z1 + 2 z2, as the game sorts its quads.
                sum += GTE_GET(GTE_SZ2);
                CHARGE(8);
                if (sum == 0 || (int32_t)(far_half - (sum >> 3)) < 0) {
                    BACKEDGE(4);
                    continue;
                }
                uint32_t offset = c.fixed ? c.fixed_offset : ((sum >> 3) & ~3u) + face_bias(c, flags);
                if ((int32_t)offset >= (int32_t)limit4) offset = limit4;
                // The console routine clamped only from above: a negative bias linked the
                // packet below entry 0 of the table, into whatever lies before it. The offset
                // stops at the view's base entry instead.
                if ((int32_t)offset < 0) offset = 0;
                uint32_t entry = table + base4 + offset;
                CHARGE(10);
                if (c.variant == MESH_LIT) write_lit_colours(face, p);
                uint32_t link = LW(entry);
                SW(p, link);
                SB(p + 3, MESH_PACKET_WORDS);
                SW(entry, (link & 0xFF000000u) | (p & 0x00FFFFFFu));
                written += 1;
                p += MESH_PACKET_SIZE;
                left -= MESH_PACKET_SIZE;
                BACKEDGE(10);
            }
        }
        PUT(FRAME_PACKET_POINTER, p);
        PUT(FRAME_PACKET_BYTES_LEFT, left);
        CHARGE(4);
    }
    gte_car_depth_scope = kept_scope;
    R[2] = written;
    CHARGE(10);
}

} // namespace

// Lit renderer (showcase objects): a0 = mesh, a1 = bias in entries; corners shaded from their
// normals and the face colour; v0 = the packets written.
void F_80010000(void) { ENTRY(80010000);
    mesh_call c = {MESH_LIT, R[4], R[5] << 2, 0, false, COMMAND_OPAQUE, 1};
    R[5] = c.bias_bytes;
    CHARGE(4);
    draw_mesh(c);
}

// Pre-coloured renderer (scenery): a0 = mesh, a1 = bias in entries (signed), a2 = the
// semi-transparency switch; corners take the face's colours; v0 = the packets written.
void F_80010344(void) { ENTRY(80010344);
    uint32_t command = R[6] != 0 ? COMMAND_SEMI : COMMAND_OPAQUE;
    int scope = (int32_t)R[5] <= PRECOLOURED_SCOPE_BIAS ? 1 : 0;
    mesh_call c = {MESH_PRECOLOURED, R[4], R[5] << 2, 0, false, command, scope};
    PUT(MESH_COMMAND_WORD, command);
    R[5] = c.bias_bytes;
    CHARGE(8);
    draw_mesh(c);
}

// Flat renderer (car parts and effects): a0 = mesh, a1 = fixed-depth switch, a2 = fixed depth,
// a3 = the semi-transparency switch; every corner takes the face colour; v0 = the packets
// written.
void F_80010678(void) { ENTRY(80010678);
    uint32_t command = R[7] != 0 ? COMMAND_SEMI : COMMAND_OPAQUE;
    mesh_call c = {MESH_FLAT, R[4], 0, R[6] << 4, R[5] != 0, command, 1};
    PUT(MESH_FIXED_DEPTH_SWITCH, R[5]);
    PUT(MESH_COMMAND_WORD, command);
    CHARGE(8);
    draw_mesh(c);
}

// Scenery depth bias from the object flags a0: 80 for bit 1, else 64 for bit 3, else 176;
// a0 returns as flags & 8.
void F_800109d0(void) { ENTRY(800109d0);
    uint32_t flags = R[4];
    R[4] = flags & 8;
    CHARGE(4);
    if (flags & 2) RETURN(80, 2);
    if (flags & 8) RETURN(64, 2);
    RETURN(176, 2);
}
