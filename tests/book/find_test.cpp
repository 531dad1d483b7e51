#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "model/find.h"
#include "screens/files/files.h"
#include "support/harness.h"

namespace {

// Four addresses; the third belongs to named list 1 only, the others to list 2.
void make_small_book() {
    add_address("Anna Schmidt", 0x0002);
    set_field(*book.current, FIELD_CITY_STATE_ZIP, "Boston, MA 02110");
    add_address("J\x81rgen M\x81ller", 0x0002);  // Jürgen Müller
    const std::string_view notes[] = {"met at the harbour fair"};
    set_all_notes(*book.current, notes);
    add_address("\x90" "cole Normale", 0x0001);  // École Normale
    set_field(*book.current, FIELD_EMAIL, "info@ens.example");
    add_address("Bob Jones", 0x0002);
    set_field(*book.current, FIELD_WORK_PHONE, "555-0199");
}

struct FindCase {
    const char* what;
    const char* text;
    int start;          // the current address when the find starts
    bool include_start;
    int active_list;    // 0 for the Entire List
    int found;          // index of the address found, -1 for none
};

// gtest would otherwise print the case's bytes, padding and all.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.what; }

class Find : public ::testing::TestWithParam<FindCase> {
protected:
    void SetUp() override {
        reset_all();
        make_small_book();
        lists.slots[1].name = "Work";
        lists.slots[2].name = "Home";
    }
};

TEST_P(Find, FindsTheFirstMatchGoingForwardAndWrapping) {
    const FindCase& c = GetParam();
    lists.active = c.active_list;
    AddressRef found = find_address(nth_address(c.start), c.text, c.include_start);
    if (c.found < 0)
        EXPECT_EQ(found, book.addresses.end()) << c.what;
    else
        EXPECT_EQ(found, nth_address(c.found)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Find,
    ::testing::Values(FindCase{"plain text in a name", "Jones", 0, true, 0, 3},
                      FindCase{"plain letters find the accented name", "muller", 0, true, 0, 1},
                      FindCase{"upper case finds an accented capital", "ECOLE", 0, true, 0, 2},
                      FindCase{"accented text finds itself", "M\x81ller", 0, true, 0, 1},
                      FindCase{"accented text finds the plain letters too", "b\x93ston", 0, true, 0, 0},
                      FindCase{"a note line's text", "HARBOUR", 0, true, 0, 1},
                      FindCase{"the city line", "02110", 1, true, 0, 0},
                      FindCase{"a work phone", "0199", 0, true, 0, 3},
                      FindCase{"the current address counts when included", "anna", 0, true, 0, 0},
                      FindCase{"a match before the start wraps round", "schmidt", 2, true, 0, 0},
                      FindCase{"the start comes last when excluded", "anna", 0, false, 0, 0},
                      FindCase{"excluding the start finds the next match", "o", 3, false, 0, 0},
                      FindCase{"no match", "zebra", 0, true, 0, -1},
                      FindCase{"the end of one field and the start of the next is no match", "jones555", 0, true, 0, -1},
                      FindCase{"an empty text finds nothing", "", 0, true, 0, -1},
                      FindCase{"a text longer than every field", "Anna Schmidt of Boston in the state of MA", 0,
                               true, 0, -1},
                      FindCase{"outside the active list is not found", "ecole", 0, true, 2, -1},
                      FindCase{"inside the active list is found", "ecole", 3, true, 1, 2}),
    [](const ::testing::TestParamInfo<FindCase>& param) { return "case" + std::to_string(param.index); });

TEST(FindFold, AccentedLettersFoldToTheirPlainLowerCaseLetter) {
    const struct {
        unsigned char in, out;
    } table[] = {{'A', 'a'}, {'z', 'z'}, {0x80, 'c'}, {0x81, 'u'}, {0x8E, 'a'}, {0x90, 'e'}, {0x92, 0x91},
                 {0x99, 'o'}, {0x9A, 'u'}, {0xA4, 'n'}, {0xA5, 'n'}, {0x9C, 0x9C}, {0xE1, 0xE1}, {'5', '5'}};
    for (auto [in, out] : table) EXPECT_EQ(fold_cp437(in), out) << int(in);
}

// The scan looks at sixteen bytes at a time and at the last few specially, so a match is
// tried at every place of texts of every length around those sizes, in a field and in a
// note line, against the plain answer; a text that runs into the next field never matches.
TEST(FindContains, AMatchIsFoundAtEveryPlaceOfTextsOfEveryLength) {
    reset_all();
    add_address("", 0);
    AddressRecord& record = *book.current;
    // Around the needle, plain letters (only the needle's own start is a candidate) or è (a
    // candidate everywhere, as any accented letter may start a match).
    for (char filler : {'x', '\x8A'})
    for (size_t size = 1; size <= 40; ++size) {
        for (size_t at = 0; at < size; ++at) {
            for (size_t length : {size_t{1}, size_t{3}, size_t{5}}) {
                std::string text(size, filler);
                const std::string needle = "Q" + std::string(length - 1, 'w');
                text.replace(at, std::min(needle.size(), size - at), needle.substr(0, size - at));
                const bool whole = at + needle.size() <= size;
                SCOPED_TRACE("size " + std::to_string(size) + " at " + std::to_string(at) + " length " +
                             std::to_string(length));
                set_field(record, FIELD_STREET, text);
                set_field(record, FIELD_CITY_STATE_ZIP, "wwwwww");  // what a cut-off needle would run into
                const std::string_view notes[] = {text, "wwwwww"};
                set_all_notes(record, std::span<const std::string_view>(notes, 1));
                EXPECT_EQ(address_contains(record, fold_text(needle)), whole);
                set_field(record, FIELD_STREET, "");
                EXPECT_EQ(address_contains(record, fold_text(needle)), whole) << "in a note line";
                set_all_notes(record, notes);
                EXPECT_EQ(address_contains(record, fold_text(needle)), whole) << "in the first of two note lines";
            }
        }
    }
}

}  // namespace
