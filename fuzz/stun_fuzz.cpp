// libFuzzer target of the STUN answer reader: any bytes as a datagram from a STUN server,
// read against the transaction id of the request (taken from the input's bytes 8..19 half
// of the time, so the attribute walk is reached). A taken endpoint is one of the attributes'.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/net/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t id[STUN_TRANSACTION_ID] = {0x5A};
    if (size >= 20 && (data[0] & 0x80)) std::memcpy(id, data + 8, sizeof id);
    platform_endpoint e;
    if (stun_binding_answer(data, size, id, &e) && size < STUN_HEADER + 12) __builtin_trap();
    uint8_t request[STUN_HEADER];
    stun_binding_request(id, request);
    if (stun_binding_answer(request, sizeof request, id, &e)) __builtin_trap(); // a request is no answer
    return 0;
}
