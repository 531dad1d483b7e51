// Sorting whole books by each key of the Sort menu, from a shuffled chain and
// from a chain already in order (where only the check pass runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "book/book.h"
#include "files/files.h"
#include "platform/platform.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace {

constexpr const char* FIRST_NAMES[] = {
    "James", "Mary",   "Robert", "Patricia", "John",    "Jennifer", "Michael", "Linda",   "David",  "Elizabeth",
    "Ann",   "Thomas", "Susan",  "Charles",  "Jessica", "Daniel",   "Sarah",   "Matthew", "Karen",  "Anthony",
    "Nancy", "Mark",   "Lisa",   "Donald",   "Betty",   "Steven",   "Sandra",  "Paul",    "Ashley", "Andrew",
    "Emily", "Joshua", "Donna",  "Kenneth",  "Michelle", "Kevin",   "Carol",   "Brian",   "Amanda", "George",
};
constexpr const char* LAST_NAMES[] = {
    "Smith",    "Johnson", "Williams", "Brown",   "Jones",    "Garcia",  "Miller",  "Davis",    "Rodriguez",
    "Martinez", "Lopez",   "Gonzalez", "Wilson",  "Anderson", "Thomas",  "Taylor",  "Moore",    "Jackson",
    "Martin",   "Lee",     "Perez",    "Thompson", "White",   "Harris",  "Sanchez", "Clark",    "Ramirez",
    "Lewis",    "Robinson", "Walker",  "Young",   "Allen",    "King",    "Wright",  "Scott",    "Torres",
    "Nguyen",   "Hill",    "Flores",   "Green",   "Adams",    "Nelson",  "Baker",   "Hall",     "Rivera",
    "Campbell", "Mitchell", "Carter",  "Roberts", "O'Neil",   "Doe",     "van Dyke", "McIntyre", "Kowalski",
};
constexpr const char* TOWNS[] = {
    "Springfield", "Riverside",  "Fairview", "Franklin", "Greenville", "Bristol",  "Clinton",   "Salem",
    "Madison",     "Georgetown", "Arlington", "Ashland", "Dover",      "Oxford",   "Jackson",   "Burlington",
    "Manchester",  "Milton",     "Newport",  "Auburn",   "Dayton",     "Lexington", "Old Town", "Mount Vernon",
    "Lake City",   "Hudson",     "Kingston", "Marion",   "Winchester", "Cleveland",
};
constexpr const char* STATES[] = {"AL", "AK", "AZ", "CA", "CO", "CT", "FL", "GA", "IL", "IN", "KY", "MA", "MD",
                                  "MI", "MN", "MO", "NC", "NJ", "NY", "OH", "OR", "PA", "TN", "TX", "VA", "WA"};

template <size_t N>
const char* pick(std::mt19937& rng, const char* const (&pool)[N]) {
    return pool[rng() % N];
}

std::string digits(std::mt19937& rng, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
}

std::string phone(std::mt19937& rng) { return "(" + digits(rng, 3) + ") " + digits(rng, 3) + "-" + digits(rng, 4); }

void reset_states() {
    use_headless_backend();
    reset_video();
    reset_input();
    reset_prompts();
    reset_utility();
    reset_lists();
    reset_book();
    reset_sorting();
}

// A book of `count` random addresses in random order.
void make_random_book(int count) {
    reset_states();
    std::mt19937 rng(12345);
    for (int i = 0; i < count; ++i) {
        AddressRecord& r = book.addresses.emplace_back();
        r.name = std::string(pick(rng, FIRST_NAMES)) + " " + pick(rng, LAST_NAMES);
        r.street = std::to_string(1 + rng() % 9999) + " Main St";
        r.city_state_zip = std::string(pick(rng, TOWNS)) + ", " + pick(rng, STATES) + " " + digits(rng, 5);
        r.home_phone = phone(rng);
        r.work_phone = phone(rng);
    }
    book.current = std::next(book.addresses.begin(), count / 2);
}

void relink(const std::vector<AddressRef>& order) {
    for (AddressRef a : order) book.addresses.splice(book.addresses.end(), book.addresses, a);
}

// Arguments: sort key, number of addresses, 1 when the book starts in order.
void SortBook(benchmark::State& state) {
    const int key = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const bool from_sorted = state.range(2) != 0;
    make_random_book(count);
    sorting.sort_key = key;
    std::vector<AddressRef> shuffled;
    for (AddressRef a = book.addresses.begin(); a != book.addresses.end(); ++a) shuffled.push_back(a);
    if (from_sorted) sort_book();
    for (auto _ : state) {
        if (!from_sorted) {
            state.PauseTiming();
            relink(shuffled);
            state.ResumeTiming();
        }
        sort_book();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void sort_arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"key", "addresses", "sorted"});
    for (int key : {1, 2, 6, 7, 8, 11, 12})
        for (int count : {10000, 100000})
            for (int sorted : {0, 1}) b->Args({key, count, sorted});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(SortBook)->Apply(sort_arguments);
