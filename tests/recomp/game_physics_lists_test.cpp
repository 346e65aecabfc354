// The world lists over their pool of 512 nodes: the pool set-up, insert, remove and clear
// through sequences checked against a model of the pool (list order, counts, the nodes taken
// and the free chain's order), and the limits: an absent item, a full pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/recomp/game_physics_support.h"

namespace {

using namespace physics_test;

constexpr uint32_t HEAD_A = 0x80110000u, HEAD_B = 0x80110004u, HEAD_C = 0x80110008u;

// The pool as the Part describes it: the free chain as a stack of node addresses (front first)
// and each list's nodes front first.
struct model_node {
    uint32_t node, item, count;
};
struct pool_model {
    std::vector<uint32_t> free;
    std::map<uint32_t, std::vector<model_node>> lists;
    pool_model() {
        for (uint32_t i = 0; i < 512; i++) free.push_back(POOL + 16 * i);
    }
    uint32_t insert(uint32_t head, uint32_t item) {
        auto& l = lists[head];
        for (auto& n : l)
            if (n.item == item) return ++n.count;
        if (free.empty()) return 0;
        l.insert(l.begin(), {free.front(), item, 1});
        free.erase(free.begin());
        return 1;
    }
    void remove(uint32_t head, uint32_t item) {
        auto& l = lists[head];
        for (size_t i = 0; i < l.size(); i++)
            if (l[i].item == item) {
                if (--l[i].count == 0) {
                    free.insert(free.begin(), l[i].node);
                    l.erase(l.begin() + (long)i);
                }
                return;
            }
    }
    void clear(uint32_t head) {
        for (const auto& n : lists[head]) free.insert(free.begin(), n.node);
        lists[head].clear();
    }
};

std::vector<uint32_t> chain(uint32_t head) {
    std::vector<uint32_t> nodes;
    for (uint32_t n = LW(head); n != 0 && nodes.size() <= 512; n = LW(n + 8)) nodes.push_back(n);
    return nodes;
}

class WorldLists : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        for (uint32_t h : {HEAD_A, HEAD_B, HEAD_C}) SW(h, 0);
        call(LIST_SETUP);
    }
    // The guest pool against the model: every list's nodes, items and counts, the free chain.
    void expect_like(const pool_model& m) {
        for (uint32_t head : {HEAD_A, HEAD_B, HEAD_C}) {
            std::vector<uint32_t> nodes;
            std::vector<listed> items;
            auto it = m.lists.find(head);
            if (it != m.lists.end())
                for (const auto& n : it->second) {
                    nodes.push_back(n.node);
                    items.push_back({n.item, n.count});
                }
            EXPECT_EQ(chain(head), nodes) << "nodes of the list at 0x" << std::hex << head;
            EXPECT_EQ(list_at(head), items) << "items of the list at 0x" << std::hex << head;
        }
        EXPECT_EQ(chain(FREE_HEAD), m.free) << "the free chain";
        EXPECT_EQ(free_nodes(), m.free.size());
    }
};

TEST_F(WorldLists, SetUpChainsEveryNodeInAddressOrderAndTouchesNothingElse) {
    for (uint32_t i = 0; i < 512; i++) {
        SW(POOL + 16 * i, 0xA0000000u + i);
        SW(POOL + 16 * i + 12, 0xBEEF0000u + i);
    }
    SW(HEAD_A, 0x12345678u);
    call(LIST_SETUP);
    EXPECT_EQ(LW(FREE_HEAD), POOL);
    for (uint32_t i = 0; i < 512; i++) {
        uint32_t node = POOL + 16 * i;
        ASSERT_EQ(LW(node + 4), i == 0 ? 0 : node - 16) << "node " << i;
        ASSERT_EQ(LW(node + 8), i == 511 ? 0 : node + 16) << "node " << i;
        ASSERT_EQ(LW(node), 0xA0000000u + i) << "items are left";
        ASSERT_EQ(LW(node + 12), 0xBEEF0000u + i) << "counts are left";
    }
    EXPECT_EQ(LW(HEAD_A), 0x12345678u) << "no head is cleared";
}

// Sequences of inserts, removes and clears: lists newest first, an item once with its count,
// nodes taken in pool order and the last freed taken first. Cell index 0 is an item like any.
TEST_F(WorldLists, SequencesFollowThePoolModel) {
    enum op_kind { INSERT, REMOVE, CLEAR };
    struct op {
        op_kind kind;
        uint32_t head, item;
    };
    const std::vector<std::vector<op>> sequences = {
        // one item twice, then twice out: count 2, 1, gone; its node back in front
        {{INSERT, HEAD_A, 0x80200000u}, {INSERT, HEAD_A, 0x80200000u}, {REMOVE, HEAD_A, 0x80200000u},
         {REMOVE, HEAD_A, 0x80200000u}},
        // X then Y: Y first; the middle of three removed; the first removed
        {{INSERT, HEAD_A, 1}, {INSERT, HEAD_A, 2}, {INSERT, HEAD_A, 3}, {REMOVE, HEAD_A, 2}, {REMOVE, HEAD_A, 3},
         {INSERT, HEAD_A, 4}},
        // the last node removed; absent items and an empty list change nothing
        {{INSERT, HEAD_A, 1}, {INSERT, HEAD_A, 2}, {REMOVE, HEAD_A, 1}, {REMOVE, HEAD_A, 9}, {REMOVE, HEAD_B, 2}},
        // cell index 0 and body addresses side by side on two lists; clears
        {{INSERT, HEAD_A, 0}, {INSERT, HEAD_B, 0}, {INSERT, HEAD_A, 0x80200090u}, {INSERT, HEAD_A, 0},
         {INSERT, HEAD_B, 7}, {CLEAR, HEAD_A, 0}, {INSERT, HEAD_C, 5}, {REMOVE, HEAD_B, 0}, {CLEAR, HEAD_B, 0},
         {INSERT, HEAD_A, 6}},
        // a clear of an empty list, a remove down to nothing among others
        {{CLEAR, HEAD_C, 0}, {INSERT, HEAD_C, 3}, {INSERT, HEAD_C, 4}, {INSERT, HEAD_C, 3}, {REMOVE, HEAD_C, 3},
         {REMOVE, HEAD_C, 4}, {REMOVE, HEAD_C, 3}, {INSERT, HEAD_C, 8}},
    };
    for (size_t s = 0; s < sequences.size(); s++) {
        SCOPED_TRACE("sequence " + std::to_string(s));
        SetUp();
        pool_model m;
        for (size_t i = 0; i < sequences[s].size(); i++) {
            SCOPED_TRACE("step " + std::to_string(i));
            const op& o = sequences[s][i];
            if (o.kind == INSERT) {
                uint32_t want = m.insert(o.head, o.item);
                EXPECT_EQ(call(LIST_INSERT, o.head, o.item), want) << "v0 is the new count";
            } else if (o.kind == REMOVE) {
                m.remove(o.head, o.item);
                call(LIST_REMOVE, o.head, o.item);
            } else {
                m.clear(o.head);
                call(LIST_CLEAR, o.head);
                EXPECT_EQ(LW(o.head), 0u);
            }
            expect_like(m);
        }
    }
}

TEST_F(WorldLists, RemovingWhatIsNotListedChangesNoByte) {
    call(LIST_INSERT, HEAD_A, 5);
    call(LIST_INSERT, HEAD_A, 6);
    std::vector<uint8_t> pool = guest_read(POOL, 8192);
    uint32_t head = LW(HEAD_A), free = LW(FREE_HEAD);
    call(LIST_REMOVE, HEAD_A, 7);
    call(LIST_REMOVE, HEAD_B, 5);
    EXPECT_EQ(guest_read(POOL, 8192), pool);
    EXPECT_EQ(LW(HEAD_A), head);
    EXPECT_EQ(LW(HEAD_B), 0u);
    EXPECT_EQ(LW(FREE_HEAD), free);
}

TEST_F(WorldLists, ClearEmptiesTheHeadWordWithTheMemoryFillAndLeavesItsNeighbours) {
    SW(HEAD_A - 4, 0x11111111u);
    for (uint32_t i = 1; i <= 3; i++) call(LIST_INSERT, HEAD_A, i);
    uint32_t last = chain(HEAD_A).back();
    call(LIST_CLEAR, HEAD_A);
    EXPECT_EQ(LW(HEAD_A), 0u);
    EXPECT_EQ(LW(HEAD_A - 4), 0x11111111u);
    EXPECT_EQ(LW(FREE_HEAD), last) << "the list's last node heads the free chain";
    EXPECT_EQ(LHU(last + 12), 1u) << "counts stay as they were";
    EXPECT_EQ(free_nodes(), 512u);
}

// 512 memberships use every node. Another insert takes no node (the console took one at
// address 0) and leaves the list, the log saying so at the first refusal and then at every
// power of two; a freed node can be taken again.
TEST_F(WorldLists, AFullPoolRefusesAnInsertAndSaysSo) {
    for (uint32_t i = 0; i < 512; i++) ASSERT_EQ(call(LIST_INSERT, HEAD_A, 0x80300000u + i), 1u);
    EXPECT_EQ(LW(FREE_HEAD), 0u);
    std::vector<uint8_t> low = guest_read(0x80000000u, 32);
    std::vector<listed> before = list_at(HEAD_A);
    ::testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(call(LIST_INSERT, HEAD_B, 0x80400000u + i), 0u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LW(HEAD_B), 0u);
    EXPECT_EQ(list_at(HEAD_A), before);
    EXPECT_EQ(guest_read(0x80000000u, 32), low) << "nothing written at address 0";
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
    EXPECT_NE(log.find("collision: no free world list node, item 0x80400000 left out of list 0x80110004 (1 refused)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(4 refused)"), std::string::npos) << log;
    // An item already on a list still counts up.
    EXPECT_EQ(call(LIST_INSERT, HEAD_A, 0x80300005u), 2u);
    call(LIST_REMOVE, HEAD_A, 0x80300007u);
    EXPECT_EQ(call(LIST_INSERT, HEAD_B, 0x80400000u), 1u);
    EXPECT_EQ(LW(HEAD_B), POOL + 16 * 7) << "the node freed by the remove";
}

} // namespace
