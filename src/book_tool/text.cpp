// The small line helpers the formats share: the note wrap, line splitting and the
// city-state-zip split.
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
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.emplace_back(text.substr(start));
}

std::string join_city_state_zip(const std::string& city, const std::string& state, const std::string& zip) {
    std::string line;
    line.reserve(city.size() + state.size() + zip.size() + 3);
    line += city;
    if (!state.empty()) {
        if (!line.empty()) line += ", ";
        line += state;
    }
    if (!zip.empty()) {
        if (!line.empty()) line += ' ';
        line += zip;
    }
    return line;
}

CityStateZip split_city_state_zip(const std::string& line) {
    CityStateZip parts;
    std::string_view rest = line;
    const size_t comma = line.rfind(", ");
    if (comma != std::string::npos) {
        parts.city = line.substr(0, comma);
        rest = rest.substr(comma + 2);
    }
    // The zip is the last word when it holds a digit.
    const size_t blank = rest.rfind(' ');
    const std::string_view last = blank == std::string_view::npos ? rest : rest.substr(blank + 1);
    const bool zip = std::any_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (zip && (blank != std::string_view::npos || comma != std::string::npos)) {
        parts.zip = last;
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(0, blank);
    }
    if (comma != std::string::npos)
        parts.state = rest;
    else
        parts.city = rest;
    if (join_city_state_zip(parts.city, parts.state, parts.zip) != line) return CityStateZip{line, "", ""};
    return parts;
}
