// Terminal input bytes to key events, and key events to the PC keyboard's
// (scan, ASCII) pairs. Nothing here touches the terminal: the backend reads
// the bytes and hands them over with the time they arrived.
#include "platform/keydecode.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/platform.h"
#include "platform/text.h"

namespace {

// The longest escape sequence that can mean anything. A longer unfinished one
// is kept pending at just over this size, and swallowed whole when it ends.
constexpr size_t MAX_SEQUENCE = 64;
constexpr uint32_t MAX_PARAM = 1'000'000'000;
constexpr int MAX_FIELDS = 8;
constexpr int MAX_SUBFIELDS = 4;
constexpr unsigned char ESC = 0x1B;
constexpr std::string_view PASTE_END = "\x1b[201~";

// Key codes of kitty's keyboard protocol that this program tells apart.
constexpr uint32_t KITTY_KP_FIRST = 57399;  // KP_0; the keypad runs up to KP_BEGIN
constexpr uint32_t KITTY_PRIVATE_FIRST = 57344;
constexpr uint32_t KITTY_PRIVATE_LAST = 63743;

constexpr uint32_t KITTY_KEYPAD[] = {
    TK_KP_0,   TK_KP_1,   TK_KP_2,    TK_KP_3,    TK_KP_4,     TK_KP_5,     TK_KP_6,
    TK_KP_7,   TK_KP_8,   TK_KP_9,    TK_KP_DOT,  TK_KP_DIV,   TK_KP_MUL,   TK_KP_MINUS,
    TK_KP_PLUS, TK_KP_ENTER, '=',     ',',        TK_LEFT,     TK_RIGHT,    TK_UP,
    TK_DOWN,   TK_PGUP,   TK_PGDN,    TK_HOME,    TK_END,      TK_INS,      TK_DEL,
    TK_KP_BEGIN,
};

// "CSI n ~" keys, indexed by n (0: not a key).
constexpr uint32_t TILDE_KEYS[] = {
    0,      TK_HOME, TK_INS, TK_DEL, TK_END, TK_PGUP, TK_PGDN, TK_HOME, TK_END, 0,
    0,      TK_F1,   TK_F2,  TK_F3,  TK_F4,  TK_F5,   0,       TK_F6,   TK_F7,  TK_F8,
    TK_F9,  TK_F10,  0,      TK_F11, TK_F12,
};

struct FinalKey {
    char final;
    uint32_t code;
};

// Keys that end in a letter after CSI (CSI 1;m X) or SS3.
constexpr FinalKey CSI_LETTER_KEYS[] = {
    {'A', TK_UP}, {'B', TK_DOWN}, {'C', TK_RIGHT}, {'D', TK_LEFT}, {'H', TK_HOME}, {'F', TK_END},
    {'E', TK_KP_BEGIN}, {'P', TK_F1}, {'Q', TK_F2}, {'R', TK_F3}, {'S', TK_F4}, {'Z', 9},
};
constexpr FinalKey SS3_KEYS[] = {
    {'A', TK_UP},     {'B', TK_DOWN},     {'C', TK_RIGHT},   {'D', TK_LEFT},     {'H', TK_HOME},
    {'F', TK_END},    {'E', TK_KP_BEGIN}, {'P', TK_F1},      {'Q', TK_F2},       {'R', TK_F3},
    {'S', TK_F4},     {'p', TK_KP_0},     {'q', TK_KP_1},    {'r', TK_KP_2},     {'s', TK_KP_3},
    {'t', TK_KP_4},   {'u', TK_KP_5},     {'v', TK_KP_6},    {'w', TK_KP_7},     {'x', TK_KP_8},
    {'y', TK_KP_9},   {'n', TK_KP_DOT},   {'M', TK_KP_ENTER}, {'k', TK_KP_PLUS}, {'m', TK_KP_MINUS},
    {'j', TK_KP_MUL}, {'o', TK_KP_DIV},   {'X', '='},        {'l', ','},
};

uint32_t find_final(const FinalKey* begin, const FinalKey* end, unsigned char final) {
    auto it = std::find_if(begin, end, [final](const FinalKey& k) { return static_cast<unsigned char>(k.final) == final; });
    return it == end ? 0 : it->code;
}

TermEvent key_event(uint32_t code, uint8_t mods) { return TermEvent{TermEventType::KEY, code, mods, 0}; }
TermEvent info_event(TermEventType type, uint32_t value) { return TermEvent{type, 0, 0, value}; }

// Outcome of decoding one key (or sequence) at the front of the input.
struct Step {
    size_t used = 0;          // bytes consumed
    bool incomplete = false;  // more bytes are needed to decide
};

Step need_more() { return Step{0, true}; }
Step consumed(size_t n) { return Step{n, false}; }

// ------------------------------------------------------------ parameters

struct Params {
    unsigned char marker = 0;  // '<', '=', '>' or '?' in front of the parameters
    bool malformed = false;
    int count = 0;  // fields, including empty ones
    std::array<std::array<uint32_t, MAX_SUBFIELDS>, MAX_FIELDS> value{};
    std::array<int, MAX_FIELDS> subfields{};  // 0: the field is empty
};

Params parse_params(std::string_view text) {
    Params p;
    size_t i = 0;
    if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x3C) p.marker = static_cast<unsigned char>(text[i++]);
    if (i == text.size()) return p;
    p.count = 1;
    int sub = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int field = p.count - 1;
        if (c >= '0' && c <= '9') {
            if (field < MAX_FIELDS && sub < MAX_SUBFIELDS) {
                uint64_t v = uint64_t{p.value[field][sub]} * 10 + static_cast<uint64_t>(c - '0');
                p.value[field][sub] = static_cast<uint32_t>(std::min<uint64_t>(v, MAX_PARAM));
                p.subfields[field] = std::max(p.subfields[field], sub + 1);
            }
        } else if (c == ':') {
            ++sub;
        } else if (c == ';') {
            ++p.count;
            sub = 0;
        } else {
            p.malformed = true;  // a marker in the middle
        }
    }
    return p;
}

uint32_t param(const Params& p, int field, int sub, uint32_t fallback) {
    if (field >= std::min(p.count, MAX_FIELDS) || sub >= p.subfields[field]) return fallback;
    return p.value[field][sub];
}

bool has_field(const Params& p, int field) { return field < std::min(p.count, MAX_FIELDS) && p.subfields[field] > 0; }

// The xterm/kitty modifier parameter: 1 + bits (1 shift, 2 alt, 4 ctrl, 64 caps lock, 128 num lock).
struct Modifiers {
    bool valid = true;
    bool reported = false;  // the sequence carried the parameter
    uint8_t mods = 0;
    uint32_t locks = 0;  // 1 caps, 2 num
    uint32_t event = 1;  // kitty: 1 press, 2 repeat, 3 release
};

Modifiers read_modifiers(const Params& p, int field) {
    Modifiers m;
    m.reported = has_field(p, field);
    uint32_t value = param(p, field, 0, 1);
    if (value == 0) value = 1;
    if (value > 256) return Modifiers{false};
    uint32_t bits = value - 1;
    m.mods = static_cast<uint8_t>(((bits & 1) ? MOD_SHIFT : 0) | ((bits & 2) ? MOD_ALT : 0) | ((bits & 4) ? MOD_CTRL : 0));
    m.locks = ((bits & 64) ? 1u : 0u) | ((bits & 128) ? 2u : 0u);
    m.event = param(p, field, 1, 1);
    return m;
}

// Reports a key with its modifiers. Only kitty puts lock bits into the
// modifier value, and its CSI-u reports carry the full lock state whenever
// they carry modifiers, so those are passed on as a LOCKS event first.
void emit_reported_key(std::vector<TermEvent>& out, uint32_t code, const Modifiers& m, bool csi_u) {
    if (!m.valid || m.event == 3) return;  // key releases mean nothing to a PC keyboard
    if (m.locks != 0 || (csi_u && m.reported)) out.push_back(info_event(TermEventType::LOCKS, m.locks));
    if (code != 0) out.push_back(key_event(code, m.mods));
}

// The character a US keyboard types with Shift held.
uint32_t us_shifted(uint32_t ch) {
    static constexpr std::string_view PLAIN = "1234567890-=[];'`,./\\";
    static constexpr std::string_view SHIFTED = "!@#$%^&*()_+{}:\"~<>?|";
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 'A';
    if (ch < 0x80) {
        size_t i = PLAIN.find(static_cast<char>(ch));
        if (i != std::string_view::npos) return static_cast<unsigned char>(SHIFTED[i]);
    }
    return ch;
}

bool is_character(uint32_t c) {
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) &&
           !(c >= KITTY_PRIVATE_FIRST && c <= KITTY_PRIVATE_LAST);
}

// Maps a key code from a CSI-u or modifyOtherKeys report to this decoder's codes.
// `shifted` and `text` are kitty's alternate key and associated text (0: none).
uint32_t reported_key_code(uint32_t code, uint32_t shifted, uint32_t text, const Modifiers& m) {
    if (code == 127 || code == 8) return 8;
    if (code == 13 || code == 9 || code == 27) return code;
    if (code >= KITTY_KP_FIRST && code < KITTY_KP_FIRST + std::size(KITTY_KEYPAD)) return KITTY_KEYPAD[code - KITTY_KP_FIRST];
    if (code >= KITTY_PRIVATE_FIRST && code <= KITTY_PRIVATE_LAST) return 0;  // lock, modifier, media keys, F13+
    if (!is_character(code)) return 0;
    if (text >= 0x20 && is_character(text) && !(m.mods & (MOD_ALT | MOD_CTRL))) return text;
    // The alternate key comes from the terminal as it stands; one that names no
    // character is not believed, and the US layout answers instead.
    if (m.mods & MOD_SHIFT) code = is_character(shifted) && shifted >= 0x20 ? shifted : us_shifted(code);
    if ((m.locks & 1) && !(m.mods & (MOD_ALT | MOD_CTRL)) && code < 0x80 && std::isalpha(static_cast<int>(code)))
        code ^= 0x20;  // Caps Lock
    return code;
}

void emit_character_report(std::vector<TermEvent>& out, uint32_t code, uint32_t shifted, uint32_t text,
                           const Modifiers& m, bool csi_u) {
    uint32_t key = reported_key_code(code, shifted, text, m);
    if (m.valid && m.event != 3 && (m.mods & MOD_CTRL) && (key == 'c' || key == 'C')) {
        if (m.locks != 0 || (csi_u && m.reported)) out.push_back(info_event(TermEventType::LOCKS, m.locks));
        out.push_back(info_event(TermEventType::BREAK, 0));
        return;
    }
    emit_reported_key(out, key, m, csi_u);
}

// ------------------------------------------------------------ sequences

// A finished CSI sequence: params (with any marker), intermediates, final byte.
void dispatch_csi(KeyDecoder& d, std::string_view params, std::string_view inter, unsigned char final,
                  std::vector<TermEvent>& out) {
    Params p = parse_params(params);
    if (p.malformed || !inter.empty()) return;
    if (p.marker == '?') {
        // Replies to our own queries; never keys.
        if (final == 'u') out.push_back(info_event(TermEventType::KITTY_FLAGS, param(p, 0, 0, 0)));
        if (final == 'c') out.push_back(info_event(TermEventType::DEVICE_ATTRS, param(p, 0, 0, 0)));
        return;
    }
    if (p.marker != 0) return;  // secondary attributes, mouse reports, ...

    if (final == 'u') {
        Modifiers m = read_modifiers(p, 1);
        emit_character_report(out, param(p, 0, 0, 0), param(p, 0, 1, 0), param(p, 2, 0, 0), m, true);
        return;
    }
    if (final == '~') {
        uint32_t n = param(p, 0, 0, 0);
        if (n == 200) {
            d.in_paste = true;
            if (++d.pastes == 0) d.pastes = 1;
            return;
        }
        if (n == 27 && p.count >= 3) {  // xterm modifyOtherKeys: CSI 27 ; m ; k ~
            emit_character_report(out, param(p, 2, 0, 0), 0, 0, read_modifiers(p, 1), false);
            return;
        }
        uint32_t code = n < std::size(TILDE_KEYS) ? TILDE_KEYS[n] : (n == 57427 ? uint32_t{TK_KP_BEGIN} : 0);
        if (code != 0 && p.count <= 2) emit_reported_key(out, code, read_modifiers(p, 1), false);
        return;
    }
    uint32_t code = find_final(std::begin(CSI_LETTER_KEYS), std::end(CSI_LETTER_KEYS), final);
    if (code == 0 || p.count > 2 || param(p, 0, 0, 1) > 1) return;  // focus events, position reports, ...
    Modifiers m = read_modifiers(p, 1);
    // "CSI 1;1R" is a cursor position report, never F3, which xterm sends as SS3 R unmodified.
    if (final == 'R' && p.count == 2 && m.mods == 0) return;
    if (final == 'Z') m.mods |= MOD_SHIFT;
    emit_reported_key(out, code, m, false);
}

// ESC [ at `pos`.
Step parse_csi(KeyDecoder& d, std::string_view s, size_t pos, std::vector<TermEvent>& out) {
    size_t i = pos + 2;
    if (i == s.size()) return need_more();
    if (s[i] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
        if (i + 1 == s.size()) return need_more();
        char c = s[i + 1];
        if (c >= 'A' && c <= 'E') {
            out.push_back(key_event(TK_F1 + static_cast<uint32_t>(c - 'A'), 0));
            return consumed(4);
        }
        return consumed(3);
    }
    size_t params_end = i;
    while (params_end < s.size() && s[params_end] >= 0x30 && s[params_end] <= 0x3F) ++params_end;
    size_t inter_end = params_end;
    while (inter_end < s.size() && s[inter_end] >= 0x20 && s[inter_end] <= 0x2F) ++inter_end;
    if (inter_end == s.size()) return need_more();
    auto final = static_cast<unsigned char>(s[inter_end]);
    if (final < 0x40 || final > 0x7E) {
        // Not a sequence after all. A bare ESC [ was Alt+[; a broken one is dropped.
        if (inter_end == i) {
            out.push_back(key_event('[', MOD_ALT));
            return consumed(2);
        }
        return consumed(inter_end - pos);
    }
    size_t len = inter_end + 1 - pos;
    if (len <= MAX_SEQUENCE)
        dispatch_csi(d, s.substr(i, params_end - i), s.substr(params_end, inter_end - params_end), final, out);
    return consumed(len);
}

// ESC O at `pos`: keypad in application mode, xterm's unmodified F1..F4, cursor keys.
Step parse_ss3(std::string_view s, size_t pos, std::vector<TermEvent>& out) {
    size_t i = pos + 2;
    size_t params_end = i;
    while (params_end < s.size() && s[params_end] >= 0x30 && s[params_end] <= 0x3F) ++params_end;
    if (params_end == s.size()) return need_more();
    auto final = static_cast<unsigned char>(s[params_end]);
    if (final < 0x40 || final > 0x7E) {
        if (params_end == i) {
            out.push_back(key_event('O', MOD_ALT));
            return consumed(2);
        }
        return consumed(params_end - pos);
    }
    size_t len = params_end + 1 - pos;
    uint32_t code = find_final(std::begin(SS3_KEYS), std::end(SS3_KEYS), final);
    if (len > MAX_SEQUENCE || code == 0) return consumed(len);
    Params p = parse_params(s.substr(i, params_end - i));
    if (p.malformed || p.marker != 0 || p.count > 2) return consumed(len);
    // Old xterms send the modifier alone: ESC O 2 P.
    emit_reported_key(out, code, read_modifiers(p, p.count == 2 ? 1 : 0), false);
    return consumed(len);
}

// One key that is a single character or control byte at `pos`; `mods` are added (Alt from an ESC prefix).
Step parse_plain(std::string_view s, size_t pos, uint8_t mods, std::vector<TermEvent>& out) {
    auto b = static_cast<unsigned char>(s[pos]);
    if (b == 0x03) {
        out.push_back(info_event(TermEventType::BREAK, 0));
    } else if (b == 0x7F || b == 0x08) {
        out.push_back(key_event(8, mods));
    } else if (b == 0x0D || b == 0x0A) {
        out.push_back(key_event(13, mods));
    } else if (b == 0x09) {
        out.push_back(key_event(9, mods));
    } else if (b == 0x00) {
        out.push_back(key_event(' ', mods | MOD_CTRL));
    } else if (b < 0x20) {
        out.push_back(key_event(b, mods | MOD_CTRL));
    } else if (b < 0x80) {
        out.push_back(key_event(b, mods));
    } else {
        const Utf8Read u = read_utf8(s, pos);
        if (u.incomplete) return need_more();
        if (u.length == 0) return consumed(1);  // not UTF-8: dropped
        out.push_back(key_event(u.c, mods));
        return consumed(u.length);
    }
    return consumed(1);
}

Step parse_escape(KeyDecoder& d, std::string_view s, size_t pos, std::vector<TermEvent>& out) {
    if (pos + 1 == s.size()) return need_more();  // Esc, or the start of a sequence: time decides
    auto next = static_cast<unsigned char>(s[pos + 1]);
    if (next == '[') return parse_csi(d, s, pos, out);
    if (next == 'O') return parse_ss3(s, pos, out);
    if (next == ESC) {
        // Esc pressed twice, or Esc before a sequence: the second ESC starts afresh.
        out.push_back(key_event(27, 0));
        return consumed(1);
    }
    if (next >= 0x80) {
        const Utf8Read u = read_utf8(s, pos + 1);
        if (u.incomplete) return need_more();
        if (u.length == 0) {
            out.push_back(key_event(27, 0));
            return consumed(1);
        }
    }
    Step step = parse_plain(s, pos + 1, MOD_ALT, out);
    if (step.incomplete) return step;
    return consumed(step.used + 1);
}

Step parse_paste_text(KeyDecoder& d, std::string_view s, size_t pos, std::vector<TermEvent>& out);

// Inside a bracketed paste everything is text up to the end marker; each key
// carries the paste's number, so that a refused character stays inside it.
Step parse_paste(KeyDecoder& d, std::string_view s, size_t pos, std::vector<TermEvent>& out) {
    const size_t first = out.size();
    const Step step = parse_paste_text(d, s, pos, out);
    for (size_t i = first; i < out.size(); ++i) out[i].paste = d.pastes;
    return step;
}

Step parse_paste_text(KeyDecoder& d, std::string_view s, size_t pos, std::vector<TermEvent>& out) {
    auto b = static_cast<unsigned char>(s[pos]);
    if (b == ESC) {
        std::string_view rest = s.substr(pos, PASTE_END.size());
        if (PASTE_END.substr(0, rest.size()) != rest) return consumed(1);  // stray ESC in the text: dropped
        if (rest.size() < PASTE_END.size()) return need_more();
        d.in_paste = false;
        return consumed(PASTE_END.size());
    }
    if (b == '\r') {
        // A line break is CR, LF or CR LF: one Enter each.
        if (pos + 1 == s.size()) return need_more();
        out.push_back(key_event(13, 0));
        return consumed(s[pos + 1] == '\n' ? 2 : 1);
    }
    if (b == '\n' || b == '\t') {
        out.push_back(key_event(b == '\n' ? 13 : 9, 0));
        return consumed(1);
    }
    if (b < 0x20 || b == 0x7F) return consumed(1);  // other control bytes are not text
    return parse_plain(s, pos, 0, out);
}

// A sequence that is still unfinished after the timeout.
void resolve_stale(KeyDecoder& d, std::vector<TermEvent>& out) {
    const std::string& p = d.pending;
    if (d.in_paste) {
        if (p == "\r") {
            out.push_back(key_event(13, 0));
            out.back().paste = d.pastes;
            return;
        }
        if (p.empty() || static_cast<unsigned char>(p[0]) != ESC) return;
        // A lone ESC that long inside a paste means the end marker got lost:
        // leave paste mode, so that the keyboard works again.
        d.in_paste = false;
    }
    if (p == "\x1b") {
        out.push_back(key_event(27, 0));
    } else if (p == "\x1b[" || p == "\x1bO") {
        out.push_back(key_event(static_cast<unsigned char>(p[1]), MOD_ALT));
    }
    // Anything else is half a sequence or half a character: dropped.
}

}  // namespace

void decode_timeout(KeyDecoder& decoder, int64_t now_ms, std::vector<TermEvent>& out) {
    if (decoder.pending.empty() || now_ms - decoder.pending_since < ESC_TIMEOUT_MS) return;
    resolve_stale(decoder, out);
    decoder.pending.clear();
}

int decoder_wait_ms(const KeyDecoder& decoder, int64_t now_ms) {
    if (decoder.pending.empty()) return -1;
    int64_t left = decoder.pending_since + ESC_TIMEOUT_MS - now_ms;
    return static_cast<int>(std::clamp<int64_t>(left, 0, ESC_TIMEOUT_MS));
}

void decode_bytes(KeyDecoder& decoder, std::string_view bytes, int64_t now_ms, std::vector<TermEvent>& out) {
    // Bytes that waited past the timeout are resolved before the new ones are
    // looked at, even when the caller has not asked for the timeout yet.
    decode_timeout(decoder, now_ms, out);
    if (decoder.pending.empty()) decoder.pending_since = now_ms;
    size_t old_size = decoder.pending.size();
    decoder.pending.append(bytes);

    std::string_view s = decoder.pending;
    size_t pos = 0;
    while (pos < s.size()) {
        Step step;
        if (decoder.in_paste)
            step = parse_paste(decoder, s, pos, out);
        else if (static_cast<unsigned char>(s[pos]) == ESC)
            step = parse_escape(decoder, s, pos, out);
        else
            step = parse_plain(s, pos, 0, out);
        if (step.incomplete) break;
        pos += step.used;
    }

    decoder.pending.erase(0, pos);
    if (!decoder.pending.empty() && pos >= old_size) decoder.pending_since = now_ms;
    // Only the parameter and intermediate bytes of an unfinished ESC [ or ESC O
    // can pile up here. Their middle goes; the introducer and the latest bytes
    // stay, so the sequence still ends (and is swallowed as too long) exactly
    // where it would have, or is dropped by the timeout.
    if (decoder.pending.size() > MAX_SEQUENCE + 1)
        decoder.pending.erase(2, decoder.pending.size() - (MAX_SEQUENCE + 1));
}

// ------------------------------------------------------------ BIOS mapping

namespace {

struct BiosPair {
    uint8_t scan = 0;
    uint8_t ascii = 0;
    bool valid = false;
};

constexpr BiosPair bp(uint8_t scan, uint8_t ascii) { return BiosPair{scan, ascii, true}; }
constexpr BiosPair NO_KEY{};

// What the enhanced keyboard's BIOS (INT 16h, function 10h) gives for a key
// alone, with Shift, with Ctrl and with Alt.
struct BiosRow {
    uint32_t code;
    BiosPair plain, shift, ctrl, alt;
};

constexpr BiosRow BIOS_KEYS[] = {
    {8, bp(0x0E, 8), bp(0x0E, 8), bp(0x0E, 0x7F), bp(0x0E, 0)},
    {0x7F, bp(0x0E, 8), bp(0x0E, 8), bp(0x0E, 0x7F), bp(0x0E, 0)},
    {9, bp(0x0F, 9), bp(0x0F, 0), bp(0x94, 0), bp(0xA5, 0)},
    {13, bp(0x1C, 13), bp(0x1C, 13), bp(0x1C, 10), bp(0x1C, 0)},
    {27, bp(0x01, 27), bp(0x01, 27), bp(0x01, 27), bp(0x01, 0)},
    {0x1C, bp(0x2B, 0x1C), bp(0x2B, 0x1C), bp(0x2B, 0x1C), NO_KEY},  // Ctrl+backslash
    {0x1D, bp(0x1B, 0x1D), bp(0x1B, 0x1D), bp(0x1B, 0x1D), NO_KEY},  // Ctrl+]
    {0x1E, bp(0x07, 0x1E), bp(0x07, 0x1E), bp(0x07, 0x1E), NO_KEY},  // Ctrl+6
    {0x1F, bp(0x0C, 0x1F), bp(0x0C, 0x1F), bp(0x0C, 0x1F), NO_KEY},  // Ctrl+-
    {TK_F1, bp(0x3B, 0), bp(0x54, 0), bp(0x5E, 0), bp(0x68, 0)},
    {TK_F2, bp(0x3C, 0), bp(0x55, 0), bp(0x5F, 0), bp(0x69, 0)},
    {TK_F3, bp(0x3D, 0), bp(0x56, 0), bp(0x60, 0), bp(0x6A, 0)},
    {TK_F4, bp(0x3E, 0), bp(0x57, 0), bp(0x61, 0), bp(0x6B, 0)},
    {TK_F5, bp(0x3F, 0), bp(0x58, 0), bp(0x62, 0), bp(0x6C, 0)},
    {TK_F6, bp(0x40, 0), bp(0x59, 0), bp(0x63, 0), bp(0x6D, 0)},
    {TK_F7, bp(0x41, 0), bp(0x5A, 0), bp(0x64, 0), bp(0x6E, 0)},
    {TK_F8, bp(0x42, 0), bp(0x5B, 0), bp(0x65, 0), bp(0x6F, 0)},
    {TK_F9, bp(0x43, 0), bp(0x5C, 0), bp(0x66, 0), bp(0x70, 0)},
    {TK_F10, bp(0x44, 0), bp(0x5D, 0), bp(0x67, 0), bp(0x71, 0)},
    {TK_F11, bp(0x85, 0), bp(0x87, 0), bp(0x89, 0), bp(0x8B, 0)},
    {TK_F12, bp(0x86, 0), bp(0x88, 0), bp(0x8A, 0), bp(0x8C, 0)},
    {TK_HOME, bp(0x47, 0), bp(0x47, 0), bp(0x77, 0), bp(0x97, 0)},
    {TK_UP, bp(0x48, 0), bp(0x48, 0), bp(0x8D, 0), bp(0x98, 0)},
    {TK_PGUP, bp(0x49, 0), bp(0x49, 0), bp(0x84, 0), bp(0x99, 0)},
    {TK_LEFT, bp(0x4B, 0), bp(0x4B, 0), bp(0x73, 0), bp(0x9B, 0)},
    {TK_RIGHT, bp(0x4D, 0), bp(0x4D, 0), bp(0x74, 0), bp(0x9D, 0)},
    {TK_END, bp(0x4F, 0), bp(0x4F, 0), bp(0x75, 0), bp(0x9F, 0)},
    {TK_DOWN, bp(0x50, 0), bp(0x50, 0), bp(0x91, 0), bp(0xA0, 0)},
    {TK_PGDN, bp(0x51, 0), bp(0x51, 0), bp(0x76, 0), bp(0xA1, 0)},
    {TK_INS, bp(0x52, 0), bp(0x52, 0), bp(0x92, 0), bp(0xA2, 0)},
    {TK_DEL, bp(0x53, 0), bp(0x53, 0), bp(0x93, 0), bp(0xA3, 0)},
    // Keypad digits as Num Lock makes them; Shift turns them back into cursor
    // keys, as on the PC. Alt+digits build a character code there: no key.
    {TK_KP_7, bp(0x47, '7'), bp(0x47, 0), bp(0x77, 0), NO_KEY},
    {TK_KP_8, bp(0x48, '8'), bp(0x48, 0), bp(0x8D, 0), NO_KEY},
    {TK_KP_9, bp(0x49, '9'), bp(0x49, 0), bp(0x84, 0), NO_KEY},
    {TK_KP_4, bp(0x4B, '4'), bp(0x4B, 0), bp(0x73, 0), NO_KEY},
    {TK_KP_5, bp(0x4C, '5'), bp(0x4C, 0), bp(0x8F, 0), NO_KEY},
    {TK_KP_6, bp(0x4D, '6'), bp(0x4D, 0), bp(0x74, 0), NO_KEY},
    {TK_KP_1, bp(0x4F, '1'), bp(0x4F, 0), bp(0x75, 0), NO_KEY},
    {TK_KP_2, bp(0x50, '2'), bp(0x50, 0), bp(0x91, 0), NO_KEY},
    {TK_KP_3, bp(0x51, '3'), bp(0x51, 0), bp(0x76, 0), NO_KEY},
    {TK_KP_0, bp(0x52, '0'), bp(0x52, 0), bp(0x92, 0), NO_KEY},
    {TK_KP_DOT, bp(0x53, '.'), bp(0x53, 0), bp(0x93, 0), NO_KEY},
    {TK_KP_BEGIN, bp(0x4C, 0), bp(0x4C, 0), bp(0x8F, 0), NO_KEY},
    // The keyboard service's standard read folds the keypad's own Enter and /
    // into the main keys' codes, so the screens accept them like those.
    {TK_KP_ENTER, bp(0x1C, 13), bp(0x1C, 13), bp(0x1C, 10), bp(0xA6, 0)},
    {TK_KP_PLUS, bp(0x4E, '+'), bp(0x4E, '+'), bp(0x90, 0), bp(0x4E, 0)},
    {TK_KP_MINUS, bp(0x4A, '-'), bp(0x4A, '-'), bp(0x8E, 0), bp(0x4A, 0)},
    {TK_KP_MUL, bp(0x37, '*'), bp(0x37, '*'), bp(0x96, 0), bp(0x37, 0)},
    {TK_KP_DIV, bp(0x35, '/'), bp(0x35, '/'), bp(0x95, 0), bp(0xA4, 0)},
};

// Ctrl with a printable key that is not a letter: the few that type a control code.
struct CtrlChar {
    char ch;
    BiosPair pair;
};

constexpr CtrlChar CTRL_CHARS[] = {
    {' ', bp(0x39, ' ')},   {'2', bp(0x03, 0)},     {'@', bp(0x03, 0)},     {'6', bp(0x07, 0x1E)},
    {'^', bp(0x07, 0x1E)},  {'-', bp(0x0C, 0x1F)},  {'_', bp(0x0C, 0x1F)},  {'[', bp(0x1A, 0x1B)},
    {'{', bp(0x1A, 0x1B)},  {']', bp(0x1B, 0x1D)},  {'}', bp(0x1B, 0x1D)},  {'\\', bp(0x2B, 0x1C)},
    {'|', bp(0x2B, 0x1C)},
};

// Alt with the top row: the BIOS has codes of its own for these.
constexpr std::string_view ALT_ROW = "1234567890-=";
constexpr uint8_t ALT_ROW_FIRST = 0x78;

BiosPair printable_pair(uint32_t ch, uint8_t mods) {
    uint8_t scan = us_scan_code(ch);
    auto c = static_cast<char>(ch);
    if (mods & MOD_ALT) {
        size_t i = ALT_ROW.find(c);
        if (i != std::string_view::npos) return bp(static_cast<uint8_t>(ALT_ROW_FIRST + i), 0);
        return scan != 0 ? bp(scan, 0) : NO_KEY;
    }
    if (mods & MOD_CTRL) {
        if (std::isalpha(static_cast<unsigned char>(c))) return bp(scan, static_cast<uint8_t>(ch & 0x1F));
        auto it = std::find_if(std::begin(CTRL_CHARS), std::end(CTRL_CHARS), [c](const CtrlChar& k) { return k.ch == c; });
        return it == std::end(CTRL_CHARS) ? NO_KEY : it->pair;
    }
    return bp(scan, static_cast<uint8_t>(ch));
}

BiosPair table_pair(const BiosRow& row, uint8_t mods) {
    if (mods & MOD_ALT) return row.alt;
    if (mods & MOD_CTRL) return row.ctrl;
    if (mods & MOD_SHIFT) return row.shift;
    return row.plain;
}

BiosPair bios_pair(uint32_t code, uint8_t mods) {
    auto row = std::find_if(std::begin(BIOS_KEYS), std::end(BIOS_KEYS), [code](const BiosRow& r) { return r.code == code; });
    if (row != std::end(BIOS_KEYS)) return table_pair(*row, mods);
    if (code >= 1 && code <= 26) {  // Ctrl+letter as a control byte
        uint8_t scan = us_scan_code('a' + code - 1);
        return bp(scan, (mods & MOD_ALT) ? 0 : static_cast<uint8_t>(code));
    }
    if (code >= 0x20 && code < 0x7F) return printable_pair(code, mods);
    if (code >= 0x80 && code <= 0x10FFFF && !(mods & (MOD_ALT | MOD_CTRL))) {
        uint8_t byte = unicode_to_cp437(static_cast<char32_t>(code));
        if (byte != 0) return bp(0, byte);
    }
    return NO_KEY;
}

}  // namespace

bool bios_map(uint32_t code, uint8_t mods, uint8_t& scan, uint8_t& ascii) {
    BiosPair pair = bios_pair(code, mods);
    if (!pair.valid) return false;
    scan = pair.scan;
    ascii = pair.ascii;
    return true;
}
