/*
 * Gives the scan code of the US-layout key that types a character, shifted or not, as one byte; a
 * character with no key gives 0.
 */
#include <cctype>

#include "platform/keydecode.h"

uint8_t us_scan_code(uint32_t ch) {
    static constexpr const char* ROWS[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
    static constexpr const char* SHIFTED[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "ZXCVBNM<>?"};
    static constexpr uint8_t FIRST[] = {0x02, 0x10, 0x1E, 0x2C};
    if (ch == ' ') return 0x39;
    if (ch == '\\' || ch == '|') return 0x2B;
    if (ch == 13) return 0x1C;
    if (ch == 9) return 0x0F;
    if (ch == 27) return 0x01;
    if (ch == 8) return 0x0E;
    if (ch >= 0x80) return 0;
    // A character's index in its ROWS or SHIFTED row is added to that row's FIRST code: 'W' is
    // index 1 of row 1, so FIRST[1] + 1. Each SHIFTED row must match its ROWS row in length.
    for (int r = 0; r < 4; ++r)
        for (int i = 0; ROWS[r][i]; ++i)
            if (static_cast<uint32_t>(static_cast<unsigned char>(ROWS[r][i])) == ch ||
                static_cast<uint32_t>(static_cast<unsigned char>(SHIFTED[r][i])) == ch)
                return static_cast<uint8_t>(FIRST[r] + i);
    return 0;
}
