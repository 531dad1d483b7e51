// vCard by hand: reading the three versions that phones and mail programs write
// (2.1 with its quoted-printable values and character sets, 3.0, 4.0), and
// writing 3.0. No vCard library in Debian is kept well enough to be worth its
// dependency, and the format's line rules are small.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "book_tool/book_tool.h"

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Called for nearly every name, parameter and value: kept in line.
[[gnu::always_inline]] inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

[[gnu::always_inline]] inline bool is_blank(std::string_view s) { return trim(s).empty(); }

// Whether a equals upper_b (upper case letters, digits and signs) with letter case ignored.
bool same_letters(std::string_view a, std::string_view upper_b) {
    if (a.size() != upper_b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (c != upper_b[i]) return false;
    }
    return true;
}

// A word of up to seven letters as one number: its letters in upper case and its length.
constexpr size_t SHORT_NAME = 7;
constexpr uint64_t short_name_key(std::string_view name) {
    uint64_t key = static_cast<uint64_t>(name.size()) << 56;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        key |= static_cast<uint64_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) << (8 * i);
    }
    return key;
}

template <class Parts>
std::string join_present(const Parts& parts, std::string_view between) {
    std::string out;
    for (std::string_view p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += between;
        out += p;
    }
    return out;
}

// ---------------------------------------------------------------- one content line

enum TypeBit : unsigned { TYPE_HOME = 1, TYPE_WORK = 2, TYPE_CELL = 4, TYPE_FAX = 8, TYPE_PAGER = 16 };

struct Property {
    std::string_view name;            // as written, without its group
    unsigned types = 0;               // TypeBit
    std::string charset;
    bool quoted_printable = false;
    bool binary = false;
    bool pref = false;
    bool uri = false;                 // VALUE=uri: a number comes as tel:...
    std::string type;                 // the TYPE words as they came, joined by commas
    std::string_view value;           // raw, still escaped
};

// Hands each part of s split at `sep` outside double quotes to `each`.
template <class Each>
void for_each_outside_quotes(std::string_view s, char sep, Each each) {
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') quoted = !quoted;
        if (s[i] == sep && !quoted) {
            each(s.substr(start, i - start));
            start = i + 1;
        }
    }
    each(s.substr(start));
}

// The colon that ends the name and parameters: the first one outside double quotes.
size_t value_colon(std::string_view line) {
    // Almost every line has no quote before its first colon; that colon is found by memchr.
    const size_t first = line.find(':');
    if (first == std::string_view::npos || line.substr(0, first).find('"') == std::string_view::npos) return first;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) return i;
    }
    return std::string_view::npos;
}

// Where the line's value colon, its first ';' before it and the last '.' before that are.
struct LineHead {
    size_t colon = std::string_view::npos, semicolon = std::string_view::npos, dot = std::string_view::npos;
    bool quoted = false;  // a quote came before the colon
    // The name as the line pass takes it (with a colon): up to the parameters or the colon,
    // without the blanks around it (those before the parameters stay) and without its group.
    size_t name_at = 0, name_length = 0;
};

enum HeadMark : uint8_t { PLAIN, COLON, QUOTE, SEMICOLON, DOT };
constexpr std::array<uint8_t, 256> HEAD_MARKS = [] {
    std::array<uint8_t, 256> marks{};
    marks[':'] = COLON;
    marks['"'] = QUOTE;
    marks[';'] = SEMICOLON;
    marks['.'] = DOT;
    return marks;
}();

[[gnu::always_inline]] inline uint8_t head_mark(char c) { return HEAD_MARKS[static_cast<unsigned char>(c)]; }

LineHead line_head(std::string_view line) {
    LineHead h;
    const size_t n = line.size();
    size_t i = 0;
    // Before the parameters: the group's dot counts too.
    for (; i < n; ++i) {
        const uint8_t mark = head_mark(line[i]);
        if (mark == PLAIN) continue;
        if (mark == DOT) {
            h.dot = i;
        } else if (mark == SEMICOLON) {
            h.semicolon = i++;
            break;
        } else {
            break;
        }
    }
    for (; i < n; ++i) {
        const uint8_t mark = head_mark(line[i]);
        if (mark == COLON) {
            h.colon = i;
            break;
        }
        if (mark == QUOTE) {
            h.quoted = true;  // a quoted parameter value may hold a colon
            break;
        }
        if (mark == SEMICOLON && h.semicolon == std::string_view::npos) h.semicolon = i;
    }
    if (h.quoted || i == n) {
        h.colon = value_colon(line);
        for (const size_t end = std::min(h.colon, n); i < end; ++i) {
            if (line[i] == ';') {
                if (h.semicolon == std::string_view::npos) h.semicolon = i;
            } else if (line[i] == '.' && h.semicolon == std::string_view::npos) {
                h.dot = i;
            }
        }
    }
    if (h.colon == std::string_view::npos) return h;
    size_t start = 0;
    while (start < h.colon && (line[start] == ' ' || line[start] == '\t')) ++start;
    if (h.dot != std::string_view::npos) start = h.dot + 1;
    size_t end = std::min(h.semicolon, h.colon);
    if (h.semicolon == std::string_view::npos)
        while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    h.name_at = start;
    h.name_length = end - start;
    return h;
}

[[gnu::always_inline]] inline std::string_view head_name(std::string_view line, const LineHead& head) {
    return line.substr(head.name_at, head.name_length);
}

// The name as the card's builder takes it: without the blanks before the parameters too.
[[gnu::always_inline]] inline std::string_view property_name(std::string_view head_name) {
    while (!head_name.empty() && (head_name.back() == ' ' || head_name.back() == '\t')) head_name.remove_suffix(1);
    return head_name;
}

bool has_quoted_printable(std::string_view line) {
    const size_t colon = value_colon(line);
    return upper(line.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

void add_type_word(Property& p, std::string_view word, bool is_type = true) {
    std::string_view w = trim(word);
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.substr(1, w.size() - 2);
    if (w.size() <= SHORT_NAME) {
        switch (short_name_key(w)) {
            case short_name_key("BASE64"):
            case short_name_key("B"): p.binary = true; return;
            case short_name_key("FAX"): p.types |= TYPE_FAX; break;
            case short_name_key("PREF"): p.pref = true; break;
            case short_name_key("HOME"): p.types |= TYPE_HOME; break;
            case short_name_key("WORK"): p.types |= TYPE_WORK; break;
            case short_name_key("CELL"): p.types |= TYPE_CELL; break;
            case short_name_key("8BIT"):
            case short_name_key("7BIT"):
                if (is_type) return;
                break;
            case short_name_key("PAGER"): p.types |= TYPE_PAGER; break;
            case short_name_key("MOBILE"):
            case short_name_key("IPHONE"): p.types |= TYPE_CELL; break;
            default: break;
        }
    } else if (same_letters(w, "QUOTED-PRINTABLE")) {
        p.quoted_printable = true;
        return;
    }
    if (is_type && !w.empty()) {
        if (!p.type.empty()) p.type += ',';
        p.type += w;
    }
}

// `rest`: what follows the first ';' before the value's colon.
void parse_parameters(std::string_view rest, Property& p) {
    // Parameter values may be quoted and hold a ';'; nearly always none is.
    const bool any_quote = rest.find('"') != std::string_view::npos;
    for (size_t next = 0; next != std::string_view::npos;) {
        rest.remove_prefix(next);
        size_t semicolon = std::string_view::npos;
        if (!any_quote) {
            semicolon = rest.find(';');
        } else {
            bool quoted = false;
            for (size_t i = 0; i < rest.size(); ++i) {
                if (rest[i] == '"') quoted = !quoted;
                if (rest[i] == ';' && !quoted) {
                    semicolon = i;
                    break;
                }
            }
        }
        next = semicolon == std::string_view::npos ? semicolon : semicolon + 1;
        const std::string_view param = rest.substr(0, semicolon);
        const size_t eq = param.find('=');
        if (eq == std::string_view::npos) {
            add_type_word(p, param);  // 2.1: TEL;HOME;VOICE
            continue;
        }
        const std::string_view key = trim(param.substr(0, eq));
        std::string_view values = trim(param.substr(eq + 1));
        if (values.size() >= 2 && values.front() == '"' && values.back() == '"') values = values.substr(1, values.size() - 2);
        if (same_letters(key, "TYPE")) {
            if (values.find(',') == std::string_view::npos)
                add_type_word(p, values);  // one word, as nearly always
            else
                for_each_outside_quotes(values, ',', [&](std::string_view v) { add_type_word(p, v); });
        } else if (same_letters(key, "ENCODING")) {
            add_type_word(p, values, false);
        } else if (same_letters(key, "CHARSET")) {
            p.charset = std::string(trim(values));
        } else if (same_letters(key, "PREF")) {
            p.pref = true;
        } else if (same_letters(key, "VALUE")) {
            p.uri = lower(values) == "uri";
        }
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string decode_quoted_printable(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '=' && i + 2 < s.size()) {
            const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The value as UTF-8 text, still escaped: the line's own bytes when they need no decoding,
// else decoded into `storage`.
// `card_utf8`: the whole card is known to be UTF-8 already.
std::string_view value_text(const Property& p, std::string& storage, bool card_utf8) {
    if (!p.quoted_printable && p.charset.empty()) {
        if (card_utf8 || is_utf8(p.value)) return p.value;
        storage = utf8_or_cp1252(p.value);
        return storage;
    }
    const std::string bytes = p.quoted_printable ? decode_quoted_printable(p.value) : std::string(p.value);
    if (!p.charset.empty() && charset_to_utf8(p.charset, bytes, storage)) return storage;
    storage = is_utf8(bytes) ? bytes : utf8_or_cp1252(bytes);
    return storage;
}

// Appended to `out`, which it never makes longer than the text (an escape is two bytes and
// gives one or two).
void append_unescaped(std::string_view s, std::string& out) {
    size_t slash = s.find('\\');
    size_t start = 0;
    // The text between escapes goes over whole; a backslash at the very end stays.
    while (slash != std::string_view::npos && slash + 1 < s.size()) {
        out.append(s.substr(start, slash - start));
        const char next = s[slash + 1];
        if (next == 'n' || next == 'N')
            out += '\n';
        else if (next == '\\' || next == ',' || next == ';' || next == ':')
            out += next;
        else {
            out += '\\';
            out += next;
        }
        start = slash + 2;
        slash = s.find('\\', start);
    }
    out.append(s.substr(start));
}

// Into `out`, whose buffer is kept.
void unescape_into(std::string_view s, std::string& out) {
    if (s.find('\\') == std::string_view::npos) {
        // Appended rather than assigned: an append into the room the text had costs less.
        out.clear();
        out.append(s);
        return;
    }
    out.clear();
    out.reserve(s.size());
    append_unescaped(s, out);
}

std::string unescape(std::string_view s) {
    std::string out;
    unescape_into(s, out);
    return out;
}

// The parts of a structured value (N, ADR, ORG) or a list (CATEGORIES), unescaped, as views:
// into the value where a part has no escape, else into `room` (emptied first, and made large
// enough at once, so that no view into it moves). `parts` is emptied first, so that one
// vector serves a whole card.
void split_value(std::string_view s, char sep, std::vector<std::string_view>& parts, std::string& room) {
    parts.clear();
    const bool escaped = s.find('\\') != std::string_view::npos;
    if (escaped) {
        room.clear();
        room.reserve(s.size());
    }
    const auto add = [&](std::string_view piece) {
        if (!escaped || piece.find('\\') == std::string_view::npos) {
            parts.push_back(piece);
            return;
        }
        const size_t at = room.size();
        append_unescaped(piece, room);
        parts.push_back(std::string_view(room).substr(at));
    };
    size_t start = 0;
    if (!escaped) {
        // No separator can be escaped: each is found by memchr.
        for (const char* at; start < s.size() && (at = static_cast<const char*>(std::memchr(s.data() + start, sep, s.size() - start)));) {
            const auto i = static_cast<size_t>(at - s.data());
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
        parts.push_back(s.substr(start));
        return;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] == sep) {
            add(s.substr(start, i - start));
            start = i + 1;
        }
    }
    add(s.substr(std::min(start, s.size())));
}

// The same as strings of their own.
void split_value(std::string_view s, char sep, std::vector<std::string>& parts) {
    std::vector<std::string_view> views;
    std::string room;
    split_value(s, sep, views, room);
    parts.assign(views.begin(), views.end());
}

// Made once at start, so that a look-up costs no check whether it was made.
const std::string NO_PART;

[[gnu::always_inline]] inline const std::string& part(const std::vector<std::string>& parts, size_t i) {
    return i < parts.size() ? parts[i] : NO_PART;
}

[[gnu::always_inline]] inline std::string_view part(const std::vector<std::string_view>& parts, size_t i) {
    return i < parts.size() ? parts[i] : std::string_view();
}

// The parts of a joined list (street, line two, country) as views.
using Views = std::initializer_list<std::string_view>;

// The street and the city line an ADR gives the book (post office box, extended, street;
// locality, region, code), and the country.
// Into the two strings, whose buffers are kept.
template <class Parts>
void address_lines(const Parts& a, std::string& street, std::string& line_two) {
    street.clear();
    if (!part(a, 0).empty()) street.append("PO Box ").append(part(a, 0));
    for (const size_t i : {1, 2}) {
        if (part(a, i).empty()) continue;
        if (!street.empty()) street += ", ";
        street += part(a, i);
    }
    std::replace(street.begin(), street.end(), '\n', ' ');
    join_city_state_zip_into(part(a, 3), part(a, 4), part(a, 5), line_two);
}

// The lines of a text broken at CR LF, LF or CR, as split_lines gives them, as views into it.
void split_line_views(std::string_view text, std::vector<std::string_view>& lines) {
    lines.clear();
    for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
}

// a == b, kept in line: the library's compare is a call for each of the many parts compared.
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Whether export would write these parts itself, from the lines they give the book.
bool address_rebuilt(const std::vector<std::string_view>& a, const std::string& street, const std::string& line_two) {
    // What the city line cannot change is looked at before the line is taken apart.
    if (a.size() > 7 || !part(a, 0).empty() || !part(a, 1).empty() || street != part(a, 2)) return false;
    const CityLine split = split_city_line(line_two);
    const std::string_view rebuilt[] = {"", "", street, split.city, split.state, split.zip, part(a, 6)};
    for (size_t i = 0; i < std::size(rebuilt); ++i)
        if (!same_text(rebuilt[i], part(a, i))) return false;
    return a.size() <= std::size(rebuilt);
}

// `p`: room for the name's parts, kept from card to card.
bool name_rebuilt(const std::vector<std::string_view>& n, const std::string& name, NameParts& p) {
    if (n.size() > 5) return false;
    split_name(name, p);
    const std::string_view rebuilt[] = {p.family, p.given, p.additional, p.prefix, p.suffix};
    for (size_t i = 0; i < std::size(rebuilt); ++i)
        if (!same_text(rebuilt[i], part(n, i))) return false;
    return n.size() <= std::size(rebuilt);
}

// ---------------------------------------------------------------- a whole card

enum class Kind : int {
    OTHER,
    SKIPPED,  // says nothing about the address itself
    BINARY,   // data, not text
    FN,
    N,
    ORG,
    ADR,
    LABEL,
    EMAIL,
    TEL,
    NOTE,
    CATEGORIES,
    HIGHLIGHT,
    SPARE_A,
    SPARE_B,
    UID,
};

struct NamedKind {
    std::string_view name;
    Kind kind;
};
constexpr NamedKind KINDS[] = {
    {"FN", Kind::FN},           {"N", Kind::N},
    {"TEL", Kind::TEL},         {"EMAIL", Kind::EMAIL},
    {"ADR", Kind::ADR},         {"ORG", Kind::ORG},
    {"NOTE", Kind::NOTE},       {"LABEL", Kind::LABEL},
    {"CATEGORIES", Kind::CATEGORIES}, {"VERSION", Kind::SKIPPED},
    {"X-QUILLMARKER-HIGHLIGHT", Kind::HIGHLIGHT}, {"X-QUILLMARKER-SPARE-A", Kind::SPARE_A},
    {"X-QUILLMARKER-SPARE-B", Kind::SPARE_B}, {"PRODID", Kind::SKIPPED},
    {"UID", Kind::UID},         {"REV", Kind::SKIPPED},
    {"X-ABLABEL", Kind::SKIPPED}, {"X-ABUID", Kind::SKIPPED},
    {"X-ABSHOWAS", Kind::SKIPPED}, {"X-ABADR", Kind::SKIPPED},
    {"SORT-STRING", Kind::SKIPPED},
    {"KIND", Kind::SKIPPED},    {"CLIENTPIDMAP", Kind::SKIPPED},
    {"SOURCE", Kind::SKIPPED},  {"NAME", Kind::SKIPPED},
    {"PROFILE", Kind::SKIPPED}, {"MAILER", Kind::SKIPPED},
    {"PHOTO", Kind::BINARY},    {"LOGO", Kind::BINARY},
    {"SOUND", Kind::BINARY},    {"KEY", Kind::BINARY},
};

// The common properties come first in the table, so a short walk finds them.
// The entries of KINDS by the first letter of their names, in the table's order.
struct KindsByLetter {
    std::array<std::array<uint8_t, 8>, 26> entries{};
    std::array<uint8_t, 26> count{};
};
constexpr KindsByLetter KINDS_BY_LETTER = [] {
    KindsByLetter by;
    for (size_t i = 0; i < std::size(KINDS); ++i) {
        const auto letter = static_cast<size_t>(KINDS[i].name[0] - 'A');
        by.entries[letter][by.count[letter]++] = static_cast<uint8_t>(i);
    }
    return by;
}();

// Names of up to seven letters (nearly every line's) are found in a table with no two
// names in one slot.
// The same at run time: the bytes read as a few overlapping words, the letters made upper
// case all at once.
[[gnu::always_inline]] inline uint64_t short_name_key_now(std::string_view name) {
    const auto* b = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    uint64_t w = 0;
    if (n >= 4) {
        uint32_t low, high;
        std::memcpy(&low, b, 4);
        std::memcpy(&high, b + n - 4, 4);
        w = low | (static_cast<uint64_t>(high) << (8 * (n - 4)));
    } else if (n >= 2) {
        uint16_t low, high;
        std::memcpy(&low, b, 2);
        std::memcpy(&high, b + n - 2, 2);
        w = low | (static_cast<uint64_t>(high) << (8 * (n - 2)));
    } else if (n == 1) {
        w = b[0];
    }
    constexpr uint64_t ONES = 0x0101010101010101ULL, HIGHS = 0x8080808080808080ULL;
    const uint64_t seven = w & ~HIGHS;
    const uint64_t from_a = seven + ONES * (0x80 - 'a');      // high bit: at least 'a'
    const uint64_t past_z = seven + ONES * (0x80 - 'z' - 1);  // high bit: past 'z'
    const uint64_t lower = from_a & ~past_z & ~w & HIGHS & ((uint64_t{1} << (8 * n)) - 1);
    return (w ^ (lower >> 2)) | (static_cast<uint64_t>(n) << 56);
}

struct ShortKinds {
    uint64_t multiplier = 0;
    std::array<uint64_t, 128> key{};
    std::array<Kind, 128> kind{};
    static constexpr size_t slot(uint64_t key, uint64_t multiplier) { return static_cast<size_t>((key * multiplier) >> 57); }
};
constexpr ShortKinds SHORT_KINDS = [] {
    for (uint64_t multiplier = 0x9E3779B97F4A7C15ULL;; multiplier += 2) {
        ShortKinds t;
        t.multiplier = multiplier;
        bool apart = true;
        for (const NamedKind& k : KINDS) {
            if (k.name.size() > SHORT_NAME) continue;
            const uint64_t key = short_name_key(k.name);
            const size_t at = ShortKinds::slot(key, multiplier);
            if (t.key[at] != 0) {
                apart = false;
                break;
            }
            t.key[at] = key;
            t.kind[at] = k.kind;
        }
        if (apart) return t;
    }
}();

Kind kind_of(std::string_view name) {
    if (name.empty()) return Kind::OTHER;
    if (name.size() <= SHORT_NAME) {
        const uint64_t key = short_name_key_now(name);
        const size_t at = ShortKinds::slot(key, SHORT_KINDS.multiplier);
        return SHORT_KINDS.key[at] == key ? SHORT_KINDS.kind[at] : Kind::OTHER;
    }
    const char first = name[0] >= 'a' && name[0] <= 'z' ? static_cast<char>(name[0] - 'a' + 'A') : name[0];
    if (first < 'A' || first > 'Z') return Kind::OTHER;
    const auto letter = static_cast<size_t>(first - 'A');
    for (size_t i = 0; i < KINDS_BY_LETTER.count[letter]; ++i) {
        const NamedKind& k = KINDS[KINDS_BY_LETTER.entries[letter][i]];
        if (same_letters(name, k.name)) return k.kind;
    }
    return Kind::OTHER;
}

std::string label_of(const std::string& name) {
    // An agent is kept as a note line only: its value is a whole card, not a text to write back.
    if (name == "AGENT") return "Agent";
    for (const LabelledProperty& l : LABELLED_PROPERTIES)
        if (name == l.property && std::string_view(l.property) != "TEL" && std::string_view(l.property) != "EMAIL" &&
            std::string_view(l.property) != "ORG" && std::string_view(l.property) != "ADR")
            return l.label;
    return name;
}

PhoneKind phone_kind(const Property& p) {
    if (p.types & TYPE_FAX) return PhoneKind::FAX;
    if (p.types & TYPE_PAGER) return PhoneKind::PAGER;
    if (p.types & TYPE_CELL) return PhoneKind::CELL;
    if (p.types & TYPE_HOME) return PhoneKind::HOME;
    if (p.types & TYPE_WORK) return PhoneKind::WORK;
    return PhoneKind::NONE;
}

// The line breaks of a value still escaped: a note line each.
size_t line_breaks(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++n;
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'N')) ++n, ++i;
    }
    return n;
}

// false when the card holds more note lines than an address can.
bool build_contact(VcardBuilder& r, std::string_view card_text, std::span<const VcardLine> card_lines, Contact& c) {
    clear_contact(c);
    // The reader's buffers are used over again, card after card.
    std::string& formatted_name = r.formatted_name;
    formatted_name.clear();
    // N and LABEL are only needed when FN or ADR is missing; they are taken apart only then,
    // and kept as views into the card unless they had to be decoded.
    std::string_view structured_name_text, label_text;
    std::string structured_name_decoded, label_decoded;
    bool have_structured_name = false, have_label = false;
    // Only the first `email_count` and `phone_count` entries are this card's.
    std::vector<std::pair<std::string, bool>>& emails = r.emails;
    size_t email_count = 0, phone_count = 0;
    std::vector<Phone>& phones = r.phones;
    std::vector<std::string_view>& parts = r.parts;
    bool have_address = false;
    // A value that points into the card stays valid; a decoded one is copied.
    const auto keep = [](std::string_view text, const std::string& storage, std::string& decoded) -> std::string_view {
        if (storage.empty()) return text;
        decoded.assign(text);
        return decoded;
    };

    // One look at the whole card instead of one per value: almost every card is UTF-8.
    const bool card_utf8 = is_utf8(card_text);
    for (const VcardLine& ref : card_lines) {
        if (ref.name_length == 0) continue;
        const std::string_view line = card_text.substr(ref.offset, ref.length);
        Property p;
        p.name = line.substr(ref.name_at, ref.name_length);
        p.value = line.substr(ref.colon + 1);
        if (ref.semicolon != VcardLine::NO_PARAMETERS)
            parse_parameters(line.substr(ref.semicolon + 1, ref.colon - ref.semicolon - 1), p);
        const std::string_view n = p.name;
        const Kind kind = static_cast<Kind>(ref.kind);
        if (kind == Kind::SKIPPED) continue;
        if (p.binary || kind == Kind::BINARY) {
            c.left_out.push_back(lower(n));
            continue;
        }
        std::string storage;
        const std::string_view text = value_text(p, storage, card_utf8);
        if (kind == Kind::FN) {
            unescape_into(text, formatted_name);
        } else if (kind == Kind::N) {
            if (!have_structured_name) structured_name_text = keep(text, storage, structured_name_decoded);
            have_structured_name = true;
        } else if (kind == Kind::ORG) {
            split_value(text, ';', parts, r.parts_room);
            const std::vector<std::string_view>& org = parts;
            if (c.fields[FIELD_LOCATION].empty() && c.fields[FIELD_DEPARTMENT].empty()) {
                c.fields[FIELD_LOCATION] = part(org, 0);
                c.fields[FIELD_DEPARTMENT] = join_present(std::span(org).subspan(std::min<size_t>(1, org.size())), ", ");
            } else {
                c.extras.push_back({"Organisation", join_present(org, ", ")});
            }
        } else if (kind == Kind::ADR) {
            split_value(text, ';', parts, r.parts_room);
            const std::vector<std::string_view>& a = parts;
            std::string &street = r.street, &line_two = r.line_two;
            address_lines(a, street, line_two);
            // An ADR with every part empty says nothing: it must not take the address fields
            // from a real one after it, nor leave an empty note.
            if (street.empty() && line_two.empty() && part(a, 6).empty()) {
            } else if (!have_address) {
                have_address = true;
                // What the book's lines cannot give back is kept as it came.
                if (!address_rebuilt(a, street, line_two)) c.address_parts.assign(text);
                c.fields[FIELD_STREET].assign(street);
                c.fields[FIELD_CITY_STATE_ZIP].assign(line_two);
                if (type_says_more(p.type, "")) c.types[FIELD_STREET] = p.type;
                if (!part(a, 6).empty()) c.extras.push_back({"Country", std::string(part(a, 6))});
            } else {
                c.extras.push_back({label_with_type("Address", p.type), join_present(Views{street, line_two, part(a, 6)}, ", ")});
            }
        } else if (kind == Kind::LABEL) {
            if (!have_label) label_text = keep(text, storage, label_decoded);
            have_label = true;
        } else if (kind == Kind::EMAIL) {
            if (email_count == emails.size()) {
                emails.emplace_back();
                r.email_types.emplace_back();
            }
            unescape_into(text, emails[email_count].first);
            emails[email_count].second = p.pref;
            r.email_types[email_count].assign(p.type);
            ++email_count;
        } else if (kind == Kind::TEL) {
            if (phone_count == phones.size()) phones.emplace_back();
            Phone& phone = phones[phone_count++];
            std::string& number = phone.number;
            unescape_into(text, number);
            if (p.uri && lower(number.substr(0, 4)) == "tel:") number.erase(0, 4);
            phone.kind = phone_kind(p);
            phone.label.clear();
            phone.type.assign(p.type);
        } else if (kind == Kind::NOTE) {
            // A value has fewer line breaks than bytes: only a long one is counted.
            if (c.notes.size() + text.size() >= static_cast<size_t>(MAX_NOTE_LINES) &&
                c.notes.size() + line_breaks(text) >= static_cast<size_t>(MAX_NOTE_LINES))
                return false;
            unescape_into(text, r.note);
            split_lines(r.note, c.notes);
        } else if (kind == Kind::CATEGORIES) {
            split_value(text, ',', parts, r.parts_room);
            for (const std::string_view name : parts)
                if (!is_blank(name)) c.lists.emplace_back(trim(name));
        } else if (kind == Kind::HIGHLIGHT) {
            bool known = false;
            c.highlight = highlight_of(text, known);
            if (!known) c.extras.push_back({"Highlight", unescape(text)});
        } else if (kind == Kind::UID) {
            unescape_into(text, c.uid);
        } else if (kind == Kind::SPARE_A) {
            unescape_into(text, c.fields[FIELD_SPARE_A]);
        } else if (kind == Kind::SPARE_B) {
            unescape_into(text, c.fields[FIELD_SPARE_B]);
        } else if (!is_blank(text)) {
            c.extras.push_back({label_of(upper(n)), unescape(text)});
        }
    }

    // A card of an organisation names itself by it, or by its e-mail address: its N is empty.
    const bool nameless = have_structured_name && structured_name_text.find_first_not_of("; ") == std::string_view::npos;
    if (!formatted_name.empty()) {
        const bool stands_for_other =
            formatted_name == c.fields[FIELD_LOCATION] || formatted_name == c.fields[FIELD_DEPARTMENT] ||
            std::any_of(emails.begin(), emails.begin() + static_cast<long>(email_count),
                        [&](const auto& e) { return e.first == formatted_name; });
        if (!(nameless && stands_for_other)) c.fields[FIELD_NAME].assign(formatted_name);
    } else if (have_structured_name) {
        split_value(structured_name_text, ';', parts, r.parts_room);
        const std::vector<std::string_view>& structured_name = parts;
        // family; given; additional; prefix; suffix
        std::string name = join_present(Views{part(structured_name, 3), part(structured_name, 1), part(structured_name, 2),
                                              part(structured_name, 0)},
                                        " ");
        if (!part(structured_name, 4).empty()) name.append(", ").append(part(structured_name, 4));
        c.fields[FIELD_NAME] = name;
    }
    if (have_structured_name && !nameless) {
        split_value(structured_name_text, ';', parts, r.parts_room);
        if (!name_rebuilt(parts, c.fields[FIELD_NAME], r.name_parts)) c.name_parts.assign(structured_name_text);
    }
    if (!have_address && have_label) {
        unescape_into(label_text, r.label);
        std::vector<std::string_view>& label_lines = r.label_lines;
        split_line_views(r.label, label_lines);
        c.fields[FIELD_STREET] = part(label_lines, 0);
        c.fields[FIELD_CITY_STATE_ZIP] = part(label_lines, 1);
        if (label_lines.size() > 2)
            c.extras.push_back({"Address", join_present(std::span(label_lines).subspan(2), ", ")});
    }
    // The LABEL beside an ADR keeps the city line as it was written ("London, SW1A 1AA",
    // "Amsterdam 1012 AB"), which the ADR's parts joined would change; where the label says
    // the very same parts, its line is the one the address had.
    if (have_address && have_label && c.address_parts.empty()) {
        unescape_into(label_text, r.label);
        std::vector<std::string_view>& label_lines = r.label_lines;
        split_line_views(r.label, label_lines);
        const std::string& line_two = c.fields[FIELD_CITY_STATE_ZIP];
        if (label_lines.size() == 2 && label_lines[0] == c.fields[FIELD_STREET] && label_lines[1] != line_two) {
            const CityStateZip from_adr = split_city_state_zip(line_two);
            const CityStateZip from_label = split_city_state_zip(std::string(label_lines[1]));
            if (from_adr.city == from_label.city && from_adr.state == from_label.state && from_adr.zip == from_label.zip)
                c.fields[FIELD_CITY_STATE_ZIP] = label_lines[1];
        }
    }
    // The preferred address first, the others into note lines.
    size_t first = 0;
    for (size_t i = 0; i < email_count; ++i)
        if (emails[i].second) {
            first = i;
            break;
        }
    for (size_t i = 0; i < email_count; ++i) {
        const std::string& type = r.email_types[i];
        if (i == first) {
            c.fields[FIELD_EMAIL].assign(emails[i].first);
            if (type_says_more(type, "INTERNET")) c.types[FIELD_EMAIL] = type;  // the label would carry it
        } else if (!emails[i].first.empty()) {
            c.extras.push_back({label_with_type("E-Mail", type), emails[i].first});
        }
    }
    place_phones(std::span<const Phone>(phones.data(), phone_count), c);
    return true;
}

void finish_card(VcardReader& r) {
    r.in_card = false;
    if (r.card_bad)
        r.on_problem({r.card_line, r.card_problem});
    else if (r.on_card)
        r.on_card(r.card_text, r.card_lines, r.card_line);
    else
        vcard_build_card(r.builder, r.card_text, r.card_lines, r.card_line, r.on_contact, r.on_problem);
    r.card_text.clear();
    r.card_lines.clear();
    r.card_bad = false;
}

void mark_card_bad(VcardReader& r, std::string why) {
    r.card_bad = true;
    r.card_problem = std::move(why);
    // Nothing more of the card is needed.
    r.card_text.clear();
    r.card_lines.clear();
}

// The name of the agent of a 3.0 card, whose AGENT value is a whole card escaped into one
// line: its FN, else the whole value.
std::string_view inline_agent_name(std::string_view value) {
    for (size_t at = 0; (at = value.find("FN:", at)) != std::string_view::npos; at += 3) {
        if (at < 2 || value.substr(at - 2, 2) != "\\n") continue;
        const std::string_view rest = value.substr(at + 3);
        return rest.substr(0, rest.find("\\n"));
    }
    return value;
}

// The line is the end of card_text from `start` on. A line the card keeps stays where it
// is; any other is cut off again, so that no line is copied twice.
// `known`: the line's head as its first line told it, else null.
void process_line(VcardReader& r, size_t start, int number, const LineHead* known, Kind known_kind) {
    const std::string_view line = std::string_view(r.card_text).substr(start);
    const auto drop = [&] { r.card_text.resize(start); };
    const bool overlong = r.pending_overlong;
    r.pending_overlong = false;
    if (is_blank(line)) return drop();
    if (overlong) {
        const std::string why = "line " + std::to_string(number) + " is longer than " +
                                std::to_string(MAX_CARD_TEXT >> 20) + " MB";
        drop();
        if (r.in_card && !r.card_bad && r.agent_depth == 0)
            mark_card_bad(r, "card skipped: " + why);
        else if (!r.in_card)
            r.on_problem({number, why + ", left out", false});
        return;
    }
    const LineHead head = known ? *known : line_head(line);
    const size_t colon = head.colon;
    if (colon == std::string_view::npos) {
        if (r.in_card && r.agent_depth > 0) return drop();
        if (r.in_card && !r.card_bad) {
            drop();
            mark_card_bad(r, "card skipped: line " + std::to_string(number) + " is not a vCard line");
            return;
        } else if (!r.in_card) {
            r.on_problem({number, "not a vCard line, left out", false});
        }
        return drop();
    }
    const size_t parameters = head.semicolon == std::string_view::npos ? VcardLine::NO_PARAMETERS : head.semicolon;
    // A group before the name: "home.BEGIN:VCARD" begins a card too.
    const std::string_view name = head_name(line, head);
    const std::string_view value = trim(line.substr(colon + 1));
    const bool vcard = same_letters(value, "VCARD");
    const bool begins = vcard && same_letters(name, "BEGIN"), ends = vcard && same_letters(name, "END");
    // A 2.1 card may hold its agent's whole card after an empty AGENT line: its lines are
    // the agent's, and only its name is kept.
    const bool agent_follows = r.agent_expected;
    r.agent_expected = false;
    if (r.in_card && (r.agent_depth > 0 || (agent_follows && begins))) {
        if (begins) {
            if (r.agent_depth++ == 0) r.agent_name.clear();
        } else if (ends) {
            --r.agent_depth;
        } else if (r.agent_depth == 1 && r.agent_name.empty() && (same_letters(name, "FN") || same_letters(name, "N"))) {
            r.agent_name.assign(value);
        }
        drop();
        if (r.agent_depth == 0 && !r.agent_name.empty() && !r.card_bad) {
            r.card_text += "AGENT:";
            r.card_text += r.agent_name;
            r.card_lines.push_back({start, r.card_text.size() - start, 5, 0, 5, VcardLine::NO_PARAMETERS, static_cast<uint8_t>(Kind::OTHER)});
        }
        return;
    }
    if (begins) {
        if (r.in_card) r.on_problem({r.card_line, "card skipped: it does not end (no END:VCARD before the next card)"});
        r.in_card = true;
        r.card_bad = false;
        r.card_line = number;
        r.card_text.clear();
        r.card_lines.clear();
        return;
    }
    if (ends) {
        if (r.in_card) {
            finish_card(r);
        } else {
            r.on_problem({number, "END:VCARD without a card, left out", false});
            drop();
        }
        return;
    }
    if (!r.in_card) {
        r.on_problem({number, "text outside a card, left out", false});
        return drop();
    }
    if (r.card_bad) return drop();
    if (same_letters(name, "AGENT")) {
        if (value.empty() || same_letters(value, "BEGIN:VCARD")) {
            r.agent_expected = value.empty();
            r.agent_depth = value.empty() ? 0 : 1;
            r.agent_name.clear();
            return drop();
        }
        if (value.size() > 11 && same_letters(value.substr(0, 11), "BEGIN:VCARD")) {
            const std::string agent(inline_agent_name(value));
            drop();
            r.card_text += "AGENT:";
            r.card_text += agent;
            r.card_lines.push_back({start, r.card_text.size() - start, 5, 0, 5, VcardLine::NO_PARAMETERS, static_cast<uint8_t>(Kind::OTHER)});
            return;
        }
    }
    if (r.card_lines.size() >= MAX_CARD_LINES) {
        drop();
        return mark_card_bad(r, "card skipped: more than " + std::to_string(MAX_CARD_LINES) + " lines");
    }
    if (r.card_text.size() > MAX_CARD_TEXT) {
        drop();
        return mark_card_bad(r, "card skipped: larger than " + std::to_string(MAX_CARD_TEXT >> 20) + " MB");
    }
    const std::string_view property = property_name(name);
    r.card_lines.push_back({start, line.size(), colon, static_cast<uint32_t>(property.data() - line.data()),
                            static_cast<uint32_t>(property.size()), static_cast<uint32_t>(parameters),
                            static_cast<uint8_t>(known ? known_kind : kind_of(property))});
}

// Whether a name of this length and first letter may be BEGIN, END or AGENT, which the line
// pass treats apart.
[[gnu::always_inline]] inline bool may_be_apart(std::string_view name) {
    if (name.size() != 3 && name.size() != 5) return false;
    const char first = static_cast<char>(name[0] & ~0x20);
    return name.size() == 3 ? first == 'E' : first == 'B' || first == 'A';
}

void flush_pending(VcardReader& r) {
    if (r.pending_line == 0) return;
    const size_t length = r.card_text.size() - r.pending_start;
    // The name as the head told it; within the line, so taken without a bounds check.
    const std::string_view name =
        r.pending_head ? std::string_view(r.card_text.data() + r.pending_start + r.head_name_at, r.head_name_length)
                       : std::string_view();
    if (r.pending_head && !r.pending_overlong && r.in_card && !r.card_bad && r.agent_depth == 0 && !r.agent_expected &&
        !may_be_apart(name) && r.card_lines.size() < MAX_CARD_LINES && r.card_text.size() <= MAX_CARD_TEXT) [[likely]] {
        // A property line inside a card, as nearly every line is: what process_line would find
        // for it, without looking again.
        const std::string_view property = property_name(name);
        r.card_lines.push_back({r.pending_start, length, r.head_colon, static_cast<uint32_t>(r.head_name_at),
                                static_cast<uint32_t>(property.size()),
                                r.head_semicolon == std::string_view::npos ? VcardLine::NO_PARAMETERS
                                                                           : static_cast<uint32_t>(r.head_semicolon),
                                r.head_kind});
    } else if (r.pending_head) {
        const LineHead head{r.head_colon, r.head_semicolon, r.head_dot, false, r.head_name_at, r.head_name_length};
        process_line(r, r.pending_start, r.pending_line, &head, static_cast<Kind>(r.head_kind));
    } else {
        process_line(r, r.pending_start, r.pending_line, nullptr, Kind::OTHER);
    }
    r.pending_line = 0;
    r.pending_head = false;
    r.pending_qp = false;
    r.pending_skip = false;
    r.pending_binary = false;
}

// Only the names PHOTO, LOGO, SOUND, KEY (perhaps after a group) and an ENCODING of B or
// BASE64 make a line of data; a line whose first colon comes after a quote is taken for one
// only where the bytes before that colon could say so.
bool may_be_binary(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const char first = i < line.size() ? static_cast<char>(line[i] & ~0x20) : ' ';
    if (first == 'P' || first == 'L' || first == 'S' || first == 'K') return true;
    const void* colon = i < line.size() ? std::memchr(line.data() + i, ':', line.size() - i) : nullptr;
    const size_t end = colon ? static_cast<size_t>(static_cast<const char*>(colon) - line.data()) : line.size();
    for (; i < end; ++i)
        if (line[i] == 'B' || line[i] == 'b' || line[i] == '.') return true;
    return false;
}

// Whether a line starts a property whose value is data (a photo, a key): the value is
// left out, so it is not kept at all, however long. `kind`: that of its name.
bool is_binary_line(std::string_view line, const LineHead& head, Kind& kind) {
    kind = Kind::OTHER;
    if (head.colon == std::string_view::npos) return false;
    if (head.quoted && !may_be_binary(line)) return false;
    const std::string_view name = property_name(head_name(line, head));
    if (name.empty()) return false;
    kind = kind_of(name);
    if (kind == Kind::BINARY) return true;
    if (head.semicolon == std::string_view::npos) return false;
    // Only an ENCODING of B or BASE64 makes one of any other name.
    const std::string_view parameters(line.data() + head.semicolon + 1, head.colon - head.semicolon - 1);
    if (std::none_of(parameters.begin(), parameters.end(), [](char c) { return c == 'B' || c == 'b'; })) return false;
    Property p;
    parse_parameters(parameters, p);
    return p.binary;
}

// 2.1 writes base64 data on lines of their own, not always indented, until a blank line.
bool is_base64_line(std::string_view line) {
    return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' || c == ' ' || c == '\t';
    });
}

// ---------------------------------------------------------------- writing

// How each byte is written: its form (up to three bytes and their count), and whether that
// is the byte itself. Three tables: UTF-8 escaped, and the code page made UTF-8, escaped or not.
struct ByteForms {
    std::array<std::array<char, 4>, 256> form{};
    std::array<bool, 256> plain{};
};

enum class Forms : int { UTF8_ESCAPED, BOOK_ESCAPED, BOOK_RAW };

ByteForms make_forms(Forms kind) {
    ByteForms t;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        std::string u = kind == Forms::UTF8_ESCAPED ? std::string(1, byte) : book_text_to_utf8(std::string_view(&byte, 1));
        if (kind != Forms::BOOK_RAW && (byte == '\\' || byte == ',' || byte == ';')) u = std::string{'\\', byte};
        if (kind == Forms::UTF8_ESCAPED && byte == '\n') u = "\\n";
        auto& form = t.form[static_cast<size_t>(b)];
        std::copy(u.begin(), u.end(), form.begin());
        form[3] = static_cast<char>(u.size());
        t.plain[static_cast<size_t>(b)] = u.size() == 1 && u[0] == byte;
    }
    return t;
}

// Made once at start, so that a look-up costs no check whether it was made.
const std::array<ByteForms, 3> FORM_TABLES = {make_forms(Forms::UTF8_ESCAPED), make_forms(Forms::BOOK_ESCAPED),
                                               make_forms(Forms::BOOK_RAW)};

const ByteForms& forms(Forms kind) { return FORM_TABLES[static_cast<size_t>(kind)]; }

// Up to sixteen bytes of a value, those past `n` zero: read with loads that stay inside
// the value, however short.
struct Block {
    uint64_t lo = 0, hi = 0;
};

Block load_block(const char* from, size_t n) {
    Block b;
    if (n >= 16) {
        std::memcpy(&b.lo, from, 8);
        std::memcpy(&b.hi, from + 8, 8);
    } else if (n >= 8) {
        uint64_t last = 0;  // the last eight, overlapping the first
        std::memcpy(&b.lo, from, 8);
        std::memcpy(&last, from + n - 8, 8);
        b.hi = n == 8 ? 0 : last >> (8 * (16 - n));
    } else if (n >= 4) {
        uint32_t first = 0, last = 0;
        std::memcpy(&first, from, 4);
        std::memcpy(&last, from + n - 4, 4);
        b.lo = first | static_cast<uint64_t>(last) << (8 * (n - 4));
    } else if (n > 0) {
        const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(from[i])) << (8 * i); };
        b.lo = byte(0) | byte(n / 2) | byte(n - 1);
    }
    return b;
}

// A bit for each byte of the block that may not be written as itself: a code page byte
// outside the printable ASCII letters, or a separator where they are escaped. The byte's
// form says for sure; every byte not marked is one written as itself.
template <Forms kind>
unsigned maybe_unplain(const Block& b) {
#if defined(__SSE2__)
    const __m128i v = _mm_set_epi64x(static_cast<long long>(b.hi), static_cast<long long>(b.lo));
    const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    __m128i marks = _mm_or_si128(_mm_or_si128(is(','), is(';')), is('\\'));
    if constexpr (kind == Forms::UTF8_ESCAPED)
        marks = _mm_or_si128(marks, is('\n'));
    else if constexpr (kind == Forms::BOOK_ESCAPED)
        marks = _mm_or_si128(marks, _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), is(0x7F)));
    else
        marks = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), is(0x7F));
    return static_cast<unsigned>(_mm_movemask_epi8(marks));
#else
    const ByteForms& t = forms(kind);
    unsigned marks = 0;
    for (size_t i = 0; i < 16; ++i)
        if (!t.plain[((i < 8 ? b.lo >> (8 * i) : b.hi >> (8 * (i - 8))) & 0xFF)]) marks |= 1u << i;
    return marks;
#endif
}

// The card is written straight into the output: `out` is kept at least as long as what is
// written, bytes go in at `p`, and what lies past it is room, whatever it holds.
struct CardWriter {
    std::string& out;
    bool book_text;
    char* p;
    char* limit;
    char* line_start;

    CardWriter(std::string& output, size_t used, bool in_book_text, size_t expected)
        : out(output), book_text(in_book_text) {
        if (out.size() - used < expected) out.resize(std::max(used + expected, out.size() + out.size() / 2));
        p = line_start = out.data() + used;
        limit = out.data() + out.size();
    }
    CardWriter(const CardWriter&) = delete;
    CardWriter& operator=(const CardWriter&) = delete;

    size_t used() const { return static_cast<size_t>(p - out.data()); }
    void need(size_t n) {
        if (static_cast<size_t>(limit - p) < n) [[unlikely]]
            grow(n);
    }
    [[gnu::noinline]] void grow(size_t n) {
        const size_t at = used(), line = static_cast<size_t>(line_start - out.data());
        out.resize(at + n + out.size() / 2);
        p = out.data() + at;
        line_start = out.data() + line;
        limit = out.data() + out.size();
    }
    CardWriter& start(std::string_view name) {
        line_start = p;
        return lit(name);
    }
    template <size_t N>
    CardWriter& start(const char (&name)[N]) {
        line_start = p;
        return lit(name);
    }
    // Letters of our own: the same in UTF-8 and in the code page.
    CardWriter& lit(std::string_view s) {
        need(s.size());
        if (!s.empty()) std::memcpy(p, s.data(), s.size());
        p += s.size();
        return *this;
    }
    // The same for a literal, whose length the compiler knows.
    template <size_t N>
    CardWriter& lit(const char (&s)[N]) {
        need(N - 1);
        std::memcpy(p, s, N - 1);
        p += N - 1;
        return *this;
    }
    // The value's bytes go over sixteen at a time up to the first that may need a form of
    // its own; that one's form is written, and the next sixteen go on from after it.
    template <Forms kind>
    [[gnu::always_inline]] CardWriter& put(std::string_view value) {
        const size_t n = value.size();
        // Every byte takes at most three, and a block's store reaches up to sixteen past its start.
        need(3 * n + 16);
        const ByteForms& t = forms(kind);
        const char* from = value.data();
        char* to = p;
        size_t i = 0;
        while (i < n) {
            const size_t step = std::min<size_t>(n - i, 16);
            const Block block = load_block(from + i, step);
            std::memcpy(to, &block.lo, 8);
            std::memcpy(to + 8, &block.hi, 8);
            const unsigned marks = maybe_unplain<kind>(block) & ((1u << step) - 1);
            if (marks == 0) {
                to += step;
                i += step;
                continue;
            }
            const auto plain = static_cast<size_t>(std::countr_zero(marks));
            to += plain;
            i += plain;
            // A form is four bytes with its length last: all four go, and what follows
            // overwrites what is not the form's.
            const auto& form = t.form[static_cast<unsigned char>(from[i])];
            std::memcpy(to, form.data(), 4);
            to += static_cast<unsigned char>(form[3]);
            ++i;
        }
        p = to;
        return *this;
    }
    // A text value, escaped.
    CardWriter& text(std::string_view value) {
        return book_text ? put<Forms::BOOK_ESCAPED>(value) : put<Forms::UTF8_ESCAPED>(value);
    }
    // A value that is UTF-8 however the card's texts are kept.
    CardWriter& utf8_text(std::string_view value) { return put<Forms::UTF8_ESCAPED>(value); }
    // A value kept as another program wrote it, escapes and all.
    CardWriter& raw(std::string_view value) { return book_text ? put<Forms::BOOK_RAW>(value) : lit(value); }
    // Ends the content line, folded so that no line is longer than 75 octets and no character is split.
    void end() {
        if (p - line_start > 75) {
            // Room for every fold first: the line must not move while it is cut.
            need(3 * (static_cast<size_t>(p - line_start) / 74 + 1));
            char* from = line_start;
            size_t most = 75;
            while (static_cast<size_t>(p - from) > most) {
                size_t cut = most;
                while (cut > 1 && (static_cast<unsigned char>(from[cut]) & 0xC0) == 0x80) --cut;
                std::memmove(from + cut + 3, from + cut, static_cast<size_t>(p - from) - cut);
                std::memcpy(from + cut, "\r\n ", 3);
                p += 3;
                from += cut + 3;
                most = 74;
            }
        }
        lit("\r\n");
    }
    // A text of the card as UTF-8, for the few checks that take a value apart.
    std::string utf8(std::string_view value) const { return book_text ? book_text_to_utf8(value) : std::string(value); }
};

// Room for a card: every value written (the name and the address lines twice or more) at
// up to three bytes a byte, and the property names; a card that needs more gets more.
size_t expected_card_size(const CardTexts& c) {
    size_t bytes = c.name_parts.size() + c.address_parts.size() + c.country.size() + c.uid.size();
    for (std::string_view text : c.fields) bytes += 2 * text.size();
    for (std::string_view text : c.types) bytes += text.size();
    for (std::string_view line : c.notes) bytes += line.size() + 2;
    for (std::string_view name : c.lists) bytes += name.size() + 1;
    for (const LabelledView& extra : c.extras) bytes += 2 * (extra.label.size() + extra.text.size()) + 32;
    bytes = 3 * bytes + 384;
    return bytes + bytes / 16;  // the folds
}

// The reader puts the first (or the preferred) e-mail address of a card into the field, and
// numbers into the phone fields still free. A labelled address or number would so move into
// an empty field, or a preferred labelled address into the field in place of the field's own.
// Export keeps them where they are: the empty field is written as an empty value of its own
// kind, which takes the field on reading, and the field's address is written as the preferred
// one when a labelled address says it is preferred.
struct EmptyFieldsHeld {
    std::array<bool, ADDRESS_FIELDS> fields{};
    bool email_preferred = false;
};

EmptyFieldsHeld empty_fields_held(const CardTexts& c) {
    EmptyFieldsHeld held;
    constexpr std::array<std::pair<PhoneKind, int>, 3> PHONE_FIELDS = {
        {{PhoneKind::HOME, FIELD_HOME_PHONE}, {PhoneKind::WORK, FIELD_WORK_PHONE}, {PhoneKind::CELL, FIELD_OTHER_PHONE}}};
    for (const LabelledView& extra : c.extras) {
        const LabelledProperty* p = property_of_label(extra.label);
        if (!p) continue;
        const std::string_view property = p->property;
        if (property != "EMAIL" && property != "TEL") continue;
        // The TYPE as export writes it, read as the reader reads it.
        Property as_read;
        const std::string type = type_of_label(extra.label);
        for_each_outside_quotes(type, ',', [&](std::string_view word) { add_type_word(as_read, word); });
        if (property == "EMAIL") {
            held.fields[FIELD_EMAIL] = held.fields[FIELD_EMAIL] || c.fields[FIELD_EMAIL].empty();
            held.email_preferred = held.email_preferred || as_read.pref;
            continue;
        }
        const PhoneKind kind = phone_kind(as_read);
        for (const auto& [field_kind, field] : PHONE_FIELDS)
            if ((kind == PhoneKind::NONE || kind == field_kind) && c.fields[static_cast<size_t>(field)].empty())
                held.fields[static_cast<size_t>(field)] = true;
    }
    return held;
}

// N: as it came in while the book's name still holds its given and family name, else
// rebuilt from the name.
void write_name(CardWriter& w, const CardTexts& c) {
    const std::string_view name = c.fields[FIELD_NAME];
    if (!c.name_parts.empty()) {
        const std::string name_text = w.utf8(name);
        std::vector<std::string> parts;
        split_value(w.utf8(c.name_parts), ';', parts);
        if ((!part(parts, 0).empty() || !part(parts, 1).empty()) && name_text.find(part(parts, 0)) != std::string::npos &&
            name_text.find(part(parts, 1)) != std::string::npos) {
            w.start("N:").raw(c.name_parts).end();
            return;
        }
    }
    if (std::string_view given, family; split_two_word_name(name, given, family)) {
        w.start("N:").text(family).lit(";").text(given).lit(";;;").end();
        return;
    }
    NameParts n;
    split_name(name, n);
    w.start("N:").text(n.family).lit(";").text(n.given).lit(";").text(n.additional).lit(";").text(n.prefix).lit(";");
    w.text(n.suffix).end();
}

}  // namespace

bool vcard_build_card(VcardBuilder& builder, std::string_view text, std::span<const VcardLine> lines, int line,
                      Contact& contact, InputProblem& problem) {
    if (!build_contact(builder, text, lines, contact)) {
        problem = {line, "card skipped: more than " + std::to_string(MAX_NOTE_LINES) + " note lines"};
        return false;
    }
    contact.line = line;
    return true;
}

void vcard_build_card(VcardBuilder& builder, std::string_view text, std::span<const VcardLine> lines, int line,
                      const ContactSink& on_contact, const ProblemSink& on_problem) {
    InputProblem problem;
    if (vcard_build_card(builder, text, lines, line, builder.contact, problem))
        on_contact(std::move(builder.contact));
    else
        on_problem(std::move(problem));
}

void vcard_feed_line(VcardReader& r, std::string_view raw, bool cut) {
    ++r.line_number;
    while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const bool folded = !raw.empty() && (raw.front() == ' ' || raw.front() == '\t');
    if (r.pending_line != 0 && (r.pending_qp || folded || (r.pending_binary && is_base64_line(raw)))) {
        const bool qp = r.pending_qp;
        if (qp) r.pending_qp = !raw.empty() && raw.back() == '=';
        if (r.pending_skip) return;
        if (qp)
            r.card_text.pop_back();  // the soft line break
        else
            raw.remove_prefix(1);
        if (cut || r.card_text.size() - r.pending_start + raw.size() > MAX_CARD_TEXT) {
            // Too long for any real card: the head is kept for the report, the rest passed over.
            r.card_text.resize(std::min(r.card_text.size(), r.pending_start + 256));
            r.pending_overlong = true;
            r.pending_skip = true;
            return;
        }
        r.card_text.append(raw);
        return;
    }
    flush_pending(r);
    r.pending_start = r.card_text.size();
    r.pending_line = r.line_number;
    const LineHead head = line_head(raw);
    Kind kind = Kind::OTHER;
    r.pending_binary = is_binary_line(raw, head, kind);
    r.pending_head = !cut && !head.quoted && head.colon != std::string_view::npos;
    r.head_colon = head.colon;
    r.head_semicolon = head.semicolon;
    r.head_dot = head.dot;
    r.head_name_at = head.name_at;
    r.head_name_length = head.name_length;
    r.head_kind = static_cast<uint8_t>(kind);
    r.pending_skip = r.pending_binary || cut;
    r.pending_overlong = cut && !r.pending_binary;
    if (r.pending_binary)
        raw = raw.substr(0, value_colon(raw) + 1);
    else if (cut)
        raw = raw.substr(0, 256);
    r.card_text.append(raw);
    r.pending_qp = !r.pending_skip && !raw.empty() && raw.back() == '=' && has_quoted_printable(raw);
}

void vcard_finish(VcardReader& r) {
    flush_pending(r);
    if (r.in_card) {
        r.on_problem({r.card_line, "card skipped: it does not end (no END:VCARD)"});
        r.in_card = false;
        r.card_text.clear();
        r.card_lines.clear();
    }
}

void write_vcard(const Contact& contact, std::string& out) {
    ContactViews views;
    write_vcard(card_of_contact(contact, views), out);
}

void write_vcard(const CardTexts& c, std::string& out) { out.resize(write_vcard(c, out, out.size())); }

size_t write_vcard(const CardTexts& c, std::string& out, size_t used) {
    const auto& f = c.fields;
    CardWriter w(out, used, c.book_text, expected_card_size(c));
    w.lit("BEGIN:VCARD\r\nVERSION:3.0\r\n");
    // Other programs drop a card without a name: one without names itself by its organisation
    // or its e-mail address (and N stays empty, which tells the reader so).
    std::string_view shown = f[FIELD_NAME];
    for (const int field : {FIELD_LOCATION, FIELD_DEPARTMENT, FIELD_EMAIL})
        if (shown.empty()) shown = f[static_cast<size_t>(field)];
    w.start("FN:").text(shown).end();
    write_name(w, c);
    if (!f[FIELD_LOCATION].empty() || !f[FIELD_DEPARTMENT].empty()) {
        w.start("ORG:").text(f[FIELD_LOCATION]);
        if (!f[FIELD_DEPARTMENT].empty()) w.lit(";").text(f[FIELD_DEPARTMENT]);
        w.end();
    }
    // The address as it came in while the book's lines are still the ones it gave.
    bool address_as_came = false;
    if (!c.address_parts.empty()) {
        std::vector<std::string> parts;
        split_value(w.utf8(c.address_parts), ';', parts);
        std::string street, line_two;
        address_lines(parts, street, line_two);
        address_as_came = street == w.utf8(f[FIELD_STREET]) && line_two == w.utf8(f[FIELD_CITY_STATE_ZIP]);
    }
    if (address_as_came) {
        w.start("ADR");
        if (!c.types[FIELD_STREET].empty()) w.lit(";TYPE=").raw(c.types[FIELD_STREET]);
        w.lit(":").raw(c.address_parts).end();
        w.start("LABEL:").text(f[FIELD_STREET]).lit("\\n").text(f[FIELD_CITY_STATE_ZIP]).end();
    } else if (!f[FIELD_STREET].empty() || !f[FIELD_CITY_STATE_ZIP].empty() || !c.country.empty()) {
        const CityLine parts = split_city_line(f[FIELD_CITY_STATE_ZIP]);
        w.start("ADR");
        if (!c.types[FIELD_STREET].empty()) w.lit(";TYPE=").raw(c.types[FIELD_STREET]);
        w.lit(":;;").text(f[FIELD_STREET]).lit(";").text(parts.city).lit(";").text(parts.state).lit(";");
        w.text(parts.zip).lit(";").text(c.country).end();
        if (!f[FIELD_STREET].empty() || !f[FIELD_CITY_STATE_ZIP].empty())
            w.start("LABEL:").text(f[FIELD_STREET]).lit("\\n").text(f[FIELD_CITY_STATE_ZIP]).end();
    }
    // Each with the TYPE it came in with, else the kind its field stands for.
    struct Typed {
        int field;
        std::string_view property;
        std::string_view type;
    };
    static constexpr Typed TYPED[] = {{FIELD_EMAIL, "EMAIL;TYPE=", "INTERNET"},
                                      {FIELD_HOME_PHONE, "TEL;TYPE=", "HOME"},
                                      {FIELD_WORK_PHONE, "TEL;TYPE=", "WORK"},
                                      {FIELD_OTHER_PHONE, "TEL;TYPE=", "CELL"}};
    const EmptyFieldsHeld held = empty_fields_held(c);
    for (const Typed& t : TYPED) {
        const std::string_view value = f[static_cast<size_t>(t.field)];
        const bool hold = held.fields[static_cast<size_t>(t.field)];
        if (value.empty() && !hold) continue;
        // An empty field is written with its own kind only: another TYPE might not hold it.
        const std::string_view type = value.empty() ? std::string_view() : c.types[static_cast<size_t>(t.field)];
        w.start(t.field == FIELD_EMAIL && held.email_preferred ? "EMAIL;PREF=1;TYPE=" : t.property);
        if (type.empty())
            w.lit(t.type);
        else
            w.raw(type);
        w.lit(":").text(value).end();
    }
    // Every labelled value goes back as its own property; one without goes back into the note.
    bool more_notes = false;
    for (const LabelledView& extra : c.extras) {
        if (!labelled_as_property(c, extra.label)) {
            more_notes = true;
            continue;
        }
        const LabelledProperty* p = property_of_label(extra.label);
        if (p)
            w.start(p->property);
        else
            w.start("").raw(extra.label);
        if (p)
            if (const std::string type = type_of_label(extra.label); !type.empty()) w.lit(";TYPE=").raw(type);
        w.lit(":");
        const bool address = p && std::string_view(p->property) == "ADR";
        if (address) w.lit(";;");
        w.text(extra.text);
        if (address) w.lit(";;;;");
        w.end();
    }
    if (!c.notes.empty() || more_notes) {
        w.start("NOTE:");
        bool first = true;
        for (std::string_view line : c.notes) {
            if (!first) w.lit("\\n");
            w.text(line);
            first = false;
        }
        for (const LabelledView& extra : c.extras) {
            if (labelled_as_property(c, extra.label)) continue;
            if (!first) w.lit("\\n");
            w.text(extra.label).lit(": ").text(extra.text);
            first = false;
        }
        w.end();
    }
    if (!c.lists.empty()) {
        w.start("CATEGORIES:");
        for (size_t i = 0; i < c.lists.size(); ++i) (i ? w.lit(",") : w).text(c.lists[i]);
        w.end();
    }
    if (c.highlight) {
        std::array<char, 16> digits;
        const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), c.highlight);
        w.start("X-QUILLMARKER-HIGHLIGHT:").lit(std::string_view(digits.data(), static_cast<size_t>(end - digits.data()))).end();
    }
    if (!c.uid.empty()) w.start("UID:").utf8_text(c.uid).end();
    if (!f[FIELD_SPARE_B].empty()) w.start("X-QUILLMARKER-SPARE-B:").text(f[FIELD_SPARE_B]).end();
    w.lit("END:VCARD\r\n");
    return w.used();
}
