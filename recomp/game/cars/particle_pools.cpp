// The particle memory of the car and prop effects, laid out once per race: the smoking shards
// idle, the burst emitters off, the effect meshes and their quads prepared from the game's
// templates and image records, four particle pools emptied with their side records linked;
// and the pools' ring allocator, which recycles the oldest particle when a ring is full.
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t SPRITE_DEPTH_BIAS = 64, BATCHED_DEPTH_BIAS = 48;
constexpr uint32_t SPRITE_GREY = 232, SPARK_GREY = 128, DEBRIS_GREY = 176;
constexpr uint32_t BATCHED_IMAGE = 2, SPARK_IMAGE = 3;
constexpr uint32_t SPRITE_TEMPLATE_IMAGE_0 = 32; // image 0's template in the four
constexpr uint32_t ONE_THIRD_SIZE = 4;
constexpr uint32_t SIZE_BIAS = 28;
constexpr uint32_t PUFF_CAPACITY = 64, QUAD_CAPACITY = 64, SPARK_CAPACITY = 20, DEBRIS_CAPACITY = 48;

constexpr uint32_t SETUP_FRAME = 24, SETUP_SAVED_RA = 20;

// A quad's four corners copied from a 32-byte template, two words a corner.
void copy_corners(uint32_t sk_self, uint32_t quad, uint32_t from) {
    for (uint32_t j = 0; j < 4; j++) word_copy(sk_self, quad + 8 * j, from + 8 * j, 2);
}

void set_grey(uint32_t quad, uint32_t level) {
    for (uint32_t k = 0; k < 3; k++) PUT(FACE_RGB, quad, k, level);
    CHARGE(3);
}

void set_image(uint32_t quad, uint32_t image) {
    PUT(FACE_TPAGE, quad, GET(PICTURE_TPAGE, image_record(image)));
    PUT(FACE_CLUT, quad, GET(PICTURE_CLUT, image_record(image)));
    CHARGE(4);
}

void link_pool(uint32_t sk_self, uint32_t pool, uint32_t base, uint32_t n) {
    call3(sk_self, &psx_fn_8002c0dc, pool, base, n);
}

} // namespace

// Lays out the effect memory for a race.
void F_8002bdb4(void) { ENTRY(8002bdb4);
    uint32_t sp = frame_open(SETUP_FRAME);
    frame_save(sp, SETUP_SAVED_RA, 31);
    byte_fill(sk_self, SMOKE_SHARDS, 0, SHARD_COUNT * SHARD_SIZE);
    for (uint32_t k = 0; k < EMITTER_COUNT; k++) {
        uint32_t e = BURST_EMITTERS + EMITTER_SIZE * k;
        PUT(EMITTER_REPEATS, e, 0xFF);
        byte_fill(sk_self, e + 4, 0, 60);
        PUT(EMITTER_TICKS, e, 0xFFFF);
        PUT(EMITTER_FRAME, e, 0xFF);
        CHARGE(4);
    }
    PUT(MESH_SPARE_A, SPRITE_MESH, 0);
    PUT(MESH_SPARE_B, SPRITE_MESH, 0);
    PUT(MESH_SPARE_A, DEBRIS_MESH, 0);
    PUT(MESH_SPARE_B, DEBRIS_MESH, 0);
    PUT(MESH_FACES, BATCHED_MESH, BATCHED_QUADS.addr);
    PUT(EFFECT_SPARE_BYTE, 0);
    PUT(EFFECT_SPARE_WORD_B, 0);
    PUT(EFFECT_SPARE_WORD_A, 0);
    PUT(EFFECT_SPARE_HALF, 0);
    PUT(MESH_FACES, SPARK_MESH, SPARK_QUADS.addr);
    CHARGE(14);

    copy_corners(sk_self, SPRITE_QUAD, SPRITE_TEMPLATES + SPRITE_TEMPLATE_IMAGE_0);
    PUT(FACE_SIDES, SPRITE_QUAD, 1);
    PUT(FACE_DEPTH_BIAS, SPRITE_QUAD, SPRITE_DEPTH_BIAS);
    set_grey(SPRITE_QUAD, SPRITE_GREY);
    for (uint32_t j = 0; j < BATCHED_QUAD_COUNT; j++) {
        uint32_t q = BATCHED_QUADS + MESH_FACE_SIZE * j;
        copy_corners(sk_self, q, BATCHED_TEMPLATE);
        PUT(FACE_SIDES, q, 1);
        PUT(FACE_DEPTH_BIAS, q, BATCHED_DEPTH_BIAS);
        set_image(q, BATCHED_IMAGE);
        EVENT_CHECK();
    }
    for (uint32_t j = 0; j < SPARK_QUAD_COUNT; j++) {
        uint32_t q = SPARK_QUADS + MESH_FACE_SIZE * j;
        copy_corners(sk_self, q, SPARK_TEMPLATE);
        PUT(FACE_SIDES, q, 1);
        PUT(FACE_DEPTH_BIAS, q, 0);
        set_grey(q, SPARK_GREY);
        set_image(q, SPARK_IMAGE);
        EVENT_CHECK();
    }
    for (uint32_t j = 0; j < DEBRIS_QUAD_COUNT; j++) {
        uint32_t q = DEBRIS_QUADS + MESH_FACE_SIZE * j;
        PUT(FACE_SIDES, q, 1);
        PUT(FACE_DEPTH_BIAS, q, 0);
        set_grey(q, DEBRIS_GREY);
        BACKEDGE(6);
    }
    link_pool(sk_self, PUFF_POOL, PUFF_PARTICLES, PUFF_CAPACITY);
    link_pool(sk_self, QUAD_POOL, QUAD_PARTICLES, QUAD_CAPACITY);
    link_pool(sk_self, SPARK_POOL, SPARK_PARTICLES, SPARK_CAPACITY);
    link_pool(sk_self, DEBRIS_POOL, DEBRIS_PARTICLES, DEBRIS_CAPACITY);
    PUT(SPRITE_SIZE_BIAS, race_option(sk_self, ONE_THIRD_SIZE) != 0 ? SIZE_BIAS : 0);
    frame_restore(sp, SETUP_SAVED_RA, 31);
    frame_close(sp, SETUP_FRAME);
    CHARGE(6);
}

// Empties pool a0 of a2 particles from a1 and links each particle to its side records (by
// the pool: velocities and accelerations, corner offsets, or the debris fragments' buffers
// and rotation records; another header gets none).
void F_8002c0dc(void) { ENTRY(8002c0dc);
    uint32_t pool = R[4], base = R[5], n = R[6];
    uint32_t sp = frame_open(SETUP_FRAME);
    frame_save(sp, SETUP_SAVED_RA, 31);
    for (uint32_t i = 0; i < n; i++) byte_fill(sk_self, base + PARTICLE_SIZE * i, 0, PARTICLE_SIZE);
    PUT(POOL_OLDEST, pool, 0);
    PUT(POOL_NEXT, pool, 0);
    PUT(POOL_BASE, pool, base);
    PUT(POOL_CAPACITY, pool, n & 0xFF);
    CHARGE(6);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t p = base + PARTICLE_SIZE * i;
        if (pool == PUFF_POOL.addr) {
            PUT(PARTICLE_VELOCITY, p, PUFF_VELOCITIES + VECTOR_SIZE * i);
            PUT(PARTICLE_ACCELERATION, p, PUFF_ACCELERATIONS + VECTOR_SIZE * i);
        } else if (pool == QUAD_POOL.addr) {
            PUT(PARTICLE_CORNERS, p, QUAD_CORNER_OFFSETS + CORNER_RECORD_SIZE * i);
        } else if (pool == SPARK_POOL.addr) {
            PUT(PARTICLE_VELOCITY, p, SPARK_VELOCITIES + VECTOR_SIZE * i);
        } else if (pool == DEBRIS_POOL.addr) {
            PUT(PARTICLE_VERTICES, p, DEBRIS_VERTEX_BUFFERS + QUAD_BUFFER_SIZE * i);
            PUT(PARTICLE_NORMALS, p, DEBRIS_NORMAL_BUFFERS + QUAD_BUFFER_SIZE * i);
            PUT(PARTICLE_ROTATION, p, DEBRIS_ROTATIONS + ROTATION_RECORD_SIZE * i);
            PUT(PARTICLE_VELOCITY, p, DEBRIS_VELOCITIES + VECTOR_SIZE * i);
            PUT(PARTICLE_ACCELERATION, p, DEBRIS_ACCELERATIONS + VECTOR_SIZE * i);
        }
        BACKEDGE(10);
    }
    frame_restore(sp, SETUP_SAVED_RA, 31);
    frame_close(sp, SETUP_FRAME);
    CHARGE(4);
}

// The ring allocator of pool a0: v0 = the next slot's particle, as its last occupant left it.
// A full ring moves its oldest end on: the slot the next allocation reuses leaves the live
// window at once.
void F_8002c2b8(void) { ENTRY(8002c2b8);
    const auto pool = guest_view_at<POOL_HEADER_SIZE>(R[4]);
    uint32_t i = GET(POOL_NEXT, pool), capacity = GET(POOL_CAPACITY, pool);
    uint32_t next = (i + 1) & 0xFF;
    if (next == capacity) next = 0;
    PUT(POOL_NEXT, pool, next);
    CHARGE(10);
    if (next == GET(POOL_OLDEST, pool)) {
        uint32_t oldest = (GET(POOL_OLDEST, pool) + 1) & 0xFF;
        PUT(POOL_OLDEST, pool, oldest == capacity ? 0 : oldest);
        CHARGE(6);
    }
    RETURN(GET(POOL_BASE, pool) + PARTICLE_SIZE * i, 3);
}
