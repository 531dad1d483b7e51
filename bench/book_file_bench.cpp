// Saving and loading whole books of random addresses with notes and memos:
// the save includes the fsync and the rename, the load reads the file from disk
// into an emptied book. BookFilePeakMemory reports the process's memory with a
// loaded book; run it on its own (--benchmark_filter=BookFilePeakMemory) so
// that no other benchmark has raised the high-water mark first.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_book.h"
#include "platform/fileio.h"
#include "platform/seams.h"

namespace {

using namespace bench;

// A book of `count` addresses (with their notes) and twenty years of month memos.
void make_book_with_memos(int count) {
    make_random_book(count);
    reset_files();
    reset_seams();
    std::mt19937 rng(777);
    for (int year = 2005; year < 2025; ++year)
        for (int month = 1; month <= 12; ++month) {
            MemoRecord& memo = memos.chain.emplace_back();
            memo.month = static_cast<uint8_t>(month);
            memo.year = static_cast<int16_t>(year);
            for (int n = 1 + static_cast<int>(rng() % MEMO_TEXT_MAX); n > 0; --n) memo.text += static_cast<char>('a' + rng() % 26);
        }
    memos.current = memos.chain.begin();
    lists.slots[1].name = "Family";
    lists.slots[2].name = "Work";
}

std::string bench_path() {
    const char* dir = std::getenv("QM_BENCH_DIR");  // a directory on the disk to be measured
    return std::string(dir && *dir ? dir : std::filesystem::temp_directory_path().c_str()) + "/qm_bench_" +
           std::to_string(getpid()) + ".LST";
}

void empty_book() {
    free_all_addresses();
    free_all_memos();
    reset_lists();
    reset_page(1);
    book.book_modified = false;
}

bool load_file(const std::string& path) {
    ByteStream stream;
    FileError err = FileError::NONE;
    if (!open_read_stream(path, stream, err)) return false;
    std::string head(BOOK_HEADER_SIZE, '\0');
    if (!stream_read(stream, head.data(), head.size()) || !is_book_header(head)) return false;
    return !read_book_file(stream);
}

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// The book in the file layout, in memory only.
void BookFileBytes(benchmark::State& state) {
    make_book_with_memos(static_cast<int>(state.range(0)));
    size_t size = 0;
    for (auto _ : state) {
        const std::string bytes = book_file_bytes();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}

// The whole save: layout, temporary file, fsync, rename.
void BookFileSave(benchmark::State& state) {
    make_book_with_memos(static_cast<int>(state.range(0)));
    const std::string path = bench_path();
    for (auto _ : state)
        if (!write_book_file(path)) state.SkipWithError("the save failed");
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}

// Reading a saved file into an emptied book (emptying it is not timed).
void BookFileLoad(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    make_book_with_memos(count);
    const std::string path = bench_path();
    write_book_file(path);
    for (auto _ : state) {
        state.PauseTiming();
        empty_book();
        state.ResumeTiming();
        if (!load_file(path)) state.SkipWithError("the load failed");
    }
    if (static_cast<int>(book.addresses.size()) != count) state.SkipWithError("addresses lost");
    std::filesystem::remove(path);
}

// Memory of the process with a loaded book: the high-water mark (VmHWM) during
// the load, and the resident set before and after it.
void BookFilePeakMemory(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    make_book_with_memos(count);
    const std::string path = bench_path();
    write_book_file(path);
    reset_states();
    // Hand the generator's memory back and start the high-water mark afresh, so
    // that the peak is the load's own.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before_kb = status_kb("VmRSS");
    for (auto _ : state) {
        state.PauseTiming();
        empty_book();
        state.ResumeTiming();
        load_file(path);
    }
    state.counters["rss_before_MB"] = before_kb / 1024.0;
    state.counters["rss_loaded_MB"] = status_kb("VmRSS") / 1024.0;
    state.counters["peak_MB"] = status_kb("VmHWM") / 1024.0;
    state.counters["addresses"] = static_cast<double>(book.addresses.size());
    std::filesystem::remove(path);
}

BENCHMARK(BookFileBytes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BookFileSave)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BookFileLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BookFilePeakMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
