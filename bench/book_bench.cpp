// The address screens on a book of 100,000 addresses: each operation should
// cost the same whatever the book's size.
#include <benchmark/benchmark.h>

#include <deque>

#include "bench_book.h"

namespace {

using namespace bench;

std::deque<QueuedKey> keys;

// The screens take their keys from this list; there is always one waiting.
void scripted_keys(std::initializer_list<KeyEvent> list) {
    keys.clear();
    for (KeyEvent k : list) keys.push_back(QueuedKey{k.scan, k.ascii, 0});
    backend.wait_input = [](int) {
        if (keys.empty()) return;
        enqueue_key(keys.front().scan, keys.front().ascii, 0);
        keys.pop_front();
    };
}

void prepare(int count) {
    make_random_book(count);
    sorting.sort_key = 2;
    sort_book();
    book.current = std::next(book.addresses.begin(), count / 2);
    reset_page(0);
    clear_screen(0x00, 0x00);
}

// E, then X at once: the edit screen opens on the current address and closes into the browser, left with Esc.
void OpenEditScreen(benchmark::State& state) {
    prepare(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scripted_keys({KeyEvent{0x2D, 'x'}, KEY_ESC});
        edit_screen();
    }
}

void BrowserPageDownAndUp(benchmark::State& state) {
    prepare(static_cast<int>(state.range(0)));
    draw_page(1);
    for (auto _ : state) {
        page_down(19);
        page_up(19);
    }
}

void BrowserCursorScroll(benchmark::State& state) {
    prepare(static_cast<int>(state.range(0)));
    page.cursor_row = 23;
    draw_page(1);
    for (auto _ : state) {
        cursor_down(0);
        cursor_up();
    }
}

// PgDn and PgUp of the edit menu: step, show the form, recompute the tag.
void EditMenuPageDownAndUp(benchmark::State& state) {
    prepare(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (bool (*step)() : {step_next_in_list, step_prev_in_list}) {
            step();
            show_form_values();
            draw_form_tag(duplicate_status());
            reset_page(0);
        }
    }
}

void InsertAndDeleteAddress(benchmark::State& state) {
    prepare(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        new_address(TAG_NEW);
        delete_current_address();
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("addresses")->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(OpenEditScreen)->Apply(sizes);
BENCHMARK(BrowserPageDownAndUp)->Apply(sizes);
BENCHMARK(BrowserCursorScroll)->Apply(sizes);
BENCHMARK(EditMenuPageDownAndUp)->Apply(sizes);
BENCHMARK(InsertAndDeleteAddress)->Apply(sizes);
