// The world lists: doubly linked lists of counted items (bodies or track cells) whose 16-byte
// nodes all come from the collision world's pool of 512. New items go to the front; a freed
// node goes to the front of the free chain, so the last freed is the next taken.
#include "recomp/game/physics/physics_shared.h"

namespace {

// Inserts refused because the pool was used up, since the last pool set-up: the log says so
// at the first and then at every power of two, so a race that runs out does not flood it.
uint32_t refused_inserts;

// Puts a node at the front of the free chain.
void free_node(uint32_t node) {
    uint32_t old = GET(WORLD_LIST_FREE);
    PUT(LIST_NODE_PREVIOUS, node, 0);
    PUT(LIST_NODE_NEXT, node, old);
    CHARGE(5);
    if (old != 0) PUT(LIST_NODE_PREVIOUS, old, node);
    PUT(WORLD_LIST_FREE, node);
    CHARGE(2);
}

// The first node of the list at `head` that holds `item`, or 0.
uint32_t find_node(uint32_t head, uint32_t item) {
    uint32_t node = LW(head);
    CHARGE(2);
    while (node != 0 && GET(LIST_NODE_ITEM, node) != item) {
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(6);
    }
    CHARGE(2);
    return node;
}

} // namespace

// Pool set-up: the 512 nodes chained in address order into the free chain (node 0 first);
// items, counts and the list heads are left alone.
void F_8005c7a8(void) { ENTRY(8005c7a8);
    PUT(WORLD_LIST_FREE, WORLD_LIST_POOL);
    refused_inserts = 0;
    CHARGE(3);
    for (uint32_t i = 0; i < LIST_NODES; i++) {
        uint32_t node = WORLD_LIST_POOL + LIST_NODE_SIZE * i;
        PUT(LIST_NODE_PREVIOUS, node, i == 0 ? 0 : node - LIST_NODE_SIZE);
        PUT(LIST_NODE_NEXT, node, i + 1 == LIST_NODES ? 0 : node + LIST_NODE_SIZE);
        BACKEDGE(8);
    }
    CHARGE(2);
}

// Empties the list whose head word is at a0: every node, first to last, to the front of the
// free chain (items and counts as they were), then the head word cleared with the memory fill.
void F_8005c810(void) { ENTRY(8005c810);
    uint32_t head = R[4];
    uint32_t node = LW(head);
    CHARGE(3);
    while (node != 0) {
        uint32_t next = GET(LIST_NODE_NEXT, node);
        free_node(node);
        node = next;
        BACKEDGE(4);
    }
    R[4] = head;
    R[5] = 0;
    R[6] = 4;
    CHARGE(5);
    CALL(800a435c);
    CHARGE(2);
}

// Inserts the item a1 into the list whose head word is at a0: an item already there counts
// once more; a new one takes the first free node at the front of the list with count 1.
// v0 = the item's new count. With no free node left the console took a node at address 0;
// here the item stays out of the list (v0 = 0) and the log says so.
void F_8005c864(void) { ENTRY(8005c864);
    uint32_t head = R[4], item = R[5];
    uint32_t node = find_node(head, item);
    uint32_t count;
    if (node == 0) {
        node = GET(WORLD_LIST_FREE);
        CHARGE(2);
        if (node == 0) {
            refused_inserts++;
            if ((refused_inserts & (refused_inserts - 1)) == 0)
                psx_log("collision: no free world list node, item 0x%08x left out of list 0x%08x (%u refused)\n",
                        item, head, refused_inserts);
            RETURN(0, 2);
        }
        uint32_t next_free = GET(LIST_NODE_NEXT, node);
        PUT(WORLD_LIST_FREE, next_free);
        CHARGE(4);
        if (next_free != 0) PUT(LIST_NODE_PREVIOUS, next_free, 0);
        uint32_t old = LW(head);
        PUT(LIST_NODE_ITEM, node, item);
        PUT(LIST_NODE_PREVIOUS, node, 0);
        PUT(LIST_NODE_COUNT, node, 0);
        PUT(LIST_NODE_NEXT, node, old);
        SW(head, node);
        CHARGE(9);
        if (old != 0) PUT(LIST_NODE_PREVIOUS, old, node);
    }
    count = (GET(LIST_NODE_COUNT, node) + 1) & 0xFFFFu;
    PUT(LIST_NODE_COUNT, node, count);
    RETURN(count, 6);
}

// Removes one count of the item a1 from the list whose head word is at a0; at count 0 the
// node is unlinked and goes to the front of the free chain. An absent item changes nothing.
void F_8005c8f0(void) { ENTRY(8005c8f0);
    uint32_t head = R[4], item = R[5];
    uint32_t node = find_node(head, item);
    if (node == 0) {
        CHARGE(2);
        return;
    }
    uint32_t count = (GET(LIST_NODE_COUNT, node) - 1) & 0xFFFFu;
    PUT(LIST_NODE_COUNT, node, count);
    CHARGE(5);
    if (count != 0) {
        CHARGE(2);
        return;
    }
    uint32_t previous = GET(LIST_NODE_PREVIOUS, node), next = GET(LIST_NODE_NEXT, node);
    CHARGE(4);
    if (next != 0) PUT(LIST_NODE_PREVIOUS, next, previous);
    CHARGE(2);
    if (previous != 0) PUT(LIST_NODE_NEXT, previous, next);
    CHARGE(3);
    if (LW(head) == node) SW(head, next);
    free_node(node);
    CHARGE(2);
}
