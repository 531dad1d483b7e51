// Terminal bytes to keys: a pure decoder (bytes + time -> events) and the map
// from a decoded key to the PC keyboard's (scan, ASCII) pair.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Key codes above the Unicode range for keys that have no character.
enum TermKeyCode : uint32_t {
    TK_F1 = 0x110000, TK_F2, TK_F3, TK_F4, TK_F5, TK_F6, TK_F7, TK_F8, TK_F9, TK_F10, TK_F11, TK_F12,
    TK_UP, TK_DOWN, TK_LEFT, TK_RIGHT, TK_HOME, TK_END, TK_PGUP, TK_PGDN, TK_INS, TK_DEL,
    TK_KP_0, TK_KP_1, TK_KP_2, TK_KP_3, TK_KP_4, TK_KP_5, TK_KP_6, TK_KP_7, TK_KP_8, TK_KP_9,
    TK_KP_DOT, TK_KP_ENTER, TK_KP_PLUS, TK_KP_MINUS, TK_KP_MUL, TK_KP_DIV,
    TK_KP_BEGIN,  // keypad 5 without Num Lock
};

// Modifier bits of a decoded key.
constexpr uint8_t MOD_SHIFT = 1;
constexpr uint8_t MOD_ALT = 2;
constexpr uint8_t MOD_CTRL = 4;

enum class TermEventType : uint8_t {
    KEY,          // code + mods
    BREAK,        // Ctrl-C: the program's Ctrl-Break
    KITTY_FLAGS,  // reply to the kitty keyboard-protocol query (value = flags)
    DEVICE_ATTRS, // reply to the primary device-attributes query
    LOCKS,        // lock state learnt from a kitty key report (value: 1 caps, 2 num)
};

struct TermEvent {
    TermEventType type = TermEventType::KEY;
    // For KEY: a Unicode code point, or a control code (Enter 13, Tab 9, Esc 27,
    // Backspace 8, Ctrl+letter 1..26), or a TermKeyCode.
    uint32_t code = 0;
    uint8_t mods = 0;
    uint32_t value = 0;
    uint16_t paste = 0;  // for KEY: the number of the bracketed paste it came in, 0 when typed
    bool operator==(const TermEvent&) const = default;
};

struct KeyDecoder {
    std::string pending;        // bytes of an unfinished sequence
    int64_t pending_since = 0;  // when the first pending byte arrived
    bool in_paste = false;      // inside a bracketed paste
    uint16_t pastes = 0;        // bracketed pastes begun so far (never 0 once one has)
};

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
constexpr int ESC_TIMEOUT_MS = 25;

// Decodes the bytes (appended to what is pending) into events; unfinished sequences stay pending.
void decode_bytes(KeyDecoder& decoder, std::string_view bytes, int64_t now_ms, std::vector<TermEvent>& out);
// Resolves a pending lone ESC (or stale partial sequence) once ESC_TIMEOUT_MS has passed.
void decode_timeout(KeyDecoder& decoder, int64_t now_ms, std::vector<TermEvent>& out);
// Milliseconds until decode_timeout has work to do; -1 when nothing is pending.
int decoder_wait_ms(const KeyDecoder& decoder, int64_t now_ms);

// The PC enhanced keyboard's (scan, ASCII) for a decoded key; false for keys it cannot produce.
bool bios_map(uint32_t code, uint8_t mods, uint8_t& scan, uint8_t& ascii);

// The scan code of the US-layout key that types the ASCII character (0 when none does).
uint8_t us_scan_code(uint32_t ch);
