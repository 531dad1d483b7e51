#include <algorithm>

#include "ui/ui.h"

namespace {

constexpr int TICK_MS = 55;

// How long a pass that found no key may sleep: until the clock's next minute, or until
// the note about a refused character is to go.
int idle_wait_ms() {
    const int to_minute = ms_to_next_minute() + 5;
    if (prompts.character_note_until < 0) return to_minute;
    const int64_t to_note = std::max<int64_t>(0, prompts.character_note_until - now_ms());
    return static_cast<int>(std::min<int64_t>(to_minute, to_note));
}

bool take_break(KeyEvent& key) {
    if (!input.break_pending) return false;
    input.break_pending = false;
    key = KEY_BREAK;
    return true;
}

void take_front(KeyEvent& key) {
    QueuedKey q = input.queue.front();
    input.queue.pop_front();
    input.last_held = q.held;
    input.last_paste = q.paste;
    input.last_character = q.character;
    input.found_nothing = false;
    key = KeyEvent{q.scan, q.ascii};
    // A held key piles up repeats; dropping them stops the movement the moment
    // the key is released. Keys with a character come in bursts when typed or
    // pasted, so those are never dropped, nor is anything of a paste.
    pump_input();
    if (!input.queue.empty() && key.ascii == 0 && q.paste == 0) {
        const QueuedKey& next = input.queue.front();
        if (next.scan == key.scan && next.ascii == key.ascii) flush_keyboard();
    }
}

}  // namespace

bool key_matches(const KeyEvent& want, bool any_case_letter, const KeyEvent& k) {
    if (want.scan != k.scan) return false;
    if (any_case_letter) return k.ascii == want.ascii || k.ascii == want.ascii + 32;
    return k.ascii == want.ascii;
}

bool key_waiting() {
    pump_input();
    return input.break_pending || !input.queue.empty();
}

bool poll_key(KeyEvent& key) {
    if (take_break(key)) return true;
    if (!key_waiting()) {
        // The first empty look returns at once so the caller's idle work runs;
        // the next one sleeps until there is input or something to show.
        if (!input.found_nothing) {
            input.found_nothing = true;
            return false;
        }
        // Whatever arrived during the sleep waits for the next pass, so that a
        // caller that reads the shift state before polling sees the new key's.
        wait_for_input(idle_wait_ms());
        return false;
    }
    take_front(key);
    return true;
}

KeyEvent read_key() {
    KeyEvent key;
    for (;;) {
        if (take_break(key)) return key;
        if (key_waiting()) {
            if (take_break(key)) return key;
            take_front(key);
            return key;
        }
        wait_for_input(-1);
    }
}

void translate_keypad(KeyEvent& key) {
    if (!input.num_lock) return;
    struct Pad {
        uint8_t scan;
        char digit;
    };
    static constexpr Pad PAD[] = {{0x47, '7'}, {0x48, '8'}, {0x49, '9'}, {0x4B, '4'},
                                  {0x4D, '6'}, {0x4F, '1'}, {0x50, '2'}, {0x51, '3'}};
    for (const Pad& p : PAD)
        if (key.scan == p.scan && key.ascii == static_cast<uint8_t>(p.digit)) {
            key.ascii = 0;
            return;
        }
}

bool shift_state(int which) {
    pump_input();
    uint8_t held = input.queue.empty() ? input.last_held : input.queue.front().held;
    uint8_t flags = held;
    if (input.num_lock) flags |= SHIFT_NUM_LOCK;
    if (input.caps_lock) flags |= SHIFT_CAPS_LOCK;
    if (input.insert_on) flags |= SHIFT_INSERT;
    switch (which) {
        case 0: return (flags & (SHIFT_LEFT | SHIFT_RIGHT)) != 0;
        case 1: return (flags & SHIFT_RIGHT) != 0;
        case 2: return (flags & SHIFT_LEFT) != 0;
        case 3: return (flags & SHIFT_CTRL) != 0;
        case 4: return (flags & SHIFT_ALT) != 0;
        case 5: return (flags & SHIFT_SCROLL_LOCK) != 0;
        case 6: return (flags & SHIFT_NUM_LOCK) != 0;
        case 7: return (flags & SHIFT_CAPS_LOCK) != 0;
        case 8: return (flags & SHIFT_INSERT) != 0;
        default: return false;
    }
}

uint8_t wait_key(int consume) {
    if (consume) {
        KeyEvent key;
        for (;;) {
            if (poll_key(key)) return key.ascii;
            run_idle_work();
        }
    }
    for (;;) {
        if (key_waiting()) return 0;
        run_idle_work();
        if (key_waiting()) return 0;
        wait_for_input(idle_wait_ms());
    }
}

void flush_keyboard() {
    pump_input();
    input.break_pending = false;
    input.queue.clear();
}

void reject_key(const KeyEvent& key) {
    // A character the code page cannot hold is named, since the tone alone does not say
    // what was wrong; like a paste, it is text the user meant, so only it is dropped.
    const bool unavailable = key == KeyEvent{SCAN_UNTYPABLE, ASCII_UNTYPABLE} && input.last_character != 0;
    if (unavailable) show_character_note(input.last_character);
    // A paste is text the user chose, not type-ahead: the refused character is
    // dropped and the rest of the paste is still typed, with one tone at most.
    const uint16_t paste = input.last_paste;
    if (paste != 0) {
        if (input.toned_paste == paste) return;
        input.toned_paste = paste;
    } else if (!unavailable) {
        flush_keyboard();
    }
    if (key == KEY_INS)
        speaker_off();
    else
        sound_refusal();
}

void sound_refusal() {
    const bool sound_on = !ui_hooks.sound_on || ui_hooks.sound_on();
    if (sound_on) {
        speaker_on(1047);
        delay_ticks(2);
        speaker_on(523);
        delay_ticks(1);
    }
    speaker_off();
}

bool delay_ticks(int count) {
    if (count <= 0) return false;
    int64_t tick = now_ms() / TICK_MS;
    int changes = 0;
    for (;;) {
        if (key_waiting()) return true;
        int64_t now = now_ms();
        int64_t t = now / TICK_MS;
        if (t != tick) {
            changes += static_cast<int>(t - tick);
            tick = t;
            if (changes >= count) return false;
        }
        wait_for_input(static_cast<int>((tick + 1) * TICK_MS - now));
    }
}
