// Build: make fuzz (CMake with -DQM_FUZZ=ON and clang; the target is fuzz_targets).
//
// Arbitrary bytes as a file offered for import, with an arbitrary limiter. The
// first byte gives the limiter's length (0-4) and the width; the limiter's bytes
// follow, the rest is the file. The analysis must end without crashing, agree
// with the plain byte rule on files without high bytes, and the reading of
// import lines must always make progress, keep to its width, hold only
// characters, and read the same lines again after a move back to the start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/ascii_import.h"
#include "platform/fileio.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool plain_text_byte(unsigned char b) {
    return b == 9 || b == 10 || b == 12 || b == 13 || b == 26 || (b >= 32 && b <= 126);
}

std::vector<std::string> read_lines(ByteStream& stream, int width, const std::string& limiter) {
    std::vector<std::string> lines;
    while (!stream_at_end(stream)) {
        const long long before = stream_tell(stream);
        std::string line = read_import_line(stream, width, limiter);
        require(stream_tell(stream) > before || stream_at_end(stream));
        require(line.size() <= static_cast<size_t>(width - 1));
        if (line != std::string(1, EMPTY_FIELD_MARK))
            for (unsigned char c : line) require((c >= 0x20 && c <= 0x7E) || c >= 0x80);
        if (limiter.empty()) require(!line.empty() || stream_at_end(stream));
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t limiter_length = std::min<size_t>(data[0] & 7, MAX_LIMITER);
    const int width = data[0] & 0x80 ? SHORT_IMPORT_WIDTH : LONG_IMPORT_WIDTH;
    if (size < 1 + limiter_length) return 0;
    const std::string limiter(reinterpret_cast<const char*>(data + 1), limiter_length);
    const std::string body(reinterpret_cast<const char*>(data + 1 + limiter_length), size - 1 - limiter_length);

    ByteStream stream;
    stream.data = body;
    const TextCheck check = analyze_text(stream, [] { return false; });
    require(check == IS_TEXT || check == NOT_TEXT);
    bool high = false, plain = !body.empty();
    for (unsigned char b : body) {
        high = high || b >= 0x80;
        plain = plain && plain_text_byte(b);
    }
    if (!high) require((check == IS_TEXT) == plain);

    require(stream_seek(stream, 0));
    const std::vector<std::string> first = read_lines(stream, width, limiter);
    require(stream_seek(stream, 0));
    require(read_lines(stream, width, limiter) == first);
    return 0;
}
