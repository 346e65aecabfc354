// A world list: a head word holding its first node, and 16-byte nodes from the collision
// world's pool of 512. An item (a body address or a track cell index) stands once on a list
// with the number of times it was inserted.
#pragma once
#include "runtime/guest/fields.h"

constexpr field<uint32_t> LIST_NODE_ITEM{0};
constexpr field<uint32_t> LIST_NODE_PREVIOUS{4}; // 0 for the first node
constexpr field<uint32_t> LIST_NODE_NEXT{8};     // 0 for the last; the next free node while free
constexpr field<uint16_t> LIST_NODE_COUNT{12};
constexpr uint32_t LIST_NODE_SIZE = 16;
constexpr uint32_t LIST_NODES = 512;
