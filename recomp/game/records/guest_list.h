// The counted guest lists of the pick-up module: a 4-byte head that holds its first node and
// 16-byte nodes from the guest heap, in the layout of the collision world's lists (the node
// fields are world_list.h's). The runtime creates lists by guest address and walks the type
// list itself, so the layout is a memory format shared with native code.
#pragma once
#include "recomp/game/records/world_list.h"
#include "runtime/guest/fields.h"

// list_head (4 bytes).
constexpr field<uint32_t> LIST_HEAD_FIRST{0}; // the first list_node, 0 when the list is empty
constexpr uint32_t LIST_HEAD_SIZE = 4;

// list_node (16 bytes): LIST_NODE_ITEM the data pointer, LIST_NODE_PREVIOUS and
// LIST_NODE_NEXT the links (0 at either end), LIST_NODE_COUNT how many more times the data
// pointer was added than removed (1 or more while the node exists); bytes +14 and +15 are
// not written.
static_assert(LIST_NODE_ITEM.off == 0 && LIST_NODE_PREVIOUS.off == 4 && LIST_NODE_NEXT.off == 8 &&
                  LIST_NODE_COUNT.off == 12 && LIST_NODE_SIZE == 16,
              "the list node's layout is a memory format");
