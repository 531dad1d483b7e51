// Texts as the book keeps them (code page 437 bytes) and as the world writes them
// (UTF-8, or Windows-1252 from older programs): the conversions both ways, the
// spelling of a letter the code page lacks, the accent-blind fold and the plain
// byte comparison. The program, its model and quillmarker-book all use these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------- comparing

// -1, 0 or 1 comparing byte by byte; a text sorts before its extensions.
int compare_text(std::string_view a, std::string_view b, int ignore_case);

// ---------------------------------------------------------------- UTF-8

// Appends the UTF-8 form of a character.
void append_utf8(std::string& out, char32_t c);
// One character read from byte i of a UTF-8 text.
struct Utf8Read {
    char32_t c = 0;
    size_t length = 0;        // 0: byte i does not start a well-formed character
    bool incomplete = false;  // well-formed so far, but the text ends inside the character
};
// The one UTF-8 decoder, strict: overlong forms, surrogates and values past U+10FFFF are
// not characters. Reading a stream, `incomplete` says to wait for more bytes.
Utf8Read read_utf8(std::string_view text, size_t i);
// The character starting at byte i of a UTF-8 text and its length in bytes. A byte that
// does not start a well-formed character (overlong forms, surrogates and values past
// U+10FFFF included) gives U+FFFD with length 1.
char32_t decode_utf8(std::string_view text, size_t i, size_t& length);
// Whether the bytes are valid UTF-8.
bool is_utf8(std::string_view text);
// Whether the text is printable ASCII only, which is the same in UTF-8 and in the code page.
bool is_plain_ascii(std::string_view text);
// Windows-1252 (what older mail programs write) as UTF-8.
std::string cp1252_to_utf8(std::string_view text);
// Text in a named character set as UTF-8; false when the set is unknown or the text is not in it.
bool charset_to_utf8(std::string_view charset, std::string_view text, std::string& out);

// ---------------------------------------------------------------- code page 437

// The closest plain form in the code page of a character it lacks, from the C library's
// Latin spelling table: "L" for Ł, "o" for ő, "EUR" for €; "?" when the table has none.
std::string latin_spelling(char32_t c);
// The one code page byte that stands for a character: its own, else a spelling of exactly
// one character; 0 when there is none (typing puts one character for one character).
uint8_t book_char_for(char32_t c);
// A code page 437 byte string of a UTF-8 text. A character the code page lacks becomes its
// closest plain form (EUR for the euro sign), or '?' when there is none; each such change is
// added to `changes` as `"€" as "EUR"` (once per character). Line breaks and tabs become blanks.
std::string utf8_to_book_text(std::string_view text, std::vector<std::string>& changes);
// UTF-8 of a code page 437 byte string.
std::string book_text_to_utf8(std::string_view text);

// ---------------------------------------------------------------- the accent fold

namespace text_detail {
// The plain letters of code page 437's accented letters 0x80-0xA5, as a
// reader of the name would spell it without accents; '-' keeps the byte.
// Æ has no one-letter plain form, so it only meets its lower case æ.
inline constexpr char ACCENTED[] =
    "cueaaaaceeeiiiaa"  // Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "e--ooouuyou-----"  // É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounn";           // á í ó ú ñ Ñ

constexpr std::array<unsigned char, 256> make_accent_fold() {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(b);
    for (int b = 'A'; b <= 'Z'; ++b) t[b] = static_cast<unsigned char>(b - 'A' + 'a');
    for (int b = 0x80; b <= 0xA5; ++b)
        if (ACCENTED[b - 0x80] != '-') t[b] = static_cast<unsigned char>(ACCENTED[b - 0x80]);
    t[0x92] = 0x91;
    return t;
}
}  // namespace text_detail

// The letter each code page 437 byte is compared as: lower case, accents dropped
// (0x81 ü -> u, 0x90 É -> e); every other byte stands for itself.
inline constexpr std::array<unsigned char, 256> ACCENT_FOLD = text_detail::make_accent_fold();
static_assert(ACCENT_FOLD[0x81] == 'u' && ACCENT_FOLD[0x90] == 'e' && ACCENT_FOLD[0xA5] == 'n' &&
              ACCENT_FOLD[0x9B] == 0x9B);

inline unsigned char fold_cp437(unsigned char ch) { return ACCENT_FOLD[ch]; }
// The folded form of a whole code page text.
std::string fold_text(std::string_view text);
