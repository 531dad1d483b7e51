// The parts other programs keep apart and the book keeps in one line: a name as
// family name, given name, prefixes and suffixes; a city line as locality, region
// and postcode; and the id an address carries between programs.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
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

// A word of up to seven letters as one number: its bytes in order, A-Z made lower case, and
// its length in the top byte. The lists below are looked up by comparing numbers, since a
// name has a look-up per word.
constexpr size_t LIST_WORD_MAX = 7;

constexpr uint64_t folded_word(std::string_view word) {
    uint64_t key = static_cast<uint64_t>(word.size()) << 56;
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
        key |= static_cast<uint64_t>(static_cast<unsigned char>(c)) << (8 * i);
    }
    return key;
}

// The words of a list as numbers, longest word LIST_WORD_MAX letters; and the lengths that
// occur, so that most words (longer than any of the list's) are ruled out at once.
template <size_t N>
struct WordList {
    std::array<uint64_t, N> keys{};
    uint32_t lengths = 0;  // bit n: a word of n letters is in the list
    bool fits = true;      // no word is longer than LIST_WORD_MAX

    constexpr explicit WordList(const std::array<std::string_view, N>& words) {
        for (size_t i = 0; i < N; ++i) {
            fits = fits && words[i].size() <= LIST_WORD_MAX;
            keys[i] = folded_word(words[i].substr(0, LIST_WORD_MAX));
            lengths |= 1u << words[i].size();
        }
    }
    // Whether the word is one of the list's, letter case ignored.
    bool has(std::string_view word) const {
        if (word.size() > LIST_WORD_MAX || !(lengths >> word.size() & 1)) return false;
        uint64_t key = 0;
        std::memcpy(&key, word.data(), word.size());  // little-endian, as folded_word lays it out
        // A-Z to a-z in every byte at once: a byte gets 0x20 where it is in 'A'..'Z'.
        constexpr uint64_t ONES = 0x0101010101010101ULL, HIGHS = 0x8080808080808080ULL;
        const uint64_t low7 = key & ~HIGHS;
        const uint64_t above_z = low7 + ONES * (0x7F - 'Z');        // high bit: byte > 'Z'
        const uint64_t from_a = low7 + ONES * (0x80 - 'A');         // high bit: byte >= 'A'
        const uint64_t upper = from_a & ~above_z & ~key & HIGHS;  // and not a byte above 0x7F
        key |= upper >> 2 | static_cast<uint64_t>(word.size()) << 56;
        bool found = false;
        for (uint64_t k : keys) found |= k == key;
        return found;
    }
};

static_assert(std::endian::native == std::endian::little, "the word lists are laid out for a little-endian load");

constexpr WordList PREFIX_WORDS(std::to_array<std::string_view>({"mr", "mr.", "mrs", "mrs.", "ms", "ms.", "miss", "mx",
                                                                 "mx.", "dr", "dr.", "prof", "prof.", "sir", "dame",
                                                                 "rev", "rev.", "fr", "fr.", "hon", "hon."}));
constexpr WordList SUFFIX_WORDS(std::to_array<std::string_view>({"jr", "jr.", "sr", "sr.", "ii", "iii", "iv", "v",
                                                                 "phd", "ph.d.", "md", "m.d.", "esq", "esq.", "mba",
                                                                 "dds", "jd", "j.d."}));
// The words that belong to the family name that follows them.
constexpr WordList PARTICLE_WORDS(std::to_array<std::string_view>(
    {"van", "von", "de", "der", "den", "da", "di", "du", "del", "della", "dos", "das", "le", "la", "ter", "ten", "zu",
     "af", "av", "bin", "ibn", "al", "el", "st.", "mac"}));

static_assert(PREFIX_WORDS.fits && SUFFIX_WORDS.fits && PARTICLE_WORDS.fits, "a listed word is too long to look up");

bool is_prefix_word(std::string_view w) { return PREFIX_WORDS.has(w); }
bool is_suffix_word(std::string_view w) { return SUFFIX_WORDS.has(w); }
bool is_particle(std::string_view w) { return PARTICLE_WORDS.has(w); }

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

// Postcodes are told by their shape: 'A' an upper-case letter, '9' a digit, anything else
// itself. A city line is tried against many shapes, so its bytes are classed once, eight at
// a time, and each shape is then a masked compare of eight bytes (two for the long ones).
constexpr uint64_t ONES = 0x0101010101010101ULL, HIGHS = 0x8080808080808080ULL;

// Each byte made 'A' where it is an upper-case letter, '9' where a digit, else kept.
uint64_t shape_classes(uint64_t bytes) {
    const uint64_t low7 = bytes & ~HIGHS;
    const uint64_t ascii = ~bytes & HIGHS;
    const uint64_t upper = (low7 + ONES * (0x80 - 'A')) & ~(low7 + ONES * (0x7F - 'Z')) & ascii;
    const uint64_t digit = (low7 + ONES * (0x80 - '0')) & ~(low7 + ONES * (0x7F - '9')) & ascii;
    const uint64_t upper_bytes = (upper >> 7) * 0xFF, digit_bytes = (digit >> 7) * 0xFF;
    return (bytes & ~(upper_bytes | digit_bytes)) | (upper_bytes & ONES * 'A') | (digit_bytes & ONES * '9');
}

// A shape of up to sixteen bytes, as the classes of a text that has it would read: `head`
// the first eight bytes of a shape at the start of a text, `tail` the last eight and
// `before` the eight ahead of them for a shape at the end.
struct Shape {
    size_t size;
    uint64_t head, head_mask;
    uint64_t tail, tail_mask, before, before_mask;

    constexpr explicit Shape(std::string_view pattern) : size(pattern.size()), head(0), head_mask(0), tail(0),
                                                         tail_mask(0), before(0), before_mask(0) {
        for (size_t i = 0; i < size && i < 8; ++i) {
            head |= static_cast<uint64_t>(static_cast<unsigned char>(pattern[i])) << (8 * i);
            head_mask |= uint64_t{0xFF} << (8 * i);
        }
        for (size_t from_end = 1; from_end <= size; ++from_end) {
            const uint64_t byte = static_cast<unsigned char>(pattern[size - from_end]);
            const size_t slot = 16 - from_end;  // of the sixteen bytes that end the text
            (slot >= 8 ? tail : before) |= byte << (8 * (slot % 8));
            (slot >= 8 ? tail_mask : before_mask) |= uint64_t{0xFF} << (8 * (slot % 8));
        }
    }
};

// Postcodes written before the city in most of continental Europe: 75008 Paris, 1010 Wien,
// 1012 AB Amsterdam, 114 55 Stockholm, 00-950 Warszawa, D-10115 Berlin.
constexpr Shape LEADING_CODES[] = {Shape("9999"),   Shape("99999"),   Shape("9999 AA"), Shape("999 99"),
                                   Shape("99-999"), Shape("A-9999"),  Shape("A-99999"), Shape("AA-9999"),
                                   Shape("AA-99999")};
constexpr size_t LEADING_CODE_MAX = 8;
// Postcodes written after the city: UK SW1A 1AA and M1 1AE, Canada K1A 0B1, US 62701-1234,
// the Netherlands 1012 AB.
constexpr Shape TRAILING_CODES[] = {Shape("A9A 9A9"), Shape("AA9A 9AA"), Shape("AA99 9AA"),
                                    Shape("A99 9AA"), Shape("A9A 9AA"),  Shape("AA9 9AA"),
                                    Shape("A9 9AA"),  Shape("9999 AA"),  Shape("99999-9999")};

// The classes of the first eight bytes of the text (zero past its end).
uint64_t head_classes(std::string_view text) {
    uint64_t bytes = 0;
    if (!text.empty()) std::memcpy(&bytes, text.data(), std::min<size_t>(text.size(), 8));
    return shape_classes(bytes);
}

// Whether the first `size` bytes of a text whose head_classes are `classes` are a code.
bool leading_code_of_size(uint64_t classes, size_t size) {
    for (const Shape& p : LEADING_CODES)
        if (p.size == size && (classes & p.head_mask) == p.head) return true;
    return false;
}

bool is_leading_code(std::string_view code) {
    return code.size() <= LEADING_CODE_MAX && !code.empty() && leading_code_of_size(head_classes(code), code.size());
}

// The length of the code the line ends with after a blank (or is whole), or of its last word
// where that holds a digit; else 0.
size_t trailing_code_length(std::string_view line) {
    std::array<char, 16> end{};
    const size_t n = std::min<size_t>(line.size(), end.size());
    if (n > 0) std::memcpy(end.data() + end.size() - n, line.data() + line.size() - n, n);
    uint64_t before = 0, tail = 0;
    std::memcpy(&before, end.data(), 8);
    std::memcpy(&tail, end.data() + 8, 8);
    before = shape_classes(before);
    tail = shape_classes(tail);
    for (const Shape& p : TRAILING_CODES) {
        if (line.size() < p.size || (tail & p.tail_mask) != p.tail || (before & p.before_mask) != p.before) continue;
        if (line.size() == p.size || line[line.size() - p.size - 1] == ' ') return p.size;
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

bool split_two_word_name(std::string_view name, std::string_view& given, std::string_view& family) {
    if (name.find(',') != std::string_view::npos) return false;
    size_t i = 0;
    const auto word = [&] {
        while (i < name.size() && name[i] == ' ') ++i;
        const size_t start = i;
        while (i < name.size() && name[i] != ' ') ++i;
        return name.substr(start, i - start);
    };
    given = word();
    family = word();
    // Blanks may follow, nothing else; and neither word may be one split_name takes apart.
    return !family.empty() && word().empty() && !is_prefix_word(given) && !is_suffix_word(family);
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
    const uint64_t head = head_classes(line);
    for (size_t blank = line.find(' '); blank != std::string_view::npos && blank <= LEADING_CODE_MAX;
         blank = line.find(' ', blank + 1)) {
        if (!leading_code_of_size(head, blank)) continue;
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

namespace {

// FNV-1a over the texts, each ended by a byte no text holds.
constexpr uint64_t FNV_BASIS = 0xcbf29ce484222325ULL;
constexpr uint64_t FNV_PRIME = 0x100000001b3ULL;

uint64_t fnv_text(uint64_t hash, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) hash = (hash ^ bytes[i]) * FNV_PRIME;
    return (hash ^ 0xFF) * FNV_PRIME;
}

uint64_t derived_hash(const std::array<std::string_view, ADDRESS_FIELDS>& texts) {
    uint64_t hash = FNV_BASIS;
    for (int field = 0; field < ADDRESS_FIELDS; ++field)
        if (field != FIELD_SPARE_A) hash = fnv_text(hash, texts[static_cast<size_t>(field)]);
    return hash;
}

}  // namespace

void derived_id_hashes(std::span<const AddressView> addresses, uint64_t* hashes) {
    // Each step of a hash waits for the multiply before it: four addresses are hashed side
    // by side, a text's bytes in step as far as the shortest of the four goes.
    size_t a = 0;
    for (; a + 4 <= addresses.size(); a += 4) {
        uint64_t h0 = FNV_BASIS, h1 = FNV_BASIS, h2 = FNV_BASIS, h3 = FNV_BASIS;
        for (size_t field = 0; field < ADDRESS_FIELDS; ++field) {
            if (field == FIELD_SPARE_A) continue;
            const std::string_view t0 = addresses[a].texts[field], t1 = addresses[a + 1].texts[field],
                                   t2 = addresses[a + 2].texts[field], t3 = addresses[a + 3].texts[field];
            const size_t common = std::min(std::min(t0.size(), t1.size()), std::min(t2.size(), t3.size()));
            const auto* b0 = reinterpret_cast<const unsigned char*>(t0.data());
            const auto* b1 = reinterpret_cast<const unsigned char*>(t1.data());
            const auto* b2 = reinterpret_cast<const unsigned char*>(t2.data());
            const auto* b3 = reinterpret_cast<const unsigned char*>(t3.data());
            for (size_t i = 0; i < common; ++i) {
                h0 = (h0 ^ b0[i]) * FNV_PRIME;
                h1 = (h1 ^ b1[i]) * FNV_PRIME;
                h2 = (h2 ^ b2[i]) * FNV_PRIME;
                h3 = (h3 ^ b3[i]) * FNV_PRIME;
            }
            h0 = fnv_text(h0, t0.substr(common));
            h1 = fnv_text(h1, t1.substr(common));
            h2 = fnv_text(h2, t2.substr(common));
            h3 = fnv_text(h3, t3.substr(common));
        }
        hashes[a] = h0;
        hashes[a + 1] = h1;
        hashes[a + 2] = h2;
        hashes[a + 3] = h3;
    }
    for (; a < addresses.size(); ++a) hashes[a] = derived_hash(addresses[a].texts);
}

void derived_uid_of_hash(uint64_t hash, std::string& out) {
    static constexpr char HEX[] = "0123456789abcdef";
    char id[DERIVED_UID_SIZE];
    std::copy(DERIVED_UID_PREFIX.begin(), DERIVED_UID_PREFIX.end(), id);
    for (size_t k = 0; k < 16; ++k) id[DERIVED_UID_PREFIX.size() + k] = HEX[(hash >> (60 - 4 * k)) & 15];
    out.assign(id, sizeof id);
}

void derived_uid(const std::array<std::string_view, ADDRESS_FIELDS>& texts, std::string& out) {
    derived_uid_of_hash(derived_hash(texts), out);
}

std::string derived_uid(const std::array<std::string_view, ADDRESS_FIELDS>& texts) {
    std::string out;
    derived_uid(texts, out);
    return out;
}

uint64_t ExportIds::key_of(std::string_view uid) {
    // A derived id is its hash written out: read back, it is a key as good as any and costs
    // no second hash.
    if (uid.size() == DERIVED_UID_SIZE && uid.starts_with(DERIVED_UID_PREFIX)) {
        uint64_t key = 0;
        bool hex = true;
        for (const char c : uid.substr(DERIVED_UID_PREFIX.size())) {
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            hex = hex && v >= 0;
            key = key << 4 | static_cast<uint64_t>(v & 15);
        }
        if (hex) return key;
    }
    return std::hash<std::string_view>{}(uid);
}

size_t ExportIds::slot_of(uint64_t key) const { return static_cast<size_t>(key ^ (key >> 29)) & (slots.size() - 1); }

void ExportIds::prefetch(uint64_t key) const {
    if (!slots.empty()) __builtin_prefetch(&slots[slot_of(key)]);
}

void ExportIds::make_unique(std::string& uid, uint64_t key) {
    if (add(key)) return;
    const size_t base = uid.size();
    for (int n = 2;; ++n) {
        uid.resize(base);
        uid += '-';
        uid += std::to_string(n);
        if (add(key_of(uid))) return;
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
    for (size_t i = slot_of(hash);; i = (i + 1) & mask) {
        if (slots[i] == hash) return false;
        if (slots[i] == 0) {
            slots[i] = hash;
            ++count;
            return true;
        }
    }
}
