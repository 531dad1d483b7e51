#include "platform/platform.h"

#include <unordered_map>

#include "platform/text.h"

namespace {

constexpr char32_t LOW[32] = {U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙',
                              U'♂', U'♀', U'♪', U'♫', U'☼', U'►', U'◄', U'↕', U'‼', U'¶', U'§',
                              U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼'};

constexpr char32_t HIGH[129] =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// Plain ASCII looks for the glyphs a non-UTF-8 terminal cannot show; 0 marks
// the line-drawing bytes, which go through the terminal's line-drawing set. The
// diamond goes there too where the set has one; '*' is its look elsewhere.
constexpr char LOW_ASCII[33] = " ooV***o.oOmf//*><|!PS_|^v><L-^v";
constexpr char HIGH_ASCII[129] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###\0\0\0\0\0\0\0\0\0\0\0\0\0"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    "\0\0\0\0\0\0\0\0\0\0\0#####"
    "aBrpSsutPOOd8oen"
    "=+><()/~o..Vn2# ";

}  // namespace

char32_t cp437_to_unicode(uint8_t ch) {
    if (ch < 0x20) return LOW[ch];
    if (ch == 0x7F) return U'⌂';
    if (ch < 0x80) return ch;
    return HIGH[ch - 0x80];
}

uint8_t unicode_to_cp437(char32_t cp) {
    static const std::unordered_map<char32_t, uint8_t> reverse = [] {
        std::unordered_map<char32_t, uint8_t> m;
        for (int b = 0xFF; b >= 1; --b) m[cp437_to_unicode(static_cast<uint8_t>(b))] = static_cast<uint8_t>(b);
        return m;
    }();
    if (cp >= 0x20 && cp < 0x7F) return static_cast<uint8_t>(cp);
    auto it = reverse.find(cp);
    return it == reverse.end() ? 0 : it->second;
}

char cp437_ascii_standin(uint8_t ch) {
    if (ch < 0x20) return LOW_ASCII[ch];
    if (ch == 0x7F) return '^';
    if (ch < 0x80) return static_cast<char>(ch);
    return HIGH_ASCII[ch - 0x80];
}

std::string cp437_to_utf8(const std::string& bytes) { return book_text_to_utf8(bytes); }
