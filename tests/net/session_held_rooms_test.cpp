// The rooms a quick matcher holds side by side while it waits for their hosts, against rooms
// the test plays on a real broker: a host that answers in time and confirms only after the
// answer window is still met, a host whose confirmation does not open never is, the log names
// each unanswered room's window (3 s for an offer that repeats, 1.5 s for one seen once), a
// room seen once that did not answer is held again when its offer comes again, and with
// every place taken by rooms seen once, one more such offer changes nothing; and a searcher whose
// broker connection is made again holds its rooms anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"
#include "tests/net/sealed_peer.h"
#include "tests/net/session_support.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {
constexpr uint64_t kFingerprint = 0x0123456789ABCDEFull;

// A room the test plays: its id, its offers (announced live, at these milliseconds of the
// play), and its host, which answers the searcher's handshakes that come from answer_from on
// (never when negative) with its own handshake at once and its key confirmation
// confirm_after later (bad_confirm: one bit of it off, so it does not open); answer_each: every
// handshake that comes then gets the host's handshake and confirmation again, as a host whose
// answer may have been lost on the way gives them.
struct played_room {
    std::string id;
    std::vector<int> offers_at;
    std::atomic<int> answer_from{-1}; // may be set while the play runs
    int confirm_after = 0;
    bool bad_confirm = false, answer_each = false;
    // The play's own.
    sealed_peer keys;
    std::string hello, confirm_sent;
    size_t offers_sent = 0, seen_from = 0;
    bool answered = false, confirmed = false;
    uint64_t answered_at = 0;
    std::string c2h(void) const { return "skdr_p2p_v2/" + id + "/27888/c2h"; }
    std::string h2c(void) const { return "skdr_p2p_v2/" + id + "/27888/h2c"; }
};

std::string offer_of(played_room& r) {
    room_offer o{0, 27888, {}, netplay_unix_time(), {}};
    std::memcpy(o.session_id, r.id.data(), NETPLAY_SESSION_ID_CHARS);
    std::memcpy(o.host_key, r.hello.data() + NETPLAY_HANDSHAKE_HEAD, sizeof o.host_key);
    uint8_t b[NETPLAY_ROOM_OFFER];
    room_offer_encode(&o, b);
    return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// The payloads of n bytes: the searcher's joiner handshakes (NETPLAY_HANDSHAKE_PACKET), or its
// empty messages that take them back (0).
size_t of_size(const std::vector<std::string>& payloads, size_t n) {
    size_t k = 0;
    for (const std::string& p : payloads) k += p.size() == n;
    return k;
}
size_t handshakes_in(const std::vector<std::string>& payloads) { return of_size(payloads, NETPLAY_HANDSHAKE_PACKET); }

// A quick matcher in this process on a port where nobody listens, with the local mosquitto as
// its only broker, and the rooms played on the broker by a stranger of the test's.
class HeldRooms : public ::testing::Test {
protected:
    mosquitto_server broker;
    std::unique_ptr<broker_settings> brokers;
    std::unique_ptr<stun_settings> stun;
    held_port nobody;
    mqtt_stranger x;
    std::vector<std::unique_ptr<played_room>> rooms;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> started_ms{-1}; // the play's start, on the session's clock
    std::thread player;
    std::string log;

    void SetUp() override {
        ASSERT_GT(broker.start(), 0) << broker.why;
        brokers = std::make_unique<broker_settings>(broker.port);
        stun = std::make_unique<stun_settings>();
        ASSERT_GT(nobody.port, 0) << nobody.why;
        netplay_reset_session();
        lobby_handover.active_mqtt_sid[0] = 0;
        lobby_handover.active_race_secret_valid = 0;
        ASSERT_TRUE(x.start((uint16_t)broker.port));
    }
    void TearDown() override {
        stop = true;
        if (player.joinable()) player.join();
        x.finish();
        netplay_close();
        netplay_test_hooks_set_defaults();
    }
    played_room& room(const char* id, std::vector<int> offers_at, int answer_from = -1, int confirm_after = 0) {
        rooms.push_back(std::make_unique<played_room>());
        played_room& r = *rooms.back();
        r.id = id;
        r.offers_at = std::move(offers_at);
        r.answer_from = answer_from;
        r.confirm_after = confirm_after;
        r.hello = r.keys.handshake(NETPLAY_ROLE_HOST, kFingerprint);
        return r;
    }
    // Milliseconds of the play so far (-1 before it starts).
    int64_t at(void) const {
        const int64_t s = started_ms.load();
        return s < 0 ? -1 : (int64_t)netplay_now_ms() - s;
    }
    // The play runs on its own thread from the searcher's first offer (it is subscribed to the
    // matchmaking topics by then), until the test ends.
    void play(void) {
        player = std::thread([this] {
            while (!stop && x.payloads(MQTT_TOPIC_QUICKMATCH).empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            started_ms = (int64_t)netplay_now_ms();
            while (!stop) {
                const int64_t now = at();
                for (auto& p : rooms) {
                    played_room& r = *p;
                    while (r.offers_sent < r.offers_at.size() && now >= r.offers_at[r.offers_sent]) {
                        x.publish(MQTT_TOPIC_MATCHMAKING_ROOM, offer_of(r));
                        r.offers_sent++;
                    }
                    const std::vector<std::string> came = x.payloads(r.c2h());
                    if (r.answer_from < 0 || now < r.answer_from) {
                        r.seen_from = came.size(); // handshakes before its time go unanswered
                    } else if (!r.answered || r.answer_each) {
                        for (size_t i = r.seen_from; i < came.size() && (!r.answered || r.answer_each); i++) {
                            if (came[i].size() != NETPLAY_HANDSHAKE_PACKET || !r.keys.derive(came[i])) continue;
                            x.publish(r.h2c(), r.hello);
                            if (r.confirmed) x.publish(r.h2c(), r.confirm_sent);
                            r.answered = true;
                            r.answered_at = (uint64_t)now;
                        }
                        r.seen_from = came.size();
                    }
                    if (r.answered && !r.confirmed && (uint64_t)now >= r.answered_at + (uint64_t)r.confirm_after) {
                        std::string confirm = r.keys.confirm();
                        if (r.bad_confirm) confirm[confirm.size() / 2] ^= 0x20;
                        x.publish(r.h2c(), confirm);
                        r.confirm_sent = confirm;
                        r.confirmed = true;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // The quick matcher's open, its log kept.
    int search(uint32_t timeout_ms) {
        netplay_options o = session_options(NETPLAY_MODE_JOIN, (uint32_t)nobody.port, "", timeout_ms);
        ::testing::internal::CaptureStderr();
        const int ok = netplay_open(&o, kFingerprint, nullptr, nullptr);
        log = ::testing::internal::GetCapturedStderr();
        return ok;
    }
    std::string unanswered(const played_room& r, int ms) const {
        return "rollback: room " + r.id + " did not answer within " + std::to_string(ms) + " ms; searching on\n";
    }
};

// A host that answers the searcher's handshake at once but confirms only 3.5 s later (a host
// busy with other joiners takes ours in its turn) is met: its room is held past its answer
// window once its host's handshake came.
TEST_F(HeldRooms, AHostThatAnswersAndConfirmsAfterTheWindowIsStillMet) {
    played_room& busy = room("S0000000A001", {0, 1000}, 0, 3500);
    play();
    ASSERT_EQ(search(10000), 1) << netplay_error() << log;
    EXPECT_GE(at(), 3500) << log;
    EXPECT_STREQ(netplay_connected_address(), ("MQTT:" + busy.id).c_str());
    EXPECT_EQ(count_of(log, "did not answer"), 0u) << log;
    EXPECT_EQ(count_of(log, "rollback: connected player=2 mode=RELAY"), 1u) << log;
}

// A host whose handshake is of the offer's key but whose key confirmation does not open is
// never met, however long it is held.
TEST_F(HeldRooms, AHostWhoseConfirmationDoesNotOpenIsNotMet) {
    played_room& forged = room("S0000000A002", {0, 1000}, 0, 200);
    forged.bad_confirm = true;
    play();
    EXPECT_EQ(search(4000), 0) << log;
    EXPECT_TRUE(forged.confirmed);
    EXPECT_STREQ(netplay_error(), "NO ONLINE MATCH FOUND - CREATE A GAME OR TRY AGAIN");
    EXPECT_EQ(count_of(log, "rollback: connected"), 0u) << log;
}

// Rooms that never answer are given up, each after its window: 3,000 ms for a room whose offer
// came again 0.7 s or more after its first (a host announcing itself), 1,500 ms for one seen
// once; the log says which.
TEST_F(HeldRooms, TheLogNamesEachUnansweredRoomsWindow) {
    const played_room& repeated = room("S0000000A003", {0, 1000});
    const played_room& once = room("S0000000A004", {0});
    play();
    EXPECT_EQ(search(5000), 0) << log;
    EXPECT_STREQ(netplay_error(), "NO ONLINE MATCH FOUND - CREATE A GAME OR TRY AGAIN");
    EXPECT_EQ(count_of(log, unanswered(repeated, 3000)), 1u) << log;
    EXPECT_EQ(count_of(log, unanswered(once, 1500)), 1u) << log;
    EXPECT_EQ(count_of(log, "did not answer"), 2u) << log;
}

// A room seen once whose host did not answer in its 1.5 s is held again when its offer comes
// again, and met when its host answers then.
TEST_F(HeldRooms, ARoomThatDidNotAnswerOnceIsMetWhenItAnswersLater) {
    played_room& late = room("S0000000A005", {0, 2500}, 2000, 0);
    play();
    ASSERT_EQ(search(8000), 1) << netplay_error() << log;
    EXPECT_STREQ(netplay_connected_address(), ("MQTT:" + late.id).c_str());
    EXPECT_EQ(count_of(log, unanswered(late, 1500)), 1u) << log;
    // Held twice: the searcher's handshake, taken back, and published again.
    const std::vector<std::string> c2h = x.payloads(late.c2h());
    const auto back = std::find(c2h.begin(), c2h.end(), std::string());
    ASSERT_NE(back, c2h.end());
    EXPECT_GT(handshakes_in(std::vector<std::string>(c2h.begin(), back)), 0u);
    EXPECT_GT(handshakes_in(std::vector<std::string>(back, c2h.end())), 0u);
}

// A searcher whose broker connection ends (another client took its client id) while it holds a
// room, and is made again, holds none of its rooms as though still subscribed: their
// subscriptions went with the connection, so the room is held again, subscribed anew, when its
// offer comes again, and its host, answering the handshakes that come after the loss, is met
// (the room held on, it would answer where nobody reads and be given up after its window).
TEST_F(HeldRooms, ALinkMadeAgainHoldsItsRoomsAnewOnTheirNextOffer) {
    std::vector<int> offers;
    for (int ms = 0; ms <= 8000; ms += 700) offers.push_back(ms);
    played_room& r = room("S0000000A006", offers);
    r.answer_each = true;
    play();
    std::atomic<bool> done{false};
    std::thread taker([&] {
        while (!done && handshakes_in(x.payloads(r.c2h())) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (done) return;
        std::string searcher;
        for (const std::string& id : broker.client_ids())
            if (id != "skdrstranger0001") searcher = id;
        mqtt_stranger take;
        if (!take.start((uint16_t)broker.port, searcher.c_str())) return;
        r.answer_from = (int)at();
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        take.finish();
    });
    const int ok = search(10000);
    done = true;
    taker.join();
    ASSERT_EQ(ok, 1) << netplay_error() << log << " answer_from " << r.answer_from.load() << " c2h "
                     << x.payloads(r.c2h()).size() << " h2c " << x.payloads(r.h2c()).size() << " ids "
                     << broker.client_ids().size() << "\n" << broker.log();
    EXPECT_GE(r.answer_from.load(), 0) << "the searcher's client id was taken";
    EXPECT_STREQ(netplay_connected_address(), ("MQTT:" + r.id).c_str());
    EXPECT_GE(count_of(log, "rollback: the broker connection is made again"), 1u) << log;
}

// Every place taken by rooms seen once: one more room seen once takes none of their places
// (no held room's handshake is taken back before its window, and none goes into the newcomer's
// room).
TEST_F(HeldRooms, WithEveryPlaceHeldByRoomsSeenOnceOneMoreChangesNothing) {
    std::vector<played_room*> held;
    for (uint32_t k = 0; k < NETPLAY_HELD_ROOMS; k++) {
        char id[16];
        std::snprintf(id, sizeof id, "S00000001%03X", k);
        held.push_back(&room(id, {(int)(k / 8) * 40})); // eight offers every 40 ms
    }
    played_room& newcomer = room("S00000002000", {}); // offered once every place is taken
    play();
    std::atomic<int64_t> offered_at{-1};
    std::atomic<size_t> taken_back{0}, in_newcomer{0};
    std::atomic<bool> looked{false};
    std::thread watch([&] {
        auto in_every_room = [&] {
            for (played_room* r : held)
                if (handshakes_in(x.payloads(r->c2h())) == 0) return false;
            return true;
        };
        while (!stop && !in_every_room()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stop) return;
        offered_at = at();
        x.publish(MQTT_TOPIC_MATCHMAKING_ROOM, offer_of(newcomer));
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // many passes of the search
        size_t empties = 0;
        for (played_room* r : held) empties += of_size(x.payloads(r->c2h()), 0);
        taken_back = empties;
        in_newcomer = handshakes_in(x.payloads(newcomer.c2h()));
        looked = true;
    });
    EXPECT_EQ(search(3000), 0) << log;
    watch.join();
    ASSERT_TRUE(looked.load()) << "the searcher's handshake never reached every room" << log;
    // Looked at before the first room's window (1.5 s from its hold) could end.
    EXPECT_LT(offered_at.load() + 300, 1500) << log;
    EXPECT_EQ(taken_back.load(), 0u) << log;
    EXPECT_EQ(in_newcomer.load(), 0u) << log;
}
} // namespace
