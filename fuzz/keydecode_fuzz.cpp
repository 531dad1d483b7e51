// Build: make fuzz (CMake with -DQM_FUZZ=ON and clang; the target is fuzz_targets).
//
// Random terminal input through the key decoder: the first bytes choose how
// the rest is cut into reads and how much time passes between them. Whatever
// arrives, the decoder must not crash, must keep its pending bytes bounded,
// must decode the same with every cut when no time passes, and must have
// nothing left once the timeout has run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/keydecode.h"

namespace {

constexpr size_t PENDING_LIMIT = 65;

void require(bool ok) {
    if (!ok) std::abort();
}

void check_events(const std::vector<TermEvent>& events) {
    for (const TermEvent& e : events) {
        if (e.type != TermEventType::KEY) continue;
        require(e.code <= 0x10FFFF || (e.code >= TK_F1 && e.code <= TK_KP_BEGIN));
        uint8_t scan = 0, ascii = 0;
        bios_map(e.code, e.mods, scan, ascii);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t cut_seed = data[0];
    const uint8_t time_seed = data[1];
    std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    // All at one moment: one read and many reads must agree.
    KeyDecoder whole;
    std::vector<TermEvent> expected;
    decode_bytes(whole, bytes, 0, expected);
    require(whole.pending.size() <= PENDING_LIMIT);

    KeyDecoder split;
    std::vector<TermEvent> events;
    unsigned cut = cut_seed | 1u;
    for (size_t pos = 0; pos < bytes.size();) {
        size_t n = 1 + cut % 11;
        cut = cut * 1103515245u + 12345u;
        decode_bytes(split, bytes.substr(pos, n), 0, events);
        require(split.pending.size() <= PENDING_LIMIT);
        pos += n;
    }
    require(events == expected);
    decode_timeout(split, ESC_TIMEOUT_MS, events);
    require(split.pending.empty() && decoder_wait_ms(split, ESC_TIMEOUT_MS) == -1);
    check_events(events);

    // Reads spread over time, with the timeout asked for in between.
    KeyDecoder timed;
    std::vector<TermEvent> timed_events;
    int64_t now = 0;
    unsigned step = time_seed | 1u;
    for (size_t pos = 0; pos < bytes.size();) {
        size_t n = 1 + step % 7;
        now += static_cast<int64_t>((step >> 8) % 40);
        step = step * 1103515245u + 12345u;
        int wait = decoder_wait_ms(timed, now);
        require(wait >= -1 && wait <= ESC_TIMEOUT_MS);
        if (wait == 0) decode_timeout(timed, now, timed_events);
        decode_bytes(timed, bytes.substr(pos, n), now, timed_events);
        require(timed.pending.size() <= PENDING_LIMIT);
        pos += n;
    }
    decode_timeout(timed, now + ESC_TIMEOUT_MS, timed_events);
    require(timed.pending.empty() && decoder_wait_ms(timed, now + ESC_TIMEOUT_MS) == -1);
    check_events(timed_events);
    return 0;
}
