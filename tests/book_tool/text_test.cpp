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
        {"bad \xFF byte", "bad ? byte", {"\"\xFF\" as \"?\""}},
        {"\xE2\x99\xA5 \xE2\x95\x94", "\x03 \xC9", {}},  // the code page's own glyphs are exact
    };
    for (const Case& c : cases) {
        std::vector<std::string> changes;
        EXPECT_EQ(utf8_to_book_text(c.utf8, changes), c.book) << c.utf8;
        EXPECT_EQ(changes, c.changes) << c.utf8;
    }
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        std::vector<std::string> changes;
        EXPECT_EQ(utf8_to_book_text(book_text_to_utf8(byte), changes), byte) << b;
    }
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

TEST(BookToolText, CityStateZipSplitsOnlyWhereItJoinsBackTheSame) {
    struct Case {
        const char* line;
        const char* city;
        const char* state;
        const char* zip;
    };
    const Case cases[] = {
        {"Old Town, ST 12345", "Old Town", "ST", "12345"},
        {"Springfield, IL", "Springfield", "IL", ""},
        {"Berlin 10115", "Berlin", "", "10115"},
        {"London, SW1A 1AA", "London", "SW1A", "1AA"},
        {"Weird;;Town,,  no zip  ", "Weird;;Town,", " no zip  ", ""},
        {"Ulm,  89073", "Ulm,  89073", "", ""},  // joined back it would lose a blank
        {"Paris", "Paris", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const CityStateZip parts = split_city_state_zip(c.line);
        EXPECT_EQ(parts.city, c.city) << c.line;
        EXPECT_EQ(parts.state, c.state) << c.line;
        EXPECT_EQ(parts.zip, c.zip) << c.line;
        EXPECT_EQ(join_city_state_zip(parts.city, parts.state, parts.zip), c.line);
    }
}

}  // namespace
