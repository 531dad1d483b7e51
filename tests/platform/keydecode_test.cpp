// Terminal byte strings through the key decoder and the BIOS map.
#include "platform/keydecode.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

// Readable failures: KEY(code mods) / BREAK / KITTY_FLAGS(v) ...
void PrintTo(const TermEvent& e, std::ostream* os) {
    // The names are indexed by the event type's integer value, so this printout relies on them
    // being listed in the enum's order, with KEY first.
    static const char* const NAMES[] = {"KEY", "BREAK", "KITTY_FLAGS", "DEVICE_ATTRS", "LOCKS"};
    // 64 bytes is enough for the longest line: "KEY(0x" plus up to eight hex digits, " mods " plus
    // up to three digits, and ")" is about 25 characters.
    char buf[64];
    // KEY events print their code in hex along with their modifiers. Every other type prints only
    // its value, because the helpers below leave code and mods at zero for those types.
    if (e.type == TermEventType::KEY)
        std::snprintf(buf, sizeof buf, "KEY(0x%X mods %u)", static_cast<unsigned>(e.code), static_cast<unsigned>(e.mods));
    else
        std::snprintf(buf, sizeof buf, "%s(%u)", NAMES[static_cast<int>(e.type)], static_cast<unsigned>(e.value));
    *os << buf;
}

namespace {

using Events = std::vector<TermEvent>;

// These short aliases keep the case tables in columns. Modifiers combine with |, as in CTRL |
// SHIFT.
constexpr uint8_t SHIFT = MOD_SHIFT;
constexpr uint8_t ALT = MOD_ALT;
constexpr uint8_t CTRL = MOD_CTRL;
// T0 is the moment every table test reads at. Because each read shares this time, no ESC timeout
// can pass between two reads of a case.
constexpr int64_t T0 = 1000;

// The field order is type, code, mods, value. paste is left at 0, which marks a typed key rather
// than a pasted one.
TermEvent key(uint32_t code, uint8_t mods = 0) { return TermEvent{TermEventType::KEY, code, mods, 0}; }
// A key that came in bracketed paste number n.
TermEvent pasted(uint32_t code, uint16_t n = 1) {
    // Building on key() means a pasted event differs from a typed one only by its paste number.
    // Pastes are counted from 1, as BracketedPaste shows.
    TermEvent e = key(code);
    e.paste = n;
    return e;
}
// Reply events carry their payload in value only.
TermEvent locks(uint32_t value) { return TermEvent{TermEventType::LOCKS, 0, 0, value}; }
TermEvent kitty_flags(uint32_t value) { return TermEvent{TermEventType::KITTY_FLAGS, 0, 0, value}; }
TermEvent device_attrs(uint32_t value) { return TermEvent{TermEventType::DEVICE_ATTRS, 0, 0, value}; }
// BREAK carries no payload. It is what 0x03 and the Ctrl+c forms decode to, in place of a key.
const TermEvent BREAK_EVENT{TermEventType::BREAK, 0, 0, 0};

// This turns raw bytes into trace text that shows every byte exactly: ESC prints as "ESC", other
// control and non-ASCII bytes print as \xNN, and everything else prints as itself. For example,
// "\033[A" becomes "ESC[A".
std::string printable(const std::string& bytes) {
    std::string s;
    char buf[8];
    for (unsigned char c : bytes) {
        if (c == 0x1B) {
            s += "ESC";
        } else if (c < 0x20 || c >= 0x7F) {
            // The 8-byte buffer holds the four characters of "\xNN" plus the terminator.
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}

// Decodes the reads in turn, all arriving at the same moment.
Events decode_reads(const std::vector<std::string>& reads, KeyDecoder& d) {
    Events out;
    // Every read is stamped with the same time, so splitting a case can change only where the byte
    // boundaries fall, never whether a timeout elapsed.
    for (const std::string& r : reads) decode_bytes(d, r, T0, out);
    return out;
}

// This overload uses a fresh decoder whose pending state the caller never sees. The
// one-byte-per-read pass uses it, so that pass checks events only.
Events decode_reads(const std::vector<std::string>& reads) {
    KeyDecoder d;
    return decode_reads(reads, d);
}

// expected is the full ordered list of events, including LOCKS events and replies, because vector
// equality compares both order and count.
struct DecodeCase {
    std::string bytes;
    Events expected;
};

// Decodes in one read, in two reads split at every byte boundary and one byte
// per read: all must give the expected events with nothing left pending.
void expect_decodes(const std::vector<DecodeCase>& cases) {
    // Each case runs in three ways that must agree: as one read, as two reads split at every cut,
    // and as one byte per read.
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        KeyDecoder whole;
        EXPECT_EQ(decode_reads({c.bytes}, whole), c.expected);
        // A wait of -1 means nothing is pending. Each case therefore has to end on a complete key;
        // a trailing lone ESC would fail here and belongs in PendingUntilTimeout instead.
        EXPECT_EQ(decoder_wait_ms(whole, T0), -1) << "left pending: " << printable(whole.pending);
        // cut runs from 1 to size-1, so both halves are non-empty. For the five bytes "\033[11~",
        // that gives cuts 1, 2, 3 and 4.
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            KeyDecoder d;
            EXPECT_EQ(decode_reads({c.bytes.substr(0, cut), c.bytes.substr(cut)}, d), c.expected) << "split at " << cut;
            EXPECT_EQ(decoder_wait_ms(d, T0), -1) << "split at " << cut;
        }
        std::vector<std::string> bytewise;
        // Each byte becomes its own one-character read for a single decoder.
        for (char b : c.bytes) bytewise.push_back(std::string(1, b));
        EXPECT_EQ(decode_reads(bytewise), c.expected) << "one byte per read";
    }
}

// F1 to F4 come in three spellings: the SS3 form, the tilde form and the "[[" form. The modifier
// parameter is one more than the modifier bits: 2 is Shift, 3 is Alt and 5 is Ctrl. For example,
// "\033[15;3~" gives F5 with Alt.
TEST(KeyDecode, FunctionKeys) {
    expect_decodes({
        {"\033OP", {key(TK_F1)}},          {"\033OQ", {key(TK_F2)}},          {"\033OR", {key(TK_F3)}},
        {"\033OS", {key(TK_F4)}},          {"\033[11~", {key(TK_F1)}},        {"\033[12~", {key(TK_F2)}},
        {"\033[13~", {key(TK_F3)}},        {"\033[14~", {key(TK_F4)}},        {"\033[15~", {key(TK_F5)}},
        {"\033[17~", {key(TK_F6)}},        {"\033[18~", {key(TK_F7)}},        {"\033[19~", {key(TK_F8)}},
        {"\033[20~", {key(TK_F9)}},        {"\033[21~", {key(TK_F10)}},       {"\033[23~", {key(TK_F11)}},
        {"\033[24~", {key(TK_F12)}},       {"\033[[A", {key(TK_F1)}},         {"\033[[B", {key(TK_F2)}},
        {"\033[[C", {key(TK_F3)}},         {"\033[[D", {key(TK_F4)}},         {"\033[[E", {key(TK_F5)}},
        {"\033[1;2P", {key(TK_F1, SHIFT)}}, {"\033[1;5R", {key(TK_F3, CTRL)}}, {"\033[1;3S", {key(TK_F4, ALT)}},
        {"\033[15;3~", {key(TK_F5, ALT)}}, {"\033[21;2~", {key(TK_F10, SHIFT)}}, {"\033[24;5~", {key(TK_F12, CTRL)}},
        {"\033O2Q", {key(TK_F2, SHIFT)}},
    });
}

// The cursor keys come in both CSI and SS3 forms. Tilde codes 1 and 7 both mean Home, and 4 and 8
// both mean End. For "\033[1;6C", 6-1=5 sets Shift (1) and Ctrl (4). Back-tab, ESC[Z, becomes Tab
// (9) with Shift.
TEST(KeyDecode, CursorAndEditingKeys) {
    expect_decodes({
        {"\033[A", {key(TK_UP)}},       {"\033[B", {key(TK_DOWN)}},     {"\033[C", {key(TK_RIGHT)}},
        {"\033[D", {key(TK_LEFT)}},     {"\033[H", {key(TK_HOME)}},     {"\033[F", {key(TK_END)}},
        {"\033OA", {key(TK_UP)}},       {"\033OB", {key(TK_DOWN)}},     {"\033OC", {key(TK_RIGHT)}},
        {"\033OD", {key(TK_LEFT)}},     {"\033OH", {key(TK_HOME)}},     {"\033OF", {key(TK_END)}},
        {"\033[1~", {key(TK_HOME)}},    {"\033[7~", {key(TK_HOME)}},    {"\033[4~", {key(TK_END)}},
        {"\033[8~", {key(TK_END)}},     {"\033[2~", {key(TK_INS)}},     {"\033[3~", {key(TK_DEL)}},
        {"\033[5~", {key(TK_PGUP)}},    {"\033[6~", {key(TK_PGDN)}},
        {"\033[1;2A", {key(TK_UP, SHIFT)}},
        {"\033[3;2~", {key(TK_DEL, SHIFT)}},
        {"\033[1;5D", {key(TK_LEFT, CTRL)}},
        {"\033[1;3B", {key(TK_DOWN, ALT)}},
        {"\033[1;6C", {key(TK_RIGHT, CTRL | SHIFT)}},
        {"\033[5;5~", {key(TK_PGUP, CTRL)}},
        {"\033[2;3~", {key(TK_INS, ALT)}},
        {"\033[1;8H", {key(TK_HOME, SHIFT | ALT | CTRL)}},
        {"\033[Z", {key(9, SHIFT)}},
    });
}

// DEL and BS both decode to Backspace (8), and CR and LF both decode to Enter (13). Tab stays 9.
// Other C0 bytes keep their own code with Ctrl added, NUL becomes Ctrl+Space, and 0x03 is a BREAK
// rather than a key. UTF-8 is decoded to code points, and runs of keys keep their order.
TEST(KeyDecode, CharactersAndControlBytes) {
    expect_decodes({
        {"a", {key('a')}},
        {"E", {key('E')}},
        {"?", {key('?')}},
        {"\x7f", {key(8)}},
        {"\b", {key(8)}},
        {"\r", {key(13)}},
        {"\n", {key(13)}},
        {"\t", {key(9)}},
        {"\x01", {key(1, CTRL)}},
        {"\x05", {key(5, CTRL)}},
        {"\x04", {key(4, CTRL)}},
        {"\x1a", {key(26, CTRL)}},
        {"\x1c", {key(0x1C, CTRL)}},
        {"\0"s, {key(' ', CTRL)}},
        {"\x03", {BREAK_EVENT}},
        {"\xc3\xa9", {key(0xE9)}},
        {"\xe2\x82\xac", {key(0x20AC)}},
        {"\xe2\x96\x91", {key(0x2591)}},
        {"\xf0\x9f\x98\x80", {key(0x1F600)}},
        {"Bill", {key('B'), key('i'), key('l'), key('l')}},
        {"a\033[Ab", {key('a'), key(TK_UP), key('b')}},
        {"\033[A\033[B\r", {key(TK_UP), key(TK_DOWN), key(13)}},
    });
}

// ESC followed by any key adds Alt to that key, including control bytes and UTF-8 characters. ESC
// followed by 0x03 still gives only BREAK. ESC followed by the start of another sequence means Esc
// was pressed on its own.
TEST(KeyDecode, EscPrefixedAlt) {
    expect_decodes({
        {"\033e", {key('e', ALT)}},
        {"\033E", {key('E', ALT)}},
        {"\0331", {key('1', ALT)}},
        {"\033\x7f", {key(8, ALT)}},
        {"\033\r", {key(13, ALT)}},
        {"\033\x01", {key(1, CTRL | ALT)}},
        {"\033\xc3\xa9", {key(0xE9, ALT)}},
        {"\033\x03", {BREAK_EVENT}},
        // ESC before a sequence: Esc pressed, then the key.
        {"\033\033[A", {key(27), key(TK_UP)}},
        {"\033\033e", {key(27), key('e', ALT)}},
    });
}

// Every CSI u key that has a modifier parameter is preceded by a LOCKS event. Take the parameter
// minus one: 64 is Caps Lock and 128 is Num Lock, reported as value bits 1 and 2. For example,
// 69-1=68=64+4 gives locks(1) and Ctrl+a, and 193-1=192 gives locks(3). With Caps Lock and no
// Shift, 'a' arrives as 'A' with no modifiers. The bare "\033[27u" has no parameter and brings no
// LOCKS event.
TEST(KeyDecode, CsiUKeys) {
    expect_decodes({
        {"\033[97;5u", {locks(0), key('a', CTRL)}},
        {"\033[27u", {key(27)}},
        {"\033[27;3u", {locks(0), key(27, ALT)}},
        {"\033[127;2u", {locks(0), key(8, SHIFT)}},
        {"\033[127;5u", {locks(0), key(8, CTRL)}},
        {"\033[13;5u", {locks(0), key(13, CTRL)}},
        {"\033[9;5u", {locks(0), key(9, CTRL)}},  // tmux's form
        {"\033[99;5u", {locks(0), BREAK_EVENT}},
        // Lock bits: 64 caps, 128 num.
        {"\033[97;69u", {locks(1), key('a', CTRL)}},
        {"\033[57407;129u", {locks(2), key(TK_KP_8)}},
        {"\033[1;193A", {locks(3), key(TK_UP)}},
        {"\033[3;66~", {locks(1), key(TK_DEL, SHIFT)}},
        {"\033[97;65;65u", {locks(1), key('A')}},
        {"\033[97;65u", {locks(1), key('A')}},
        // Shift: the alternate key when given, else the US layout's shifted character.
        {"\033[97:65;2u", {locks(0), key('A', SHIFT)}},
        // An alternate key that is no character falls back to the US layout.
        {"\033[98:88777798;2u", {locks(0), key('B', SHIFT)}},
        {"\033[49:55296;2u", {locks(0), key('!', SHIFT)}},
        {"\033[97:57399;2u", {locks(0), key('A', SHIFT)}},
        {"\033[97;2u", {locks(0), key('A', SHIFT)}},
        {"\033[49;2u", {locks(0), key('!', SHIFT)}},
        // Event types: repeats are keys, releases are nothing.
        {"\033[97;5:2u", {locks(0), key('a', CTRL)}},
        {"\033[97;5:3u", {}},
        {"\033[3;1:3~", {}},
        // Keypad and kitty-only keys.
        {"\033[57399u", {key(TK_KP_0)}},
        {"\033[57409u", {key(TK_KP_DOT)}},
        {"\033[57414u", {key(TK_KP_ENTER)}},
        {"\033[57410u", {key(TK_KP_DIV)}},
        {"\033[57417u", {key(TK_LEFT)}},
        {"\033[57426u", {key(TK_DEL)}},
        {"\033[57427u", {key(TK_KP_BEGIN)}},
        {"\033[57427~", {key(TK_KP_BEGIN)}},
        {"\033[57441;2u", {locks(0)}},  // Left Shift itself
        {"\033[57358;65u", {locks(1)}},  // Caps Lock itself
    });
}

// modifyOtherKeys puts the key code last, in ESC[27;mods;code~. Unlike CSI u, this form produces
// no LOCKS event.
TEST(KeyDecode, ModifyOtherKeys) {
    expect_decodes({
        {"\033[27;5;13~", {key(13, CTRL)}},
        {"\033[27;2;13~", {key(13, SHIFT)}},
        {"\033[27;2;9~", {key(9, SHIFT)}},
        {"\033[27;5;9~", {key(9, CTRL)}},
        {"\033[27;5;97~", {key('a', CTRL)}},
        {"\033[27;3;101~", {key('e', ALT)}},
        {"\033[27;2;127~", {key(8, SHIFT)}},
        {"\033[27;5;99~", {BREAK_EVENT}},
    });
}

// The application keypad sends SS3 followed by a letter. ESC[E is another spelling of the keypad's
// centre key.
TEST(KeyDecode, ApplicationKeypad) {
    expect_decodes({
        {"\033Op", {key(TK_KP_0)}},    {"\033Oq", {key(TK_KP_1)}},     {"\033Or", {key(TK_KP_2)}},
        {"\033Os", {key(TK_KP_3)}},    {"\033Ot", {key(TK_KP_4)}},     {"\033Ou", {key(TK_KP_5)}},
        {"\033Ov", {key(TK_KP_6)}},    {"\033Ow", {key(TK_KP_7)}},     {"\033Ox", {key(TK_KP_8)}},
        {"\033Oy", {key(TK_KP_9)}},    {"\033On", {key(TK_KP_DOT)}},   {"\033OM", {key(TK_KP_ENTER)}},
        {"\033Ok", {key(TK_KP_PLUS)}}, {"\033Om", {key(TK_KP_MINUS)}}, {"\033Oj", {key(TK_KP_MUL)}},
        {"\033Oo", {key(TK_KP_DIV)}},  {"\033OE", {key(TK_KP_BEGIN)}}, {"\033[E", {key(TK_KP_BEGIN)}},
    });
}

// A kitty flags reply "?Nu" and a primary attributes reply "?N;...c" each give one event holding
// their first number. Cursor position, focus, secondary attributes, mouse and status reports are
// consumed without any event. Bytes that follow a swallowed report still decode as keys.
TEST(KeyDecode, RepliesAreNotKeys) {
    expect_decodes({
        {"\033[?1u", {kitty_flags(1)}},
        {"\033[?0u", {kitty_flags(0)}},
        {"\033[?31u", {kitty_flags(31)}},
        {"\033[?62;22c", {device_attrs(62)}},
        {"\033[?64;1;2;6;9;15;18;21;22c", {device_attrs(64)}},
        {"\033[?1;2c", {device_attrs(1)}},
        {"\033[?1u\033[?62c", {kitty_flags(1), device_attrs(62)}},
        // Swallowed: position reports, focus events, secondary attributes, mouse, status.
        {"\033[12;40R", {}},
        {"\033[1;1R", {}},
        {"\033[I", {}},
        {"\033[O", {}},
        {"\033[>0;95;0c", {}},
        {"\033[<0;10;20M", {}},
        {"\033[0n", {}},
        {"\033[12;40Rx", {key('x')}},
    });
}

// Inside a paste, a CR LF pair counts as one Enter, while a lone CR or a lone LF each count as
// one. The ESC of a sequence is dropped but its remaining printable bytes are kept, so "\033[A"
// becomes '[' and 'A'. Control bytes other than Tab are dropped. An empty paste produces nothing,
// and an end marker with no start is ignored.
TEST(KeyDecode, BracketedPaste) {
    expect_decodes({
        {"\033[200~ab\r\ncd\033[201~", {pasted('a'), pasted('b'), pasted(13), pasted('c'), pasted('d')}},
        {"\033[200~x\ry\nz\r\r\nw\033[201~",
         {pasted('x'), pasted(13), pasted('y'), pasted(13), pasted('z'), pasted(13), pasted(13), pasted('w')}},
        // Escape sequences and control bytes inside are not keys; Tab is text.
        {"\033[200~\033[A\t\x01\x03\033[201~", {pasted('['), pasted('A'), pasted(9)}},
        {"\033[200~\xc3\xa9\033[201~\033[A", {pasted(0xE9), key(TK_UP)}},
        // Each paste has its own number, and what is typed between them none.
        {"\033[200~a\033[201~b\033[200~c\033[201~", {pasted('a', 1), key('b'), pasted('c', 2)}},
        {"\033[200~\033[201~", {}},
        {"\033[201~a", {key('a')}},
    });
}

// Bad UTF-8 is dropped without eating the valid byte that follows it. Parameters that overflow,
// sequences with too many parameters and unknown finals are all discarded whole. A control byte
// inside a CSI drops the sequence and is then decoded itself; if it arrives right after "ESC [",
// the "[" is first taken as Alt+'['.
TEST(KeyDecode, GarbageIsDropped) {
    expect_decodes({
        {"\xff", {}},
        {"\xc3(", {key('(')}},
        {"\xe2\x82" "a", {key('a')}},
        {"\xed\xa0\x80", {}},           // surrogate
        {"\xc0\xaf", {}},               // overlong
        {"\xf4\x90\x80\x80", {}},       // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", {}},
        {"\x80\x9b" "b", {key('b')}},
        {"\033\xff", {key(27)}},
        {"\033[99999999999999999999A", {}},
        {"\033[1;99999999999A", {}},
        {"\033[1;5;7;9A", {}},
        {"\033[2$x", {}},
        {"\033[1\x01", {key(1, CTRL)}},
        {"\033[\x01", {key('[', ALT), key(1, CTRL)}},
        {"\033[" + std::string(100, '1') + "Ab", {key('b')}},
        {"\033[" + std::string(100, ';') + "~\033[A", {key(TK_UP)}},
        {"\033[1" + std::string(100, '$') + "x!", {key('!')}},
        // Long, then broken by a parameter byte after an intermediate one.
        {"\033[" + std::string(100, '0') + " 0a", {key('0'), key('a')}},
    });
}

// ---------------------------------------------------------------- timing

struct TimeoutCase {
    // These are the bytes fed at T0, with no later read.
    std::string bytes;
    Events before;  // at once
    Events after;   // once ESC_TIMEOUT_MS has passed
};

// Each case leaves something pending. The wait counts down from T0, nothing comes out one
// millisecond early, and the after events appear exactly at ESC_TIMEOUT_MS.
TEST(KeyDecode, PendingUntilTimeout) {
    const TimeoutCase cases[] = {
        {"\033", {}, {key(27)}},
        {"\033\033", {key(27)}, {key(27)}},
        {"a\033", {key('a')}, {key(27)}},
        {"\033[", {}, {key('[', ALT)}},
        {"\033O", {}, {key('O', ALT)}},
        {"\033[1;5", {}, {}},
        {"\033[[", {}, {}},
        {"\xc3", {}, {}},
        {"\033\xe2\x82", {}, {}},
        {"\033[200~a\r", {pasted('a')}, {pasted(13)}},
        // A lone ESC that long inside a paste: the end marker was lost.
        {"\033[200~ab\033", {pasted('a'), pasted('b')}, {key(27)}},
        {"\033[200~a\033[20", {pasted('a')}, {}},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        KeyDecoder d;
        Events out;
        decode_bytes(d, c.bytes, T0, out);
        EXPECT_EQ(out, c.before);
        // At T0 the full timeout remains. Ten milliseconds later, ESC_TIMEOUT_MS - 10 remains.
        EXPECT_EQ(decoder_wait_ms(d, T0), ESC_TIMEOUT_MS);
        EXPECT_EQ(decoder_wait_ms(d, T0 + 10), ESC_TIMEOUT_MS - 10);
        out.clear();
        // This is the boundary check: one millisecond short of the timeout must flush nothing.
        decode_timeout(d, T0 + ESC_TIMEOUT_MS - 1, out);
        EXPECT_EQ(out, Events{});
        // Reaching exactly T0 + ESC_TIMEOUT_MS flushes, so the comparison includes equality.
        decode_timeout(d, T0 + ESC_TIMEOUT_MS, out);
        EXPECT_EQ(out, c.after);
        // Once flushed, nothing stays pending.
        EXPECT_EQ(decoder_wait_ms(d, T0 + ESC_TIMEOUT_MS), -1);
        out.clear();
        // The later 'x' shows that the decoder has recovered. Whether it counts as pasted depends
        // on whether the paste is still open.
        decode_bytes(d, "x", T0 + 100, out);
        // Still inside a paste whose end has not come, the x belongs to it.
        EXPECT_EQ(out, Events{d.in_paste ? pasted('x') : key('x')});
    }
}

// A paste starts but its end never arrives. An ESC that stays alone for the full timeout is
// treated as a real Esc and closes the paste, so the following arrow is a plain key rather than
// pasted text.
TEST(KeyDecode, LostPasteEndGivesTheKeyboardBack) {
    KeyDecoder d;
    Events out;
    decode_bytes(d, "\033[200~ab", T0, out);
    decode_bytes(d, "\033", T0 + 500, out);  // the user presses Esc
    decode_timeout(d, T0 + 500 + ESC_TIMEOUT_MS, out);
    decode_bytes(d, "\033[A", T0 + 1000, out);
    EXPECT_EQ(out, (Events{pasted('a'), pasted('b'), key(27), key(TK_UP)}));
    EXPECT_FALSE(d.in_paste);
}

// Only the gap between the two reads changes. Below ESC_TIMEOUT_MS the pair is Alt+x; from
// ESC_TIMEOUT_MS onward it is Esc and then x. ESC_TIMEOUT_MS - 1 and ESC_TIMEOUT_MS fix the edge.
TEST(KeyDecode, LateByteAfterEscIsNotAlt) {
    // The next read resolves a stale ESC even when decode_timeout was not called.
    const struct {
        int64_t gap;
        Events expected;
    } cases[] = {
        {0, {key('x', ALT)}},
        {ESC_TIMEOUT_MS - 1, {key('x', ALT)}},
        {ESC_TIMEOUT_MS, {key(27), key('x')}},
        {1000, {key(27), key('x')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        KeyDecoder d;
        Events out;
        decode_bytes(d, "\033", T0, out);
        decode_bytes(d, "x", T0 + c.gap, out);
        EXPECT_EQ(out, c.expected);
    }
}

// The sequence started at T0, so at T0 + 20 only ESC_TIMEOUT_MS - 20 remain, even though the
// latest bytes arrived then.
TEST(KeyDecode, PendingTimeCountsFromTheFirstByte) {
    KeyDecoder d;
    Events out;
    decode_bytes(d, "\033[1", T0, out);
    decode_bytes(d, ";5", T0 + 20, out);
    EXPECT_EQ(decoder_wait_ms(d, T0 + 20), ESC_TIMEOUT_MS - 20);
    // A key completed, then a new sequence starts: its own time counts.
    decode_bytes(d, "D\033", T0 + 22, out);
    EXPECT_EQ(out, Events{key(TK_LEFT, CTRL)});
    // The new ESC arrived at T0 + 22, so its countdown starts over at the full ESC_TIMEOUT_MS.
    EXPECT_EQ(decoder_wait_ms(d, T0 + 22), ESC_TIMEOUT_MS);
}

// ---------------------------------------------------------------- garbage

TEST(KeyDecode, NeverEndingSequenceStaysBounded) {
    // Ten thousand reads of "12;" build a sequence of more than 30000 bytes. After each read, no
    // more than 65 bytes may be held.
    KeyDecoder d;
    Events out;
    decode_bytes(d, "\033[", T0, out);
    for (int i = 0; i < 10000; ++i) {
        decode_bytes(d, "12;", T0, out);
        ASSERT_LE(d.pending.size(), 65u);
    }
    // The final byte ends the sequence, and all of it is dropped: out stays empty.
    decode_bytes(d, "A", T0, out);  // its end: swallowed whole
    EXPECT_EQ(out, Events{});
    EXPECT_EQ(decoder_wait_ms(d, T0), -1);

    // A long run of digits with no end is held to the same bound. At the timeout it is discarded
    // without producing Alt+'[', which is why out ends up holding only 'q'.
    decode_bytes(d, "\033[" + std::string(5000, '7'), T0, out);
    EXPECT_LE(d.pending.size(), 65u);
    decode_timeout(d, T0 + ESC_TIMEOUT_MS, out);
    EXPECT_EQ(decoder_wait_ms(d, T0 + ESC_TIMEOUT_MS), -1);
    decode_bytes(d, "q", T0 + 100, out);
    EXPECT_EQ(out, Events{key('q')});
}

// Valid codes are Unicode code points plus the decoder's own key codes. TK_F1 through TK_KP_BEGIN
// are treated as one contiguous run, just as EveryKeyAndPrintableHasAPair walks them.
bool is_known_code(uint32_t code) { return code <= 0x10FFFF || (code >= TK_F1 && code <= TK_KP_BEGIN); }

TEST(KeyDecode, RandomBytesDecodeTheSameInAnySplit) {
    // A fixed seed makes every round, and so every failure, repeat exactly.
    std::mt19937 rng(20240611);
    // ESC, '[' and 'O' appear several times so that sequence starts come up often. Partial UTF-8
    // and invalid bytes are mixed in too.
    const std::string alphabet = "\033\033\033[[[OO0123456789;;:~u?cABDPRZpxM\r\n\x7f\x03\x01 aZ\xc3\xa9\xe2\x82\xff\x80";
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        size_t len = rng() % 120;
        for (size_t i = 0; i < len; ++i)
            bytes += rng() % 8 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
        // In a quarter of the rounds a paste start is inserted. Its position ranges over size+1
        // places, so it can land at the very end.
        if (rng() % 4 == 0) bytes.insert(rng() % (bytes.size() + 1), "\033[200~");
        SCOPED_TRACE(printable(bytes));

        KeyDecoder whole;
        Events expected;
        // The reference result comes from feeding the whole input in one read.
        decode_bytes(whole, bytes, T0, expected);

        KeyDecoder d;
        Events out;
        for (size_t pos = 0; pos < bytes.size();) {
            // Chunks are 1 to 9 bytes long. The last chunk may reach past the end, where substr
            // stops at the string's end.
            size_t n = 1 + rng() % 9;
            decode_bytes(d, std::string_view(bytes).substr(pos, n), T0, out);
            ASSERT_LE(d.pending.size(), 65u);
            pos += n;
        }
        ASSERT_EQ(out, expected);
        // The bytes still pending must match as well, so no way of splitting leaves the decoder in
        // a different state.
        ASSERT_EQ(d.pending, whole.pending);

        decode_timeout(d, T0 + ESC_TIMEOUT_MS, out);
        // After the timeout every sequence is resolved, however the random bytes ended.
        ASSERT_EQ(decoder_wait_ms(d, T0 + ESC_TIMEOUT_MS), -1);
        for (const TermEvent& e : out) {
            if (e.type != TermEventType::KEY) continue;
            ASSERT_TRUE(is_known_code(e.code)) << e.code;
            uint8_t scan = 0, ascii = 0;
            // The result is ignored. The call only has to handle every code the decoder can
            // produce.
            bios_map(e.code, e.mods, scan, ascii);
        }
    }
}

// ---------------------------------------------------------------- BIOS map

struct BiosCase {
    // A decoder code and its modifiers go in; the expected PC scan code and ASCII byte come out.
    uint32_t code;
    uint8_t mods;
    uint8_t scan;
    uint8_t ascii;
};

// Plain characters keep their ASCII byte with their US scan code. Alt clears the ASCII byte, and
// Alt on digits uses its own scan codes. Ctrl on letters gives control codes, and keys outside
// ASCII get scan 0 with a code page byte.
TEST(BiosMap, PcKeyboardPairs) {
    const BiosCase cases[] = {
        {'e', 0, 0x12, 'e'},         {'E', SHIFT, 0x12, 'E'},     {'?', SHIFT, 0x35, '?'},
        {' ', 0, 0x39, ' '},         {'1', 0, 0x02, '1'},         {'\\', 0, 0x2B, '\\'},
        {0xE9, 0, 0, 0x82},          {0x2591, 0, 0, 0xB0},        {0xA0, 0, 0, 0xFF},
        {1, CTRL, 0x1E, 1},          {5, CTRL, 0x12, 5},          {4, CTRL, 0x20, 4},
        {26, CTRL, 0x2C, 26},        {'a', CTRL, 0x1E, 1},        {'Z', CTRL | SHIFT, 0x2C, 26},
        {' ', CTRL, 0x39, ' '},      {0x1C, CTRL, 0x2B, 0x1C},    {'[', CTRL, 0x1A, 0x1B},
        {9, 0, 0x0F, 9},             {9, SHIFT, 0x0F, 0},         {13, 0, 0x1C, 13},
        {13, CTRL, 0x1C, 10},        {8, 0, 0x0E, 8},             {8, SHIFT, 0x0E, 8},
        {8, CTRL, 0x0E, 0x7F},       {27, 0, 0x01, 27},
        {'e', ALT, 0x12, 0},         {'E', ALT, 0x12, 0},         {'a', ALT | CTRL, 0x1E, 0},
        {'1', ALT, 0x78, 0},         {'9', ALT, 0x80, 0},         {'0', ALT, 0x81, 0},
        {',', ALT, 0x33, 0},         {'/', ALT, 0x35, 0},
        {TK_F1, 0, 0x3B, 0},         {TK_F10, 0, 0x44, 0},        {TK_F11, 0, 0x85, 0},
        {TK_F12, 0, 0x86, 0},        {TK_F1, SHIFT, 0x54, 0},     {TK_F10, SHIFT, 0x5D, 0},
        {TK_F1, CTRL, 0x5E, 0},      {TK_F10, CTRL, 0x67, 0},     {TK_F1, ALT, 0x68, 0},
        {TK_F10, ALT, 0x71, 0},      {TK_F5, SHIFT, 0x58, 0},
        {TK_HOME, 0, 0x47, 0},       {TK_UP, 0, 0x48, 0},         {TK_PGUP, 0, 0x49, 0},
        {TK_LEFT, 0, 0x4B, 0},       {TK_RIGHT, 0, 0x4D, 0},      {TK_END, 0, 0x4F, 0},
        {TK_DOWN, 0, 0x50, 0},       {TK_PGDN, 0, 0x51, 0},       {TK_INS, 0, 0x52, 0},
        {TK_DEL, 0, 0x53, 0},        {TK_DEL, SHIFT, 0x53, 0},    {TK_UP, SHIFT, 0x48, 0},
        {TK_LEFT, CTRL, 0x73, 0},    {TK_RIGHT, CTRL, 0x74, 0},   {TK_END, CTRL, 0x75, 0},
        {TK_PGDN, CTRL, 0x76, 0},    {TK_HOME, CTRL, 0x77, 0},    {TK_PGUP, CTRL, 0x84, 0},
        {TK_UP, CTRL, 0x8D, 0},      {TK_DOWN, CTRL, 0x91, 0},    {TK_INS, CTRL, 0x92, 0},
        {TK_DEL, CTRL, 0x93, 0},     {TK_HOME, ALT, 0x97, 0},     {TK_UP, ALT, 0x98, 0},
        {TK_PGUP, ALT, 0x99, 0},     {TK_LEFT, ALT, 0x9B, 0},     {TK_RIGHT, ALT, 0x9D, 0},
        {TK_END, ALT, 0x9F, 0},      {TK_DOWN, ALT, 0xA0, 0},     {TK_PGDN, ALT, 0xA1, 0},
        {TK_INS, ALT, 0xA2, 0},      {TK_DEL, ALT, 0xA3, 0},
        {TK_KP_7, 0, 0x47, '7'},     {TK_KP_8, 0, 0x48, '8'},     {TK_KP_9, 0, 0x49, '9'},
        {TK_KP_4, 0, 0x4B, '4'},     {TK_KP_5, 0, 0x4C, '5'},     {TK_KP_6, 0, 0x4D, '6'},
        {TK_KP_1, 0, 0x4F, '1'},     {TK_KP_2, 0, 0x50, '2'},     {TK_KP_3, 0, 0x51, '3'},
        {TK_KP_0, 0, 0x52, '0'},     {TK_KP_DOT, 0, 0x53, '.'},   {TK_KP_ENTER, 0, 0x1C, 13},
        {TK_KP_PLUS, 0, 0x4E, '+'},  {TK_KP_MINUS, 0, 0x4A, '-'}, {TK_KP_MUL, 0, 0x37, '*'},
        {TK_KP_DIV, 0, 0x35, '/'},   {TK_KP_BEGIN, 0, 0x4C, 0},   {TK_KP_8, SHIFT, 0x48, 0},
    };
    for (const BiosCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code << " mods " << int(c.mods));
        // The 0xAA sentinels show that both outputs really get written, including the cases that
        // expect 0.
        uint8_t scan = 0xAA, ascii = 0xAA;
        ASSERT_TRUE(bios_map(c.code, c.mods, scan, ascii));
        EXPECT_EQ(scan, c.scan);
        EXPECT_EQ(ascii, c.ascii);
    }
}

// When bios_map refuses a key it returns false. The sentinels 0xAA and 0xBB show it then leaves
// both outputs untouched.
TEST(BiosMap, KeysThePcCannotType) {
    const BiosCase cases[] = {
        {0, 0, 0, 0},          {0x20AC, 0, 0, 0},       {0x1F600, 0, 0, 0},    {0xE9, ALT, 0, 0},
        {TK_KP_7, ALT, 0, 0},  {'1', CTRL, 0, 0},       {0x1FFFFF, 0, 0, 0},   {0xD800, 0, 0, 0},
    };
    for (const BiosCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code << " mods " << int(c.mods));
        uint8_t scan = 0xAA, ascii = 0xBB;
        EXPECT_FALSE(bios_map(c.code, c.mods, scan, ascii));
        EXPECT_EQ(scan, 0xAA);
        EXPECT_EQ(ascii, 0xBB);
    }
}

// A character the code page lacks is typed as its one-letter Latin spelling, without a scan
// code, so that it is text only and never a menu's hot letter; one without such a spelling
// comes as the untypable key carrying the character, to be named where it is refused.
TEST(QueuedKey, LettersTheCodePageLacksAreSpelledOrCarriedToTheRefusal) {
    // queued says whether queued_key_for accepts the code. key is checked only when it does.
    struct Case {
        char32_t code;
        uint8_t mods;
        bool queued;
        QueuedKey key;
    };
    const Case cases[] = {
        {U'ü', 0, true, {0x00, 0x81, 0, 0, 0}},                // the code page's own
        {U'Ł', 0, true, {0x00, 'L', 0, 0, 0}},                 // Polish L with a stroke
        {U'ő', 0, true, {0x00, 'o', 0, 0, 0}},                 // Hungarian double acute
        {U'ț', SHIFT, true, {0x00, 't', SHIFT_LEFT, 0, 0}},    // Romanian comma below, with Shift held
        {U'€', 0, true, {SCAN_UNTYPABLE, ASCII_UNTYPABLE, 0, 0, U'€'}},    // only as "EUR"
        {U'中', 0, true, {SCAN_UNTYPABLE, ASCII_UNTYPABLE, 0, 0, U'中'}},  // no spelling at all
        {U'Ł', ALT, false, {}},                                // Alt or Ctrl with it is no key at all
        {U'中', CTRL, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.code));
        QueuedKey key;
        // The third argument is the paste number. 0 marks a typed key.
        ASSERT_EQ(queued_key_for(c.code, c.mods, 0, key), c.queued);
        if (c.queued) {
            EXPECT_EQ(key, c.key);
        }
    }
    // Pasted, the spelling is the same and the key keeps its paste.
    QueuedKey key;
    // A paste number of 7 shows up in the fourth field of the queued key.
    ASSERT_TRUE(queued_key_for(U'Ł', 0, 7, key));
    EXPECT_EQ(key, (QueuedKey{0x00, 'L', 0, 7, 0}));
}

TEST(BiosMap, EveryKeyAndPrintableHasAPair) {
    // Every key code the decoder defines needs a pair with a nonzero scan code.
    for (uint32_t code = TK_F1; code <= TK_KP_BEGIN; ++code) {
        uint8_t scan = 0, ascii = 0;
        EXPECT_TRUE(bios_map(code, 0, scan, ascii)) << std::hex << code;
        EXPECT_NE(scan, 0) << std::hex << code;
    }
    // Shift never changes a character's pair: the character already says it.
    for (uint32_t ch = 0x20; ch < 0x7F; ++ch) {
        uint8_t scan = 0, ascii = 0, shifted_scan = 0, shifted_ascii = 0;
        ASSERT_TRUE(bios_map(ch, 0, scan, ascii)) << ch;
        ASSERT_TRUE(bios_map(ch, SHIFT, shifted_scan, shifted_ascii)) << ch;
        // The scan code must agree with us_scan_code for every printable ASCII character.
        EXPECT_EQ(scan, us_scan_code(ch));
        EXPECT_NE(scan, 0) << ch;
        EXPECT_EQ(ascii, ch);
        EXPECT_EQ(shifted_scan, scan);
        EXPECT_EQ(shifted_ascii, ascii);
    }
}

// ---------------------------------------------------------------- bytes to PC keys

struct PathCase {
    // bytes is the raw terminal input. The other fields are the expected PC pair and the decoder's
    // modifiers.
    std::string bytes;
    uint8_t scan;
    uint8_t ascii;
    uint8_t mods;
};

// This runs each case end to end: the bytes are decoded and the resulting key is mapped. For
// example, "\033[97;5u" decodes to locks(0) and Ctrl+a, which maps to 0x1E with 1.
TEST(BiosMap, TerminalBytesToPcKeys) {
    const PathCase cases[] = {
        {"e", 0x12, 'e', 0},
        {"E", 0x12, 'E', 0},
        {"?", 0x35, '?', 0},
        {"\xc3\xa9", 0, 0x82, 0},
        {"\x7f", 0x0E, 8, 0},
        {"\b", 0x0E, 8, 0},
        {"\r", 0x1C, 13, 0},
        {"\t", 0x0F, 9, 0},
        {"\x01", 0x1E, 1, CTRL},
        {"\x05", 0x12, 5, CTRL},
        {"\x04", 0x20, 4, CTRL},
        {"\033e", 0x12, 0, ALT},
        {"\0331", 0x78, 0, ALT},
        {"\033[Z", 0x0F, 0, SHIFT},
        {"\033[3;2~", 0x53, 0, SHIFT},
        {"\033[1;5D", 0x73, 0, CTRL},
        {"\033[1;3A", 0x98, 0, ALT},
        {"\033OP", 0x3B, 0, 0},
        {"\033[21~", 0x44, 0, 0},
        {"\033[[E", 0x3F, 0, 0},
        {"\033[15;2~", 0x58, 0, SHIFT},
        {"\033[24;3~", 0x8C, 0, ALT},
        {"\033[127;2u", 0x0E, 8, SHIFT},
        {"\033[127;5u", 0x0E, 0x7F, CTRL},
        {"\033[97;5u", 0x1E, 1, CTRL},
        {"\033[27u", 0x01, 27, 0},
        {"\033[27;5;13~", 0x1C, 10, CTRL},
        {"\033Ox", 0x48, '8', 0},
        {"\033[57407;129u", 0x48, '8', 0},
        {"\033On", 0x53, '.', 0},
        {"\033OM", 0x1C, 13, 0},
        {"\033Oo", 0x35, '/', 0},
        {"\033OE", 0x4C, 0, 0},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        Events events = decode_reads({c.bytes});
        ASSERT_FALSE(events.empty());
        // Only the last event is checked, which skips the LOCKS event that CSI u input puts first.
        const TermEvent& e = events.back();
        ASSERT_EQ(e.type, TermEventType::KEY);
        uint8_t scan = 0, ascii = 0;
        ASSERT_TRUE(bios_map(e.code, e.mods, scan, ascii));
        EXPECT_EQ(scan, c.scan);
        EXPECT_EQ(ascii, c.ascii);
        // The modifiers come from the decoder, not the map, and are checked as well.
        EXPECT_EQ(e.mods, c.mods);
    }
}

}  // namespace
