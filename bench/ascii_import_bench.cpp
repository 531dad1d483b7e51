// The analysis of a 10 MB text file read from disk: plain ASCII, and the same
// with UTF-8 names in it (every line then has a two-byte character); without a
// keyboard, and with a keyboard look that costs a poll() system call as the
// terminal's does.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench_book.h"
#include "screens/files/import_screen.h"
#include "platform/fileio.h"

namespace {

using namespace bench;

constexpr size_t FILE_BYTES = 10u * 1024 * 1024;

// Nine-line address blocks until the file has FILE_BYTES bytes.
std::string address_text(bool utf8) {
    std::mt19937 rng(7);
    auto pick = [&](const auto& table) { return std::string(table[rng() % std::size(table)]); };
    std::string text;
    text.reserve(FILE_BYTES + 256);
    while (text.size() < FILE_BYTES) {
        text += pick(FIRST_NAMES) + " " + pick(LAST_NAMES) + (utf8 ? " M\xC3\xBCller\n" : "\n");
        text += "Sales\nBuilding 2\n" + std::to_string(rng() % 900 + 1) + " Oak St\n";
        text += pick(TOWNS) + ", IL 62701\nname@example.com\n555-0101\n555-0102\n555-0103\n";
    }
    text.resize(FILE_BYTES);
    return text;
}

void AnalyzeTextFile(benchmark::State& state) {
    const bool utf8 = state.range(0) != 0;
    const bool polled = state.range(1) != 0;
    use_headless_backend();
    reset_program_state();
    int keyboard[2] = {-1, -1};
    if (polled && pipe(keyboard) == 0)
        backend.poll_input = [fd = keyboard[0]] {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 0);
        };
    const std::string path = "/tmp/qm_import_bench_" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << address_text(utf8);
    for (auto _ : state) {
        ByteStream stream;
        FileError err = FileError::NONE;
        if (!open_read_stream(path, stream, err)) {
            state.SkipWithError("cannot open the text file");
            break;
        }
        if (check_text_file(stream) != IS_TEXT) {
            state.SkipWithError("the file was not taken for text");
            break;
        }
    }
    std::remove(path.c_str());
    for (int fd : keyboard)
        if (fd >= 0) close(fd);
    use_headless_backend();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FILE_BYTES));
}

}  // namespace

BENCHMARK(AnalyzeTextFile)->ArgNames({"utf8", "polled"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
