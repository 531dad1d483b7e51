// What an input file's bytes are before they are lines: a book file given by mistake,
// UTF-16 as some desktop programs write it, line ends of every system (CR LF, LF, a bare
// CR, and the CR CR LF of a phone that added its own CR), and lines far longer than any
// card holds. Also the decoding of text that is UTF-8 but for a few bytes, and the
// escaping that keeps a report from driving the terminal it is shown on.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "book_tool/book_tool.h"
#include "model/book_file.h"

namespace {

// The length of the well-formed UTF-8 character at s[i], or 0 when there is none.
size_t utf8_length_at(std::string_view s, size_t i, char32_t& c) {
    size_t length = 1;
    c = decode_utf8(s, i, length);
    return c == 0xFFFD && length == 1 ? 0 : length;
}

bool starts_with_book_header(std::string_view bytes) {
    return is_book_header(std::string(bytes.substr(0, BOOK_HEADER.size())));
}

}  // namespace

std::string utf8_or_cp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t start = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        if (const size_t length = utf8_length_at(text, i, c)) {
            i += length;
            continue;
        }
        // A run of bytes that are no UTF-8 goes over as Windows-1252.
        size_t end = i + 1;
        while (end < text.size() && utf8_length_at(text, end, c) == 0) ++end;
        out.append(text.substr(start, i - start));
        out += cp1252_to_utf8(text.substr(i, end - i));
        i = start = end;
    }
    out.append(text.substr(start));
    return out;
}

std::string visible_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [&](unsigned value, int digits) {
        static constexpr char DIGITS[] = "0123456789ABCDEF";
        for (int d = digits - 1; d >= 0; --d) out += DIGITS[(value >> (4 * d)) & 0xF];
    };
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const size_t length = utf8_length_at(text, i, c);
        if (length == 0) {
            out += "\\x";
            hex(static_cast<unsigned char>(text[i]), 2);
            ++i;
            continue;
        }
        const std::string_view whole = text.substr(i, length);
        i += length;
        // Control characters, and the marks that turn the direction of what follows, would
        // act on the terminal or hide what the line says.
        const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
        const bool direction = c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (control) {
            out += "\\x";
            hex(c, 2);
        } else if (direction) {
            out += "\\u";
            hex(c, 4);
        } else {
            out.append(whole);
        }
    }
    return out;
}

int highlight_of(std::string_view text, bool& known) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    known = true;
    if (text.empty()) return 0;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long value = 0;
        for (char c : text) value = std::min(255L, value * 10 + (c - '0'));
        return static_cast<int>(value);
    }
    std::string word(text);
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* yes : {"yes", "y", "true", "x", "on", "*"})
        if (word == yes) return 1;
    for (const char* no : {"no", "n", "false", "off", "-"})
        if (word == no) return 0;
    known = false;
    return 0;
}

// ---------------------------------------------------------------- bytes to lines

namespace {

void fail(LineSplitter& s, InputFault fault, std::string text) {
    if (s.fault != InputFault::NONE) return;
    s.fault = fault;
    s.fault_text = std::move(text);
}

void emit(LineSplitter& s, std::string_view line) {
    ++s.lines;
    s.on_line(line, false);
}

// The line so far in `s.line` plus `piece` is one line; it is handed on whole or cut.
void end_line(LineSplitter& s, std::string_view piece) {
    if (s.line_cut) {
        s.line.clear();
        s.line_cut = false;
        return;  // its head went on when it grew too long
    }
    if (s.line.empty()) {
        emit(s, piece);
        return;
    }
    s.line.append(piece);
    emit(s, s.line);
    s.line.clear();
}

// Adds a piece that does not end the line; a line that grows past the cap goes on cut,
// and the rest of it is passed over.
void grow_line(LineSplitter& s, std::string_view piece) {
    if (s.line_cut) return;
    if (s.line.size() + piece.size() <= MAX_INPUT_LINE) {
        s.line.append(piece);
        return;
    }
    s.line.append(piece.substr(0, MAX_INPUT_LINE - s.line.size()));
    ++s.lines;
    s.on_line(s.line, true);
    s.line.clear();
    s.line_cut = true;
}

// A piece that ends the line: a line as long as the cap or longer is cut.
void end_line_checked(LineSplitter& s, std::string_view piece) {
    if (!s.line_cut && s.line.size() + piece.size() > MAX_INPUT_LINE) {
        grow_line(s, piece);
        piece = {};
    }
    end_line(s, piece);
}

std::string_view without_trailing_cr(std::string_view piece) {
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    return piece;
}

// The kind of the first line end of the bytes; UNKNOWN when there is none yet, or only
// CRs at their very end.
LineEnds line_ends_of(std::string_view bytes) {
    const size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos) return LineEnds::UNKNOWN;
    if (bytes[end] == '\n') return LineEnds::LF;
    const size_t after = bytes.find_first_not_of('\r', end);
    if (after == std::string_view::npos) return LineEnds::UNKNOWN;
    return bytes[after] == '\n' ? LineEnds::LF : LineEnds::CR;
}

// UTF-8 text (or text in a single-byte set) to lines.
void split_text(LineSplitter& s, std::string_view bytes) {
    if (s.fault != InputFault::NONE || bytes.empty()) return;
    if (const void* nul = std::memchr(bytes.data(), '\0', bytes.size())) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(nul) - bytes.data());
        const long line = s.lines + 1 + static_cast<long>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(at), '\n'));
        fail(s, InputFault::NUL_BYTE, "a NUL byte on line " + std::to_string(line));
        return;
    }
    if (s.ends == LineEnds::UNKNOWN) {
        // The first line end tells which kind the file uses; a CR at the very end of what has
        // arrived waits for the next bytes.
        if (!s.undecided.empty()) {
            std::string waiting;
            waiting.swap(s.undecided);
            waiting.append(bytes);
            s.ends = line_ends_of(waiting);
            if (s.ends == LineEnds::UNKNOWN && waiting.size() <= MAX_INPUT_LINE) {
                s.undecided.swap(waiting);
                return;
            }
            if (s.ends == LineEnds::UNKNOWN) s.ends = LineEnds::LF;  // one line, too long either way
            split_text(s, waiting);
            return;
        }
        s.ends = line_ends_of(bytes);
        if (s.ends == LineEnds::UNKNOWN) {
            s.undecided.assign(bytes);
            return;
        }
    }
    if (s.ends == LineEnds::LF) {
        // LF and CR LF (and CR CR LF): split at LF, the CRs before it go.
        size_t start = 0;
        for (const char* nl; (nl = static_cast<const char*>(std::memchr(bytes.data() + start, '\n', bytes.size() - start)));) {
            const size_t i = static_cast<size_t>(nl - bytes.data());
            std::string_view piece = bytes.substr(start, i - start);
            if (s.line.empty() && !s.line_cut) {
                piece = without_trailing_cr(piece);
                if (piece.size() > MAX_INPUT_LINE) {
                    grow_line(s, piece);
                    end_line(s, {});
                } else {
                    emit(s, piece);
                }
            } else {
                grow_line(s, piece);
                if (!s.line_cut) {
                    const std::string_view whole = without_trailing_cr(s.line);
                    s.line.resize(whole.size());
                }
                end_line(s, {});
            }
            start = i + 1;
        }
        grow_line(s, bytes.substr(start));
        return;
    }
    // A bare CR ends a line; so do LF and any run of CRs before an LF.
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            if (s.crs > 0) {
                end_line_checked(s, {});
                for (int k = 1; k < s.crs; ++k) emit(s, {});
                s.crs = 0;
                start = i;
            }
            continue;
        }
        if (s.crs == 0) grow_line(s, bytes.substr(start, i - start));
        start = i + 1;
        if (c == '\r') {
            ++s.crs;
        } else {
            end_line_checked(s, {});
            s.crs = 0;
        }
    }
    if (s.crs == 0) grow_line(s, bytes.substr(start));
}

void split_utf16(LineSplitter& s, std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    // A unit left over from the last piece comes first.
    std::string joined;
    if (!s.odd.empty()) {
        joined = s.odd;
        joined.append(bytes);
        s.odd.clear();
        bytes = joined;
    }
    const bool big = s.encoding == InputEncoding::UTF16BE;
    const auto unit = [&](size_t at) {
        const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(big ? (a << 8 | b) : (b << 8 | a));
    };
    // What came before a broken character goes on first: a fault in it is the first one.
    const auto broken = [&](size_t at) {
        split_text(s, text);
        fail(s, InputFault::BROKEN_UTF16, "UTF-16: a broken character at byte " + std::to_string(s.bytes + at));
    };
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 >= bytes.size()) break;  // its second half comes with the next piece
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return broken(i);
            }
            append_utf8(text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
            continue;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) return broken(i);
        append_utf8(text, u);
    }
    s.odd.assign(bytes.substr(i));
    s.bytes += i;
    split_text(s, text);
}

}  // namespace

void split_feed(LineSplitter& s, std::string_view bytes) {
    if (s.fault != InputFault::NONE) return;
    if (s.encoding == InputEncoding::UNKNOWN) {
        // The first bytes tell a book file, a byte-order mark, or UTF-16 without one.
        s.head.append(bytes);
        if (s.head.size() < 64 && !s.finishing) return;
        std::string head;
        head.swap(s.head);
        const std::string_view h = head;
        if (starts_with_book_header(h)) {
            fail(s, InputFault::BOOK_FILE, "a Quillmarker book, not a vCard or CSV file");
            return;
        }
        size_t skip = 0;
        if (h.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4) || h.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) {
            fail(s, InputFault::UTF32, "UTF-32, which is not read: save it as UTF-8 or UTF-16");
            return;
        }
        if (h.substr(0, 3) == "\xEF\xBB\xBF") {
            s.encoding = InputEncoding::UTF8;
            skip = 3;
        } else if (h.substr(0, 2) == "\xFF\xFE") {
            s.encoding = InputEncoding::UTF16LE;
            skip = 2;
        } else if (h.substr(0, 2) == "\xFE\xFF") {
            s.encoding = InputEncoding::UTF16BE;
            skip = 2;
        } else if (h.size() >= 4 && h[0] != '\0' && h[1] == '\0' && h[2] != '\0' && h[3] == '\0') {
            s.encoding = InputEncoding::UTF16LE;  // plain letters with a zero after each
        } else if (h.size() >= 4 && h[0] == '\0' && h[1] != '\0' && h[2] == '\0' && h[3] != '\0') {
            s.encoding = InputEncoding::UTF16BE;
        } else {
            s.encoding = InputEncoding::UTF8;
        }
        s.bytes = skip;
        split_feed(s, h.substr(skip));
        return;
    }
    if (s.encoding == InputEncoding::UTF8)
        split_text(s, bytes);
    else
        split_utf16(s, bytes);
}

void split_finish(LineSplitter& s) {
    if (s.encoding == InputEncoding::UNKNOWN) {
        s.finishing = true;
        split_feed(s, {});
        if (s.encoding == InputEncoding::UNKNOWN) return;  // no bytes at all
    }
    if (s.fault != InputFault::NONE) return;
    if (!s.odd.empty()) {
        fail(s, InputFault::BROKEN_UTF16, "UTF-16: the file ends in the middle of a character");
        return;
    }
    if (!s.undecided.empty()) {
        s.ends = LineEnds::LF;
        std::string waiting;
        waiting.swap(s.undecided);
        split_text(s, waiting);
    }
    if (s.crs > 0) {
        end_line_checked(s, {});
        for (int k = 1; k < s.crs; ++k) emit(s, {});
        s.crs = 0;
        return;
    }
    if (!s.line.empty()) {
        if (s.ends == LineEnds::LF) s.line.resize(without_trailing_cr(s.line).size());
        end_line(s, {});
    }
    s.line_cut = false;
}
