// The small line helpers the formats share: the note wrap and line splitting.
#include <algorithm>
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
    for_each_line(text, [&](std::string_view line) { lines.emplace_back(line); });
}
