// Build: make fuzz (CMake with -DQM_FUZZ=ON and clang; the target is fuzz_targets).
//
// Arbitrary bytes as the body of a book file (after an accepted header). The
// first byte picks the hard cases: memory that runs out, a stream that failed.
// Whatever arrives, the reader must not crash or hang, and a book it made
// (with memory to spare) must save and load back to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/book_file.h"
#include "platform/fileio.h"
#include "platform/platform.h"
#include "platform/seams.h"
#include "shell/shell.h"

namespace {

void reset_states() {
    use_headless_backend();
    reset_program_state();
}

void require(bool ok) {
    if (!ok) std::abort();
}

bool load(const std::string& body, bool failed_stream) {
    ByteStream stream;
    stream.data = body;
    stream.error = failed_stream;
    return decode_book(stream).failed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

    reset_states();
    heap.fail = (mode & 3) == 1;
    const bool failed_stream = (mode & 3) == 2;
    const bool error = load(body, failed_stream);
    // A failed stream is always reported; with memory to spare nothing else is an error.
    require(!failed_stream || error);
    require(heap.fail || failed_stream || !error);
    if (error) return 0;

    const std::string saved = encode_book();
    require(saved.size() >= static_cast<size_t>(BOOK_HEADER_SIZE) && is_book_header(saved.substr(0, BOOK_HEADER_SIZE)));
    reset_states();
    require(!load(saved.substr(BOOK_HEADER_SIZE), false));
    require(encode_book() == saved);
    return 0;
}
