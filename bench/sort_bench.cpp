// Sorting whole books by each key of the Sort menu, from a shuffled chain and
// from a chain already in order (where only the check pass runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_book.h"
#include "model/book.h"
#include "screens/book/browser.h"

namespace {

using namespace bench;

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
