// One keystroke of a find in a large book: the search from the current address
// round the whole chain, for a text that matches only near the end and for one
// that matches nothing (the worst case, every text of every address looked at).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_book.h"
#include "model/find.h"

namespace {

using namespace bench;

// Arguments: number of addresses, 1 when the text matches nothing.
void FindKeystroke(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool no_match = state.range(1) != 0;
    make_random_book(count);
    book.current = book.addresses.begin();
    std::string text = "zzqx";
    if (!no_match) {
        // A text only the last address has.
        AddressRef last = std::prev(book.addresses.end());
        set_field(*last, FIELD_LOCATION, "Quillmarker Plaza");
        text = "QUILLMARKER PL";
    }
    for (auto _ : state) benchmark::DoNotOptimize(find_address(book.current, text, true));
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(FindKeystroke)->ArgNames({"addresses", "nomatch"})->Args({100000, 0})->Args({100000, 1})->Args({1000000, 1})->Unit(benchmark::kMillisecond);
