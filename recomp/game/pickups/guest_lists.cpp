// The counted lists of the pick-up module: a head word and 16-byte nodes from the guest heap,
// new data at the front, a data pointer added again counted on its node. The lists hold
// pointers to records their users own; freeing a list never frees the data, the free-data
// routine does that as a step of its own. The runtime creates lists by address and walks the
// type list itself, so the layout (guest_list.h) is a memory format.
//
// The console routines used the heap's answers as they came. A list whose head the heap could
// not give is 0 here: every routine takes it as an empty list that stays empty, and a node the
// heap could not give leaves the data unlisted (the add answers 0).
#include "recomp/game/pickups/pickups_shared.h"

namespace {

// The node that holds `data`, or 0.
uint32_t node_of(uint32_t head, uint32_t data) {
    uint32_t node = list_first(head);
    CHARGE(3);
    while (node != 0) {
        CHARGE(3);
        if (GET(LIST_NODE_ITEM, node) == data) return node;
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(2);
    }
    return 0;
}

} // namespace

// Create: v0 = a new empty list head (4 bytes, cleared with the library's fill), or 0 with a
// log line when the heap has no room.
void F_80061b68(void) { ENTRY(80061b68);
    uint32_t head = pickups_alloc(sk_self, LIST_HEAD_SIZE);
    CHARGE(2);
    if (head == 0) {
        psx_log("pickups: no heap for a list; it is left out\n");
        RETURN(0, 2);
    }
    pickups_fill(sk_self, head, 0, LIST_HEAD_SIZE);
    RETURN(head, 2);
}

// Free, a0 = head: every node, then the head; the data stay.
void F_80061ba8(void) { ENTRY(80061ba8);
    uint32_t head = R[4];
    CHARGE(2);
    if (head == 0) return;
    uint32_t node = GET(LIST_HEAD_FIRST, head);
    CHARGE(2);
    while (node != 0) {
        uint32_t next = GET(LIST_NODE_NEXT, node);
        pickups_free(sk_self, node);
        node = next;
        BACKEDGE(3);
    }
    pickups_free(sk_self, head);
    CHARGE(2);
}

// Add, a0 = head, a1 = data: counted once more on its node when it is listed, else a new node
// at the front; v0 = the data's count after the call (0 when no node could be had).
void F_80061c00(void) { ENTRY(80061c00);
    uint32_t head = R[4], data = R[5];
    CHARGE(3);
    if (head == 0) RETURN(0, 2);
    uint32_t node = node_of(head, data);
    if (node != 0) {
        uint32_t count = (GET(LIST_NODE_COUNT, node) + 1) & 0xFFFFu;
        PUT(LIST_NODE_COUNT, node, count);
        RETURN(count, 4);
    }
    node = pickups_alloc(sk_self, LIST_NODE_SIZE);
    CHARGE(2);
    if (node == 0) {
        psx_log("pickups: no heap for a list node; the data 0x%08x is not listed\n", data);
        RETURN(0, 2);
    }
    uint32_t first = GET(LIST_HEAD_FIRST, head);
    PUT(LIST_NODE_ITEM, node, data);
    PUT(LIST_NODE_PREVIOUS, node, 0);
    PUT(LIST_NODE_COUNT, node, 0);
    PUT(LIST_NODE_NEXT, node, first);
    PUT(LIST_HEAD_FIRST, head, node);
    CHARGE(8);
    if (first != 0) PUT(LIST_NODE_PREVIOUS, first, node);
    PUT(LIST_NODE_COUNT, node, GET(LIST_NODE_COUNT, node) + 1);
    RETURN(1, 6);
}

// Remove, a0 = head, a1 = data: counted off once; at a count of 0 its node is unlinked and
// freed. Nothing changes for data that is not listed.
void F_80061cac(void) { ENTRY(80061cac);
    uint32_t head = R[4], data = R[5];
    uint32_t node = node_of(head, data);
    CHARGE(3);
    if (node == 0) return;
    uint32_t count = (GET(LIST_NODE_COUNT, node) - 1) & 0xFFFFu;
    PUT(LIST_NODE_COUNT, node, count);
    CHARGE(4);
    if (count != 0) return;
    uint32_t previous = GET(LIST_NODE_PREVIOUS, node), next = GET(LIST_NODE_NEXT, node);
    CHARGE(4);
    if (next != 0) PUT(LIST_NODE_PREVIOUS, next, previous);
    CHARGE(2);
    if (previous != 0) PUT(LIST_NODE_NEXT, previous, next);
    CHARGE(3);
    if (GET(LIST_HEAD_FIRST, head) == node) PUT(LIST_HEAD_FIRST, head, next);
    pickups_free(sk_self, node);
    CHARGE(2);
}

// Free data, a0 = head: the record of every node's data pointer is freed; the nodes and the
// head stay for the list's free.
void F_800676c0(void) { ENTRY(800676c0);
    uint32_t node = list_first(R[4]);
    CHARGE(3);
    while (node != 0) {
        pickups_free(sk_self, GET(LIST_NODE_ITEM, node));
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(4);
    }
    CHARGE(2);
}
