// The text helpers the formats rely on: code page 437 from UTF-8 with the closest
// plain form, the accent-blind fold, the note wrap and the city-state-zip split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_tool/book_tool.h"

namespace {

TEST(BookToolText, Utf8BecomesCodePage437OrItsClosestPlainForm) {
    struct Case {
        const char* utf8;
        const char* book;
        std::vector<std::string> changes;
    };
    const Case cases[] = {
        {"Jos\xC3\xA9 M\xC3\xBCller \xC3\x84rzte", "Jos\x82 M\x81ller \x8Erzte", {}},
        {"5 \xE2\x82\xAC", "5 EUR", {"\"\xE2\x82\xAC\" as \"EUR\""}},
        {"\xC5\x90rs \xC5\x91z", "Ors oz", {"\"\xC5\x90\" as \"O\"", "\"\xC5\x91\" as \"o\""}},
        {"\xE2\x80\x9CQuoted\xE2\x80\x9D", "\"Quoted\"", {"\"\xE2\x80\x9C\" as \"\"\"", "\"\xE2\x80\x9D\" as \"\"\""}},
        {"tab\there\r\nnext", "tab here  next", {}},
        {"bad \xFF byte", "bad ? byte", {"\"\\xFF\" as \"?\""}},
        // Scripts the code page lacks are read in Latin letters, a run of them at once.
        {"\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2",
         "Dmitrij Ivanov",
         {"\"\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\" as \"Dmitrij Ivanov\""}},
        {"\xCE\x93\xCE\xB9\xCF\x8E\xCF\x81\xCE\xB3\xCE\xBF\xCF\x82 (GR)", "Giorgos (GR)",
         {"\"\xCE\x93\xCE\xB9\xCF\x8E\xCF\x81\xCE\xB3\xCE\xBF\xCF\x82 (GR)\" as \"Giorgos (GR)\""}},
        {"\xE2\x99\xA5 \xE2\x95\x94", "\x03 \xC9", {}},  // the code page's own glyphs are exact
    };
    for (const Case& c : cases) {
        std::vector<std::string> changes;
        EXPECT_EQ(utf8_to_book_text(c.utf8, changes), c.book) << c.utf8;
        EXPECT_EQ(changes, c.changes) << c.utf8;
        for (const std::string& change : changes) EXPECT_TRUE(is_utf8(change)) << change;
    }
    // Han is read as words too, never as question marks.
    std::vector<std::string> changes;
    const std::string tokyo = utf8_to_book_text("\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E", changes);
    EXPECT_EQ(tokyo.find('?'), std::string::npos) << tokyo;
    EXPECT_TRUE(is_plain_ascii(tokyo)) << tokyo;
    EXPECT_GT(tokyo.size(), 4u);
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        std::vector<std::string> byte_changes;
        EXPECT_EQ(utf8_to_book_text(book_text_to_utf8(byte), byte_changes), byte) << b;
    }
}

// Plain text is looked over eight bytes at a time: a byte outside blank..tilde is found
// wherever it stands, in a whole word or in the few bytes after the last one.
TEST(BookToolText, PlainAsciiIsFoundByteForByte) {
    for (size_t length = 1; length <= 17; ++length)
        for (size_t at = 0; at < length; ++at)
            for (const int b : {0x00, 0x09, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xA0, 0xFF}) {
                std::string text(length, 'a');
                text[at] = static_cast<char>(b);
                EXPECT_EQ(is_plain_ascii(text), b >= 0x20 && b < 0x7F) << length << " " << at << " " << b;
            }
    EXPECT_TRUE(is_plain_ascii(""));
}

TEST(BookToolText, FoldMakesLettersPlainAndLowerCase) {
    EXPECT_EQ(fold_text("J\x81rgen M\x9Aller JOS\x90 \x8E\x99\x9A \xA4"), "jurgen muller jose aou n");
    EXPECT_EQ(fold_text("\xC9\xE1\xB0 1-2"), "\xC9\xE1\xB0 1-2");  // not letters: kept as they are
}

TEST(BookToolText, WrapBreaksAfterABlankAndLosesNothing) {
    const std::string text = "The quick brown fox jumps over the lazy dog and keeps running far away";
    const std::vector<std::string> pieces = wrap_text(text, 20);
    std::string joined;
    for (const std::string& p : pieces) {
        EXPECT_LE(p.size(), 20u);
        joined += p;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(pieces[0], "The quick brown fox ");
    EXPECT_EQ(wrap_text(std::string(50, 'x'), 48), (std::vector<std::string>{std::string(48, 'x'), "xx"}));
}

// The city line is split by the postcode's shape, wherever the code stands; a line that the
// parts cannot give back stays whole in the locality.
TEST(BookToolText, CityLineSplitsByThePostcodesShape) {
    struct Case {
        const char* line;
        const char* city;
        const char* state;
        const char* zip;
    };
    const Case cases[] = {
        {"Old Town, ST 12345", "Old Town", "ST", "12345"},
        {"Springfield, IL 62701-1234", "Springfield", "IL", "62701-1234"},
        {"Springfield, IL", "Springfield", "IL", ""},
        {"London SW1A 1AA", "London", "", "SW1A 1AA"},
        {"London, SW1A 1AA", "London", "", "SW1A 1AA"},
        {"Manchester M1 1AE", "Manchester", "", "M1 1AE"},
        {"Ottawa, ON K1A 0B1", "Ottawa", "ON", "K1A 0B1"},
        {"1012 AB Amsterdam", "Amsterdam", "", "1012 AB"},
        {"Amsterdam 1012 AB", "Amsterdam", "", "1012 AB"},
        {"10115 Berlin", "Berlin", "", "10115"},
        {"Berlin 10115", "Berlin", "", "10115"},
        {"75008 Paris", "Paris", "", "75008"},
        {"00-950 Warszawa", "Warszawa", "", "00-950"},
        {"114 55 Stockholm", "Stockholm", "", "114 55"},
        {"D-10115 Berlin", "Berlin", "", "D-10115"},
        {"Weird;;Town,,  no zip  ", "Weird;;Town,,  no zip  ", "", ""},
        {"Ulm,  89073", "Ulm,  89073", "", ""},
        {"Paris", "Paris", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const CityStateZip parts = split_city_state_zip(c.line);
        EXPECT_EQ(parts.city, c.city) << c.line;
        EXPECT_EQ(parts.state, c.state) << c.line;
        EXPECT_EQ(parts.zip, c.zip) << c.line;
    }
    // Joined, a continental code goes first, every other after the city.
    EXPECT_EQ(join_city_state_zip("Amsterdam", "", "1012 AB"), "1012 AB Amsterdam");
    EXPECT_EQ(join_city_state_zip("London", "", "SW1A 1AA"), "London SW1A 1AA");
    EXPECT_EQ(join_city_state_zip("Ottawa", "ON", "K1A 0B1"), "Ottawa, ON K1A 0B1");
}

TEST(BookToolText, NamesSplitIntoTheirParts) {
    struct Case {
        const char* name;
        NameParts parts;  // family, given, additional, prefix, suffix
    };
    const Case cases[] = {
        {"John Doe", {"Doe", "John", "", "", ""}},
        {"Mr. John Richter James Doe Sr.", {"Doe", "John", "Richter James", "Mr.", "Sr."}},
        {"Dr. Jane Smith, PhD", {"Smith", "Jane", "", "Dr.", "PhD"}},
        {"Jan van der Berg", {"van der Berg", "Jan", "", "", ""}},
        {"van der Berg, Jan", {"van der Berg", "Jan", "", "", ""}},
        {"Doe, Mr. John Jr.", {"Doe", "John", "", "Mr.", "Jr."}},
        {"Ludwig van Beethoven", {"van Beethoven", "Ludwig", "", "", ""}},
        {"Leonardo da Vinci", {"da Vinci", "Leonardo", "", "", ""}},
        {"Henry Ford III", {"Ford", "Henry", "", "", "III"}},
        {"Madonna", {"", "Madonna", "", "", ""}},
        {"", {"", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        const NameParts p = split_name(c.name);
        EXPECT_EQ(p.family, c.parts.family) << c.name;
        EXPECT_EQ(p.given, c.parts.given) << c.name;
        EXPECT_EQ(p.additional, c.parts.additional) << c.name;
        EXPECT_EQ(p.prefix, c.parts.prefix) << c.name;
        EXPECT_EQ(p.suffix, c.parts.suffix) << c.name;
    }
}

// A UUID is kept in the 31 characters of spare_text_a in a compact form that gives back
// exactly what came in; any other text is itself.
TEST(BookToolText, UuidsAreKeptCompactAndComeBackExactly) {
    for (const char* uid : {"f81d4fae-7dec-11d0-a765-00a0c91e6bf6", "F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6",
                            "urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6", "urn:uuid:00000000-0000-0000-0000-000000000000"}) {
        const std::string compact = compact_uid(uid);
        EXPECT_LE(compact.size(), 31u) << uid;
        EXPECT_EQ(expand_uid(compact), uid);
    }
    EXPECT_EQ(compact_uid("F81d4fae-7DEC-11d0-a765-00a0c91e6bf6"), "");  // mixed case has no compact form
    EXPECT_EQ(compact_uid("short-id"), "");
    EXPECT_EQ(expand_uid("short-id"), "short-id");
    EXPECT_EQ(expand_uid("~x0123456789012345678901"), "~x0123456789012345678901");
}

}  // namespace
