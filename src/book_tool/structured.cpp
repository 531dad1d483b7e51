// The parts other programs keep apart and the book keeps in one line: a name as
// family name, given name, prefixes and suffixes; a city line as locality, region
// and postcode; and the id an address carries between programs.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "book_tool/book_tool.h"

namespace {

// The words of a text as views into it: a name has only a few, and they are kept in place
// rather than in a vector of their own.
class Words {
public:
    explicit Words(std::string_view text) {
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && text[i] == ' ') ++i;
            const size_t start = i;
            while (i < text.size() && text[i] != ' ') ++i;
            if (i > start) add(text.substr(start, i - start));
        }
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::string_view operator[](size_t i) const { return i < IN_PLACE ? first_[i] : more_[i - IN_PLACE]; }

private:
    static constexpr size_t IN_PLACE = 12;
    void add(std::string_view word) {
        if (count_ < IN_PLACE)
            first_[count_] = word;
        else
            more_.push_back(word);
        ++count_;
    }
    std::array<std::string_view, IN_PLACE> first_{};
    std::vector<std::string_view> more_;
    size_t count_ = 0;
};

// Whether the word is one of the lower-case words of the list, letter case ignored.
bool one_of(std::string_view word, std::initializer_list<std::string_view> list) {
    for (std::string_view candidate : list) {
        if (candidate.size() != word.size()) continue;
        bool same = true;
        for (size_t i = 0; i < word.size() && same; ++i) {
            const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
            same = c == candidate[i];
        }
        if (same) return true;
    }
    return false;
}

bool is_prefix_word(std::string_view w) {
    return one_of(w, {"mr", "mr.", "mrs", "mrs.", "ms", "ms.", "miss", "mx", "mx.", "dr", "dr.", "prof", "prof.",
                      "sir", "dame", "rev", "rev.", "fr", "fr.", "hon", "hon."});
}

bool is_suffix_word(std::string_view w) {
    return one_of(w, {"jr", "jr.", "sr", "sr.", "ii", "iii", "iv", "v", "phd", "ph.d.", "md", "m.d.", "esq", "esq.",
                      "mba", "dds", "jd", "j.d."});
}

// The words that belong to the family name that follows them.
bool is_particle(std::string_view w) {
    return one_of(w, {"van", "von", "de", "der", "den", "da", "di", "du", "del", "della", "dos", "das", "le", "la",
                      "ter", "ten", "zu", "af", "av", "bin", "ibn", "al", "el", "st.", "mac"});
}

// Words from..to joined by single blanks, into `out` (its room kept).
void join_words(std::string& out, const Words& words, size_t from, size_t to) {
    out.clear();
    for (size_t i = from; i < to; ++i) {
        if (!out.empty()) out += ' ';
        out += words[i];
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Whether the text has the shape `pattern`: 'A' an upper-case letter, '9' a digit, '?' either,
// anything else itself.
bool shaped(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char p = pattern[i], c = text[i];
        if (p == 'A' ? !is_upper(c) : p == '9' ? !is_digit(c) : p == '?' ? !(is_upper(c) || is_digit(c)) : c != p)
            return false;
    }
    return true;
}

// Postcodes written before the city in most of continental Europe: 75008 Paris, 1010 Wien,
// 1012 AB Amsterdam, 114 55 Stockholm, 00-950 Warszawa, D-10115 Berlin.
bool is_leading_code(std::string_view code) {
    static constexpr std::string_view SHAPES[] = {"9999",   "99999",   "9999 AA", "999 99", "99-999",
                                                  "A-9999", "A-99999", "AA-9999", "AA-99999"};
    for (std::string_view p : SHAPES)
        if (shaped(code, p)) return true;
    return false;
}

// Postcodes written after the city: UK SW1A 1AA and M1 1AE, Canada K1A 0B1, US 62701-1234,
// the Netherlands 1012 AB; and any last word that holds a digit.
size_t trailing_code_length(std::string_view line) {
    static constexpr std::string_view SHAPES[] = {"A9A 9A9", "AA9A 9AA", "AA99 9AA", "A99 9AA",   "A9A 9AA",
                                                  "AA9 9AA", "A9 9AA",   "9999 AA",  "99999-9999"};
    for (std::string_view p : SHAPES) {
        if (line.size() < p.size()) continue;
        const std::string_view tail = line.substr(line.size() - p.size());
        if (shaped(tail, p) && (line.size() == p.size() || line[line.size() - p.size() - 1] == ' ')) return p.size();
    }
    const size_t blank = line.rfind(' ');
    const std::string_view last = blank == std::string_view::npos ? line : line.substr(blank + 1);
    return std::any_of(last.begin(), last.end(), is_digit) ? last.size() : 0;
}

constexpr char BASE64URL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int base64url_value(char c) {
    const char* at = std::find(BASE64URL, BASE64URL + 64, c);
    return at == BASE64URL + 64 ? -1 : static_cast<int>(at - BASE64URL);
}

int hex_digit(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The forms of a UUID that are kept compact: its letter case and whether it is a URN.
struct UuidForm {
    char mark;
    std::string_view prefix;
    bool upper;
};
constexpr UuidForm UUID_FORMS[] = {{'u', "", false}, {'U', "", true}, {'n', "urn:uuid:", false}, {'N', "urn:uuid:", true}};
constexpr std::string_view UUID_SHAPE = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";

}  // namespace

void split_name(std::string_view name, NameParts& parts) {
    for (std::string* part : {&parts.family, &parts.given, &parts.additional, &parts.prefix, &parts.suffix}) part->clear();
    std::string_view rest = name;
    // "Doe, John" puts the family name first; "John Doe, Jr." only moves a suffix.
    if (const size_t comma = rest.find(','); comma != std::string_view::npos) {
        const Words after(rest.substr(comma + 1));
        bool suffixes = !after.empty();
        for (size_t i = 0; i < after.size() && suffixes; ++i) {
            const std::string_view w = after[i];
            suffixes = is_suffix_word(w) || is_suffix_word(w.substr(0, w.size() - (w.back() == ',' ? 1 : 0)));
        }
        if (suffixes) {
            join_words(parts.suffix, after, 0, after.size());
            rest = rest.substr(0, comma);
        } else if (rest.find(',', comma + 1) == std::string_view::npos) {
            const Words family(rest.substr(0, comma));
            const Words& given = after;
            size_t first = 0, last = given.size();
            while (first < last && is_prefix_word(given[first])) ++first;
            while (last > first && is_suffix_word(given[last - 1])) --last;
            join_words(parts.prefix, given, 0, first);
            join_words(parts.suffix, given, last, given.size());
            if (first < last) parts.given = given[first];
            join_words(parts.additional, given, std::min(first + 1, last), last);
            join_words(parts.family, family, 0, family.size());
            return;
        }
    }
    const Words words(rest);
    size_t first = 0, last = words.size();
    while (first + 1 < last && is_prefix_word(words[first])) ++first;
    while (last > first + 1 && is_suffix_word(words[last - 1])) --last;
    join_words(parts.prefix, words, 0, first);
    if (last < words.size()) {
        // The suffixes after the name come before one given after a comma.
        std::string& suffix = parts.additional;  // free until the end, and its room is kept
        join_words(suffix, words, last, words.size());
        if (!parts.suffix.empty()) (suffix += ' ') += parts.suffix;
        parts.suffix.swap(suffix);
        suffix.clear();
    }
    if (first == last) return;
    if (last - first == 1) {
        parts.given = words[first];
        return;
    }
    size_t family_start = last - 1;
    while (family_start > first + 1 && is_particle(words[family_start - 1])) --family_start;
    parts.given = words[first];
    join_words(parts.additional, words, first + 1, family_start);
    join_words(parts.family, words, family_start, last);
}

NameParts split_name(std::string_view name) {
    NameParts parts;
    split_name(name, parts);
    return parts;
}

std::string join_city_state_zip(const std::string& city, const std::string& state, const std::string& zip) {
    std::string line;
    join_city_state_zip_into(city, state, zip, line);
    return line;
}

void join_city_state_zip_into(std::string_view city, std::string_view state, std::string_view zip, std::string& line) {
    line.clear();
    if (state.empty() && is_leading_code(zip)) {
        line = zip;
        if (!city.empty()) line.append(" ").append(city);
        return;
    }
    line += city;
    if (!state.empty()) {
        if (!line.empty()) line += ", ";
        line += state;
    }
    if (!zip.empty()) {
        if (!line.empty()) line += ' ';
        line += zip;
    }
}

namespace {

// Whether the text is the pieces one after the other.
bool is_joined(std::string_view text, std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) {
        if (!text.starts_with(piece)) return false;
        text.remove_prefix(piece.size());
    }
    return text.empty();
}

// Whether join_city_state_zip gives the line from these parts.
bool joins_to(std::string_view line, std::string_view city, std::string_view state, std::string_view zip) {
    if (state.empty() && is_leading_code(zip)) return city.empty() ? line == zip : is_joined(line, {zip, " ", city});
    const std::string_view after_city = city.empty() ? "" : ", ";
    const std::string_view before_zip = city.empty() && state.empty() ? "" : " ";
    if (state.empty()) return zip.empty() ? line == city : is_joined(line, {city, before_zip, zip});
    return zip.empty() ? is_joined(line, {city, after_city, state}) : is_joined(line, {city, after_city, state, " ", zip});
}

}  // namespace

CityLine split_city_line(std::string_view line) {
    // The parts are used only where they are all the line holds: written back in one of the
    // usual orders they give the very same line.
    const auto holds_all = [&](const CityLine& p) {
        for (std::string_view part : {p.city, p.state, p.zip})
            if (!part.empty() && (part.front() == ' ' || part.back() == ' ')) return false;
        if (joins_to(line, p.city, p.state, p.zip)) return true;
        if (!p.state.empty() || p.zip.empty()) return false;
        return is_joined(line, {p.zip, " ", p.city}) || is_joined(line, {p.city, " ", p.zip}) ||
               is_joined(line, {p.city, ", ", p.zip});
    };
    // The code before the city; the longest that fits (1012 AB rather than 1012).
    CityLine leading;
    for (size_t blank = line.find(' '); blank != std::string_view::npos && blank <= 8; blank = line.find(' ', blank + 1)) {
        if (!is_leading_code(line.substr(0, blank))) continue;
        const CityLine parts{line.substr(blank + 1), "", line.substr(0, blank)};
        if (holds_all(parts)) leading = parts;
    }
    if (!leading.zip.empty()) return leading;
    CityLine parts;
    std::string_view rest = line;
    if (const size_t code = trailing_code_length(rest); code > 0 && code < rest.size()) {
        parts.zip = rest.substr(rest.size() - code);
        rest = rest.substr(0, rest.size() - code - 1);
        if (rest.ends_with(',')) rest.remove_suffix(1);
    }
    const size_t comma = rest.rfind(", ");
    if (comma != std::string_view::npos) {
        parts.city = rest.substr(0, comma);
        parts.state = rest.substr(comma + 2);
    } else {
        parts.city = rest;
    }
    if (!holds_all(parts)) return CityLine{line, "", ""};
    return parts;
}

CityStateZip split_city_state_zip(const std::string& line) {
    const CityLine parts = split_city_line(line);
    return {std::string(parts.city), std::string(parts.state), std::string(parts.zip)};
}

std::string compact_uid(std::string_view uid) {
    for (const UuidForm& form : UUID_FORMS) {
        if (uid.size() != form.prefix.size() + UUID_SHAPE.size() || uid.substr(0, form.prefix.size()) != form.prefix) continue;
        const std::string_view hex = uid.substr(form.prefix.size());
        std::array<uint8_t, 16> bytes{};
        size_t n = 0;
        bool ok = true;
        for (size_t i = 0; i < hex.size() && ok; ++i) {
            if (UUID_SHAPE[i] == '-') {
                ok = hex[i] == '-';
                continue;
            }
            const int v = hex_digit(hex[i]);
            const bool letter = !is_digit(hex[i]);
            ok = v >= 0 && (!letter || (form.upper ? is_upper(hex[i]) : !is_upper(hex[i])));
            if (ok) bytes[n / 2] = static_cast<uint8_t>(bytes[n / 2] | (v << (n % 2 ? 0 : 4)));
            ++n;
        }
        if (!ok) continue;
        std::string out = "~";
        out += form.mark;
        uint32_t acc = 0;
        int bits = 0;
        for (uint8_t b : bytes) {
            acc = (acc << 8) | b;
            bits += 8;
            while (bits >= 6) {
                bits -= 6;
                out += BASE64URL[(acc >> bits) & 63];
            }
        }
        out += BASE64URL[(acc << (6 - bits)) & 63];
        return out;
    }
    return {};
}

std::string expand_uid(std::string_view stored) {
    if (stored.size() != 24 || stored[0] != '~') return std::string(stored);
    const UuidForm* form = nullptr;
    for (const UuidForm& f : UUID_FORMS)
        if (stored[1] == f.mark) form = &f;
    if (!form) return std::string(stored);
    std::array<uint8_t, 16> bytes{};
    uint32_t acc = 0;
    int bits = 0;
    size_t n = 0;
    for (size_t i = 2; i < stored.size(); ++i) {
        const int v = base64url_value(stored[i]);
        if (v < 0) return std::string(stored);
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (n < bytes.size()) bytes[n++] = static_cast<uint8_t>(acc >> bits);
        }
    }
    static constexpr char LOWER[] = "0123456789abcdef", UPPER[] = "0123456789ABCDEF";
    const char* digits = form->upper ? UPPER : LOWER;
    std::string out(form->prefix);
    size_t k = 0;
    for (char shape : UUID_SHAPE) {
        if (shape == '-') {
            out += '-';
            continue;
        }
        out += digits[(bytes[k / 2] >> (k % 2 ? 0 : 4)) & 15];
        ++k;
    }
    // Only the form compact_uid makes comes back; any other text is itself.
    return compact_uid(out) == stored ? out : std::string(stored);
}

void derived_uid(const std::array<std::string_view, ADDRESS_FIELDS>& texts, std::string& out) {
    // FNV-1a over the texts, each ended by a byte no text holds.
    uint64_t hash = 0xcbf29ce484222325ULL;
    constexpr uint64_t PRIME = 0x100000001b3ULL;
    for (int field = 0; field < ADDRESS_FIELDS; ++field) {
        if (field == FIELD_SPARE_A) continue;
        const std::string_view text = texts[static_cast<size_t>(field)];
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        size_t i = 0;
        for (; i + 4 <= text.size(); i += 4) {
            hash = (hash ^ bytes[i]) * PRIME;
            hash = (hash ^ bytes[i + 1]) * PRIME;
            hash = (hash ^ bytes[i + 2]) * PRIME;
            hash = (hash ^ bytes[i + 3]) * PRIME;
        }
        for (; i < text.size(); ++i) hash = (hash ^ bytes[i]) * PRIME;
        hash = (hash ^ 0xFF) * PRIME;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    constexpr std::string_view PREFIX = DERIVED_UID_PREFIX;
    char id[DERIVED_UID_SIZE];
    std::copy(PREFIX.begin(), PREFIX.end(), id);
    for (size_t k = 0; k < 16; ++k) id[PREFIX.size() + k] = HEX[(hash >> (60 - 4 * k)) & 15];
    out.assign(id, sizeof id);
}

std::string derived_uid(const std::array<std::string_view, ADDRESS_FIELDS>& texts) {
    std::string out;
    derived_uid(texts, out);
    return out;
}

void ExportIds::make_unique(std::string& uid) {
    if (add(std::hash<std::string_view>{}(uid))) return;
    const size_t base = uid.size();
    for (int n = 2;; ++n) {
        uid.resize(base);
        uid += '-';
        uid += std::to_string(n);
        if (add(std::hash<std::string_view>{}(uid))) return;
    }
}

bool ExportIds::add(uint64_t hash) {
    // Open addressing in a table kept at most half full; 0 marks a free slot, and the hash 0
    // itself is kept apart.
    if (hash == 0) {
        const bool added = !zero_seen;
        zero_seen = true;
        return added;
    }
    if ((count + 1) * 2 > slots.size()) {
        std::vector<uint64_t> old(std::max<size_t>(1024, slots.size() * 2), 0);
        old.swap(slots);
        count = 0;
        for (uint64_t h : old)
            if (h) add(h);
    }
    const size_t mask = slots.size() - 1;
    for (size_t i = static_cast<size_t>(hash ^ (hash >> 29)) & mask;; i = (i + 1) & mask) {
        if (slots[i] == hash) return false;
        if (slots[i] == 0) {
            slots[i] = hash;
            ++count;
            return true;
        }
    }
}
