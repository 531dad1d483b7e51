// Reading a text file for the import: the analysis that decides whether a file
// is text, the reading of one import line, and the template of lines that every
// Store turns into an address.

#include "model/ascii_import.h"

#include <algorithm>

#include "model/book.h"
#include "platform/fileio.h"
#include "platform/platform.h"

namespace {

constexpr int FIELD_OF_LINE[ADDRESS_IMPORT_LINES] = {
    FIELD_NAME,  FIELD_DEPARTMENT, FIELD_LOCATION,   FIELD_STREET,      FIELD_CITY_STATE_ZIP,
    FIELD_EMAIL, FIELD_HOME_PHONE, FIELD_WORK_PHONE, FIELD_OTHER_PHONE,
};

std::string& line_text(int line) { return importing.lines[static_cast<size_t>(line - 1)]; }

bool only_blanks(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

}  // namespace

void reset_import() { importing = ImportState{}; }

// ---------------------------------------------------------------- reading the file

int read_file_char(ByteStream& stream) {
    const int lead = stream_getc(stream);
    if (lead < 0x80) return lead;
    // The ranges of a well-formed sequence: no overlong forms, no surrogates, nothing past U+10FFFF.
    int needed = 0;
    char32_t code = 0;
    int low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        code = static_cast<char32_t>(lead & 0x1F);
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        code = static_cast<char32_t>(lead & 0x0F);
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        code = static_cast<char32_t>(lead & 0x07);
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return NO_CHARACTER;
    }
    const long long lead_position = stream_tell(stream) - 1;
    for (int i = 0; i < needed; ++i) {
        // A byte that cannot continue the sequence is left for the next character.
        const int next = stream_peek(stream);
        if (next < low || next > high) return NO_CHARACTER;
        stream_getc(stream);
        code = code << 6 | static_cast<char32_t>(next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    if (code == 0xFEFF && lead_position == 0) return SKIPPED_MARK;
    // Only the upper half: the lower bytes of code page 437 are control codes in a file.
    const uint8_t byte = unicode_to_cp437(code);
    return byte >= 0x80 ? byte : NO_CHARACTER;
}

bool is_line_char(int c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFF); }

bool is_text_char(int c) {
    return is_line_char(c) || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == 0x1A || c == SKIPPED_MARK;
}

TextCheck analyze_text(ByteStream& stream, AnalysisLook look) {
    TextCheck result = IS_TEXT;
    // An 8-bit counter, as the label's rhythm has always been: it wraps after 127.
    int8_t count = 0;
    int c = read_file_char(stream);
    do {
        const bool looks = count % ANALYSIS_LOOK_EVERY == 0;
        count = static_cast<int8_t>(count + 1);
        if (looks && look && look()) return CHECK_CANCELLED;
        if (!is_text_char(c)) result = NOT_TEXT;
        else c = read_file_char(stream);
    } while (c >= 0 && result == IS_TEXT);
    // A file that could not be read to its end has not been shown to be text.
    if (stream.error) result = NOT_TEXT;
    return result;
}

std::string read_import_line(ByteStream& stream, int width, std::string_view limiter) {
    std::string line;
    const size_t room = static_cast<size_t>(std::max(width, 2) - 1);
    int seen = 0;
    size_t matched = 0;
    bool done = false;
    while (!stream_at_end(stream) && !done) {
        int c = read_file_char(stream);
        // Line ends and blank lines before the first character are passed over.
        while (c >= 0 && !is_line_char(c) && line.empty()) c = read_file_char(stream);
        if (!is_line_char(c)) break;
        ++seen;
        if (line.size() < room) line += static_cast<char>(c);
        if (limiter.empty()) {
            done = line.size() == room;
            continue;
        }
        // The character that breaks a match is not tried again as the limiter's first.
        matched = static_cast<char>(c) == limiter[matched] ? matched + 1 : 0;
        if (matched == limiter.size()) {
            // When more was seen than kept, the limiter's characters were never stored.
            if (seen < width) line.resize(line.size() - std::min(limiter.size(), line.size()));
            if (line.empty()) line = EMPTY_FIELD_MARK;
            done = true;
        }
    }
    return line;
}

// ---------------------------------------------------------------- the template

int import_line_width(int line) {
    return line >= 7 && line <= ADDRESS_IMPORT_LINES ? SHORT_IMPORT_WIDTH : LONG_IMPORT_WIDTH;
}

void fill_import_lines(bool all) {
    ByteStream& stream = *importing.stream;
    bool first = true;
    for (int n = 1; n <= ADDRESS_IMPORT_LINES; ++n) {
        std::string& line = line_text(n);
        if (!all && line.empty()) continue;
        if (first) {
            line = line_text(NEXT_LINE).substr(0, IMPORT_LINE_MAX);
            first = false;
        } else {
            line = read_import_line(stream, import_line_width(n), importing.limiter);
        }
    }
    importing.next_line_position = stream_tell(stream);
    line_text(NEXT_LINE) = read_import_line(stream, LONG_IMPORT_WIDTH, importing.limiter);
}

void refill_next_line() {
    if (!line_text(NEXT_LINE).empty()) return;
    importing.next_line_position = stream_tell(*importing.stream);
    line_text(NEXT_LINE) = read_import_line(*importing.stream, LONG_IMPORT_WIDTH, importing.limiter);
}

void exchange_import_lines(int a, int b) {
    std::swap(line_text(a), line_text(b));
    refill_next_line();
}

void delete_import_line(int line) {
    line_text(line).clear();
    refill_next_line();
}

void combine_import_lines(int from, int to) {
    std::string& target = line_text(to);
    if (target.size() < IMPORT_LINE_MAX) target += line_text(from).substr(0, IMPORT_LINE_MAX - target.size());
    line_text(from).clear();
    refill_next_line();
}

void restart_import_at(long long position) {
    for (std::string& line : importing.lines) line.clear();
    stream_seek(*importing.stream, position);
    importing.next_line_position = position;
    line_text(NEXT_LINE) = read_import_line(*importing.stream, LONG_IMPORT_WIDTH, importing.limiter);
}

ImportStore make_import_address() {
    if (!insert_address()) return ImportStore::NO_ADDRESS;
    // An empty field keeps its place in the template as a blank, which stores nothing.
    for (int n = 1; n <= ADDRESS_IMPORT_LINES; ++n)
        if (line_text(n) == std::string(1, EMPTY_FIELD_MARK)) line_text(n) = " ";
    std::array<std::string_view, ADDRESS_FIELDS> texts{};
    ImportStore result = ImportStore::STORED;
    for (int n = 1; n <= ADDRESS_IMPORT_LINES; ++n) {
        const std::string& line = line_text(n);
        if (only_blanks(line)) continue;
        const int field = FIELD_OF_LINE[n - 1];
        const std::string_view text = std::string_view(line).substr(0, static_cast<size_t>(field_limit(field)));
        if (!heap_probe(text.size() + 1)) {
            result = ImportStore::SHORT_OF_MEMORY;
            break;
        }
        texts[static_cast<size_t>(field)] = text;
    }
    set_all_fields(*book.current, texts);
    return result;
}
