#include "platform/platform.h"

#include "platform/keydecode.h"
#include "platform/seams.h"
#include "platform/text.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

void reset_video() {
    video = VideoState{};
    video.cells.fill(Cell{' ', 0x07});
}

void reset_input() { input = InputState{}; }

void enqueue_key(uint8_t scan, uint8_t ascii, uint8_t held, uint16_t paste) {
    enqueue_key(QueuedKey{scan, ascii, held, paste});
}

void enqueue_key(const QueuedKey& key) {
    if (key.scan == 0x52 && (key.ascii == 0 || key.ascii == 0xE0)) input.insert_on = !input.insert_on;
    input.queue.push_back(key);
}

bool queued_key_for(uint32_t code, uint8_t mods, uint16_t paste, QueuedKey& key) {
    uint8_t held = 0;
    if (mods & MOD_SHIFT) held |= SHIFT_LEFT;
    if (mods & MOD_CTRL) held |= SHIFT_CTRL;
    if (mods & MOD_ALT) held |= SHIFT_ALT;
    uint8_t scan = 0, ascii = 0;
    if (!bios_map(code, mods, scan, ascii)) {
        const bool character = code >= 0x80 && code < 0x110000 && !(mods & (MOD_ALT | MOD_CTRL));
        if (!character) return false;
        // A letter the code page lacks is written the way quillmarker-book writes it into
        // a book, as a character typed without a key of its own (no scan code).
        if (const uint8_t letter = book_char_for(static_cast<char32_t>(code)); letter != 0) {
            key = QueuedKey{0, letter, held, paste};
            return true;
        }
        // Anything else is refused where it lands, like any key that means nothing
        // there, rather than lost without a sound; the character goes along to be named.
        key = QueuedKey{SCAN_UNTYPABLE, ASCII_UNTYPABLE, held, paste, static_cast<char32_t>(code)};
        return true;
    }
    key = QueuedKey{scan, ascii, held, paste};
    return true;
}

void enqueue_break() { input.break_pending = true; }

void pump_input() {
    if (backend.poll_input) backend.poll_input();
}

void wait_for_input(int timeout_ms) {
    video.last_present_ms = now_ms();
    if (backend.present) backend.present();
    if (backend.wait_input) backend.wait_input(timeout_ms);
}

void present_now_and_then() {
    const int64_t now = now_ms();
    if (now - video.last_present_ms < PRESENT_INTERVAL_MS) return;
    video.last_present_ms = now;
    if (backend.present) backend.present();
}

static int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static LocalTime system_local_time() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    localtime_r(&ts.tv_sec, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec,
                     static_cast<int>(ts.tv_nsec / 10000000)};
}

void use_headless_backend() {
    backend = Backend{};
    backend.now_ms = steady_ms;
    backend.local_time = system_local_time;
}

int64_t now_ms() { return backend.now_ms ? backend.now_ms() : steady_ms(); }

LocalTime local_time() { return backend.local_time ? backend.local_time() : system_local_time(); }

int ms_to_next_minute() {
    LocalTime t = local_time();
    int into_minute = t.second * 1000 + t.hundredths * 10;
    return 60000 - into_minute;
}

void speaker_on(int frequency) {
    speaker.tones.push_back(frequency);
    speaker.sounding = frequency;
    speaker.toned_since_off = true;
}

void speaker_off() {
    speaker.sounding = 0;
    if (speaker.toned_since_off) {
        speaker.toned_since_off = false;
        ++speaker.bells;
        if (backend.bell) backend.bell();
    }
}

namespace {
constexpr size_t SMALL_PROBE = 4096;
}

bool heap_probe(size_t bytes) {
    ++heap.probes;
    if (heap.fail || (heap.fail_after >= 0 && heap.probes > heap.fail_after)) return false;
    // Where memory is overcommitted, as here, a small block is never refused; asking
    // for one and giving it back cost the load of a large book a fifth of its time.
    if (bytes <= SMALL_PROBE) return true;
    void* p = std::malloc(bytes);
    if (!p) return false;
    std::free(p);
    return true;
}
