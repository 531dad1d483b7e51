// Random address books for the benchmarks: realistic names, towns and phones.
#pragma once

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "model/calendar.h"
#include "screens/calendar/panel.h"
#include "screens/edit/edit.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "platform/platform.h"
#include "screens/print/print.h"
#include "shell/shell.h"
#include "ui/ui.h"
#include "screens/utility/utility.h"

namespace bench {

// The name, town and state pools are fixed, so a given seed always yields the same picks; changing
// a pool's length or order changes the books built from that seed.
constexpr const char* FIRST_NAMES[] = {
    "James", "Mary",   "Robert", "Patricia", "John",    "Jennifer", "Michael", "Linda",   "David",  "Elizabeth",
    "Ann",   "Thomas", "Susan",  "Charles",  "Jessica", "Daniel",   "Sarah",   "Matthew", "Karen",  "Anthony",
    "Nancy", "Mark",   "Lisa",   "Donald",   "Betty",   "Steven",   "Sandra",  "Paul",    "Ashley", "Andrew",
    "Emily", "Joshua", "Donna",  "Kenneth",  "Michelle", "Kevin",   "Carol",   "Brian",   "Amanda", "George",
};
// Includes an apostrophe, a space and a lowercase prefix, so sorting and finding meet punctuation
// and mixed case.
constexpr const char* LAST_NAMES[] = {
    "Smith",    "Johnson", "Williams", "Brown",   "Jones",    "Garcia",  "Miller",  "Davis",    "Rodriguez",
    "Martinez", "Lopez",   "Gonzalez", "Wilson",  "Anderson", "Thomas",  "Taylor",  "Moore",    "Jackson",
    "Martin",   "Lee",     "Perez",    "Thompson", "White",   "Harris",  "Sanchez", "Clark",    "Ramirez",
    "Lewis",    "Robinson", "Walker",  "Young",   "Allen",    "King",    "Wright",  "Scott",    "Torres",
    "Nguyen",   "Hill",    "Flores",   "Green",   "Adams",    "Nelson",  "Baker",   "Hall",     "Rivera",
    "Campbell", "Mitchell", "Carter",  "Roberts", "O'Neil",   "Doe",     "van Dyke", "McIntyre", "Kowalski",
};
// Some towns have two words, so city fields vary in shape.
constexpr const char* TOWNS[] = {
    "Springfield", "Riverside",  "Fairview", "Franklin", "Greenville", "Bristol",  "Clinton",   "Salem",
    "Madison",     "Georgetown", "Arlington", "Ashland", "Dover",      "Oxford",   "Jackson",   "Burlington",
    "Manchester",  "Milton",     "Newport",  "Auburn",   "Dayton",     "Lexington", "Old Town", "Mount Vernon",
    "Lake City",   "Hudson",     "Kingston", "Marion",   "Winchester", "Cleveland",
};
constexpr const char* STATES[] = {"AL", "AK", "AZ", "CA", "CO", "CT", "FL", "GA", "IL", "IN", "KY", "MA", "MD",
                                  "MI", "MN", "MO", "NC", "NJ", "NY", "OH", "OR", "PA", "TN", "TX", "VA", "WA"};

// N is deduced from the array itself, so rng() % N always lands in 0..N-1 and each call draws
// exactly once from the generator.
template <size_t N>
inline const char* pick(std::mt19937& rng, const char* const (&pool)[N]) {
    return pool[rng() % N];
}

// Gives exactly count decimal digits, leading zeros kept; a count of zero or less gives an empty
// string.
inline std::string digits(std::mt19937& rng, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
}

// Builds "(ddd) ddd-dddd" from ten single-digit draws, so each call advances the generator by ten.
inline std::string phone(std::mt19937& rng) { return "(" + digits(rng, 3) + ") " + digits(rng, 3) + "-" + digits(rng, 4); }

inline void reset_states() {
    // The backend is reset before program state, and every generated book starts from both.
    use_headless_backend();
    reset_program_state();
}

// A book of `count` random addresses in random order.
inline void make_random_book(int count) {
    // Starts from a fresh state, so the book depends only on count.
    reset_states();
    // With a fixed seed, the same count always builds the same book, which keeps runs comparable.
    std::mt19937 rng(12345);
    for (int i = 0; i < count; ++i) {
        AddressRecord& r = book.addresses.emplace_back();
        const std::string name = std::string(pick(rng, FIRST_NAMES)) + " " + pick(rng, LAST_NAMES);
        const std::string street = std::to_string(1 + rng() % 9999) + " Main St";
        const std::string city = std::string(pick(rng, TOWNS)) + ", " + pick(rng, STATES) + " " + digits(rng, 5);
        const std::string home = phone(rng);
        const std::string work = phone(rng);
        // About one address in four gets an email, and only those draw four more digits, so every
        // later address depends on this draw.
        const std::string email = rng() % 4 == 0 ? "user" + digits(rng, 4) + "@example.org" : "";
        // These views point into the strings above, which stay alive through set_all_fields.
        std::array<std::string_view, ADDRESS_FIELDS> texts{};
        texts[FIELD_NAME] = name;
        texts[FIELD_STREET] = street;
        texts[FIELD_CITY_STATE_ZIP] = city;
        texts[FIELD_HOME_PHONE] = home;
        texts[FIELD_WORK_PHONE] = work;
        texts[FIELD_EMAIL] = email;
        set_all_fields(r, texts);
        // Makes zero to two note lines. The views are taken only after every push_back, since
        // growing the vector may move the strings and leave earlier views dangling.
        std::vector<std::string> notes;
        for (int n = static_cast<int>(rng() % 3); n > 0; --n) notes.push_back("Met at the " + std::string(pick(rng, TOWNS)) + " fair");
        const std::vector<std::string_view> lines(notes.begin(), notes.end());
        set_all_notes(r, lines);
    }
    // Leaves the current address mid-book: for count 10, count/2 is 5, the sixth address; for
    // count 0 it is begin(), which equals end().
    book.current = std::next(book.addresses.begin(), count / 2);
}

}  // namespace bench
