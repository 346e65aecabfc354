// What a message too large for the MQTT receive buffer costs its reader: a PUBLISH of N MiB,
// then a short one, written by a thread into a loopback TCP connection as fast as it is read;
// the time until the reader, pumping the connection (each pump reading at most
// MQTT_SKIP_BUDGET_US of it), has the second message. With a pace of P ms the reader pumps once
// every P ms, as the search and the lobby read their link once a pass (about every 25 ms);
// the counter "pumps" is the number of reads it took.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "bench/bench_once.h"
#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_state.h"

namespace {
const char* const kTopic = "skdr_p2p_v2/matchmaking_room";

std::string publish(const std::string& payload) {
    uint8_t head[256];
    const size_t n = mqtt_encode_publish_head(head, sizeof head, kTopic, payload.size(), 0);
    return std::string(reinterpret_cast<char*>(head), n) + payload;
}

bool connected_pair(platform_socket* reader, platform_socket* writer) {
    platform_socket l = platform_socket_tcp();
    platform_endpoint at{{127, 0, 0, 1}, 0};
    bool ok = l != PLATFORM_SOCKET_INVALID && platform_socket_bind(l, &at) == 0 && platform_socket_listen(l, 1) == 0 &&
              platform_socket_local_endpoint(l, &at) == 0;
    *writer = ok ? platform_socket_tcp() : PLATFORM_SOCKET_INVALID;
    ok = ok && *writer != PLATFORM_SOCKET_INVALID && platform_socket_connect(*writer, &at) == 0;
    long r;
    *reader = ok ? platform_socket_accept(l, nullptr, &r) : PLATFORM_SOCKET_INVALID;
    platform_socket_close(l);
    return *reader != PLATFORM_SOCKET_INVALID && platform_socket_set_nonblocking(*reader) == 0;
}

void BM_SkipLongMessage(benchmark::State& state) {
    const size_t bytes = (size_t)bench_size<int64_t>(state.range(0), 1) << 20;
    const uint32_t pace_ms = (uint32_t)state.range(1);
    const std::string stream = publish(std::string(bytes, 'L')) + publish(std::string(57, 'm'));
    int64_t pumps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        netplay_reset_session();
        std::snprintf(net.subscribe_topic, sizeof net.subscribe_topic, "%s", kTopic);
        net_counts.mqtt_oversized = 1; // its line once, not every run
        platform_socket reader, writer;
        if (!connected_pair(&reader, &writer)) {
            state.SkipWithError("no connection");
            break;
        }
        std::thread w([&] {
            for (size_t done = 0; done < stream.size();) {
                const long n = platform_socket_send(writer, stream.data() + done, stream.size() - done);
                if (n > 0) done += (size_t)n;
            }
        });
        state.ResumeTiming();
        mqtt_connection& c = net.link.conn;
        mqtt_connection_start(c, reader);
        while (net.road.relay_queue_len == 0) {
            if (!mqtt_connection_read(c)) break;
            pumps++;
            if (pace_ms) std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms));
            else platform_socket_ready(reader, 0, 1);
        }
        state.PauseTiming();
        w.join();
        platform_socket_close(reader);
        platform_socket_close(writer);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
    state.counters["pumps"] = benchmark::Counter((double)pumps, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SkipLongMessage)
    ->Args({16, 0})
    ->Args({200, 0})
    ->Args({16, 25})
    ->Args({200, 25})
    ->ArgNames({"MiB", "pace_ms"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
