// quillmarker-book sync: a book and a vdir (one vCard per .vcf file, as vdirsyncer keeps
// in step with a CardDAV server) kept in step both ways. The pieces a test looks at on
// their own are here; the command itself is run_sync.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "model/book.h"

// What sync compares of an address, in the book's own text (code page 437): its texts,
// note lines, the names of the named lists it belongs to (sorted) and its highlight.
struct AddressState {
    std::array<std::string, ADDRESS_FIELDS> fields;
    std::vector<std::string> notes;
    std::vector<std::string> lists;
    int highlight = 0;
    bool operator==(const AddressState&) const = default;
};

// What can change in an address, one at a time: each text but the id, the notes, the lists
// and the highlight. The id (spare_text_a) names the pair and never changes in a sync.
enum class SyncUnit : int {
    NAME, DEPARTMENT, LOCATION, STREET, CITY_STATE_ZIP, EMAIL, HOME_PHONE, WORK_PHONE, OTHER_PHONE, SPARE_B,
    NOTES, LISTS, HIGHLIGHT, COUNT
};
constexpr int SYNC_UNITS = static_cast<int>(SyncUnit::COUNT);

// What the card needs of one changed unit: its value before and after, as UTF-8.
struct UnitChange {
    SyncUnit unit;
    std::string before;                      // the value the card maps to now
    std::string after;                       // the value it is to map to
    std::vector<std::string> after_list;     // NOTES: the card's own note lines; LISTS: the list names
    std::vector<std::string> book_lists;     // LISTS: every named list of the book (a category of
                                             // another name is the card's own and stays)
};

// The card with only the properties of the changed units rewritten; every other line stays
// byte for byte. `made` is the card the book would export for the address now, which gives
// the values of the structured properties (N, ORG, ADR, LABEL).
std::string patch_card(std::string_view card, std::string_view made, const std::vector<UnitChange>& changes);

// The value of the first property of that name in a card, unfolded and unescaped; empty
// when there is none.
std::string card_property(std::string_view card, std::string_view name);

// The sync state file's name inside the vdir.
inline constexpr const char* SYNC_STATE_FILE = ".quillmarker-sync";

// Runs `quillmarker-book sync` with the arguments after the command's name; the exit status.
int run_sync(const std::vector<std::string>& args, FILE* out, FILE* err);
