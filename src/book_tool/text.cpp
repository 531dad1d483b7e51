// The small line helpers the formats share: the note wrap and line splitting.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "book_tool/book_tool.h"

std::vector<std::string> wrap_text(std::string_view text, size_t width) {
    std::vector<std::string> pieces;
    while (text.size() > width) {
        size_t cut = width;
        // Break after the last blank of the piece, unless that leaves it very short.
        const size_t blank = text.substr(0, width).rfind(' ');
        if (blank != std::string_view::npos && blank + 1 >= width / 2) cut = blank + 1;
        pieces.emplace_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    pieces.emplace_back(text);
    return pieces;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    split_lines(text, lines);
    return lines;
}

void split_lines(std::string_view text, std::vector<std::string>& lines) {
    // The next LF and the next CR are each looked for once, by memchr, and a look again only
    // when the line end passes them: a note has few lines, and most have none.
    const char* const data = text.data();
    const size_t n = text.size();
    const auto next = [&](char c, size_t from) {
        const void* at = from < n ? std::memchr(data + from, c, n - from) : nullptr;
        return at ? static_cast<size_t>(static_cast<const char*>(at) - data) : n;
    };
    size_t start = 0, lf = next('\n', 0), cr = next('\r', 0);
    while (lf < n || cr < n) {
        size_t i = std::min(lf, cr);
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        start = i + 1;
        if (lf < start) lf = next('\n', start);
        if (cr < start) cr = next('\r', start);
    }
    lines.emplace_back(text.substr(start));
}
