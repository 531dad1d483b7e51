// Texts between the book's code page 437 and UTF-8 (or Windows-1252), the spelling
// of letters the code page lacks, the accent fold and the byte comparison.
#include "platform/text.h"

#include <dlfcn.h>
#include <iconv.h>
#include <locale.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utrans.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace {

// glibc finds the closest plain form of a character only in a locale that carries the
// transliteration tables; C.UTF-8 does, the plain C locale does not.
struct Transliterator {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    locale_t locale = nullptr;
    std::unordered_map<char32_t, std::string> known;

    Transliterator() {
        locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        cd = iconv_open("CP437//TRANSLIT", "UTF-8");
    }
    ~Transliterator() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        if (locale) freelocale(locale);
    }

    std::string plain(char32_t c) {
        if (auto it = known.find(c); it != known.end()) return it->second;
        std::string result = "?";
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            std::string in;
            append_utf8(in, c);
            char out[16];
            char* inp = in.data();
            size_t inleft = in.size();
            char* outp = out;
            size_t outleft = sizeof out;
            const locale_t before = locale ? uselocale(locale) : nullptr;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
            if (before) uselocale(before);
            if (r != static_cast<size_t>(-1) && outp > out) result.assign(out, static_cast<size_t>(outp - out));
        }
        known.emplace(c, result);
        return result;
    }
};

// ICU, opened on the first character that needs it: most runs never meet one, and its
// libraries loaded at start cost every run of the programs a megabyte and a half of
// memory and the time to relocate them. Its functions carry the version in their names.
#define QM_ICU_SYMBOL_TEXT(name) #name
#define QM_ICU_SYMBOL(name) QM_ICU_SYMBOL_TEXT(name)

struct Icu {
    decltype(&uscript_getScript) get_script = nullptr;
    decltype(&utrans_openU) open_transliterator = nullptr;
    decltype(&utrans_transUChars) transliterate = nullptr;
    decltype(&u_strFromUTF8) from_utf8 = nullptr;
    decltype(&u_strToUTF8) to_utf8 = nullptr;

    Icu() {
        // Handles kept open for as long as the program runs: ICU's functions stay in use.
        void* common = dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
        void* i18n = dlopen("libicui18n.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
        if (!common || !i18n) return;
        const auto take = [](void* library, const char* name, auto& function) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        if (!take(common, QM_ICU_SYMBOL(uscript_getScript), get_script) ||
            !take(common, QM_ICU_SYMBOL(u_strFromUTF8), from_utf8) || !take(common, QM_ICU_SYMBOL(u_strToUTF8), to_utf8) ||
            !take(i18n, QM_ICU_SYMBOL(utrans_openU), open_transliterator) ||
            !take(i18n, QM_ICU_SYMBOL(utrans_transUChars), transliterate))
            get_script = nullptr;
    }
    bool usable() const { return get_script != nullptr; }
};

Icu& icu() {
    static Icu i;
    return i;
}

// ICU's reading of a script the code page cannot hold; created on first use, since
// building it costs more than most imports. Kept for as long as the program runs.
struct ScriptReader {
    UTransliterator* any_latin = nullptr;
    bool tried = false;

    // The Latin-ASCII reading of a UTF-8 run, or "" when ICU has none.
    std::string read(std::string_view run) {
        Icu& lib = icu();
        if (!tried) {
            tried = true;
            UErrorCode status = U_ZERO_ERROR;
            if (lib.usable()) any_latin = lib.open_transliterator(u"Any-Latin; Latin-ASCII", -1, UTRANS_FORWARD, nullptr, 0,
                                                                  nullptr, &status);
            if (U_FAILURE(status)) any_latin = nullptr;
        }
        if (!any_latin || run.size() > INT32_MAX / 16) return {};
        // A UTF-8 run never takes more UTF-16 units than it has bytes; its reading may be longer
        // (a Han character becomes a syllable), so the room is tried larger until it fits.
        std::vector<UChar> text;
        int32_t length = 0;
        for (int32_t room = static_cast<int32_t>(run.size()) * 4 + 16;; room *= 2) {
            UErrorCode status = U_ZERO_ERROR;
            text.assign(static_cast<size_t>(room), 0);
            lib.from_utf8(text.data(), room, &length, run.data(), static_cast<int32_t>(run.size()), &status);
            if (U_FAILURE(status)) return {};
            int32_t limit = length;
            lib.transliterate(any_latin, text.data(), &length, room, 0, &limit, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR && room < INT32_MAX / 4) continue;
            if (U_FAILURE(status)) return {};
            break;
        }
        UErrorCode status = U_ZERO_ERROR;
        int32_t bytes = 0;
        lib.to_utf8(nullptr, 0, &bytes, text.data(), length, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
        std::string out(static_cast<size_t>(bytes), '\0');
        status = U_ZERO_ERROR;
        lib.to_utf8(out.data(), bytes, &bytes, text.data(), length, &status);
        if (U_FAILURE(status)) return {};
        out.resize(static_cast<size_t>(bytes));
        return out;
    }
};

ScriptReader& script_reader() {
    static ScriptReader r;
    return r;
}

// Whether a character belongs to a script other than Latin: a letter or mark of Greek,
// Cyrillic, Han and the like, which ICU reads as a whole word rather than one by one.
bool other_script(char32_t c) {
    if (c < 0x370) return false;
    const Icu& lib = icu();
    if (!lib.usable()) return false;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = lib.get_script(static_cast<UChar32>(c), &status);
    return U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_LATIN;
}

Transliterator& transliterator() {
    static Transliterator t;
    return t;
}

bool convert_with_iconv(const char* to, const char* from, std::string_view text, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    std::string in(text);
    char* inp = in.data();
    size_t inleft = in.size();
    bool ok = true;
    while (inleft > 0) {
        char buffer[4096];
        char* outp = buffer;
        size_t outleft = sizeof buffer;
        const size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
        out.append(buffer, static_cast<size_t>(outp - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

Utf8Read read_utf8(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return Utf8Read{b0, 1, false};
    size_t length = 0;
    char32_t c = 0;
    // The second byte's range is what shuts out the overlong forms, the surrogates and
    // whatever lies past U+10FFFF, so a bad character is known as soon as its bytes are.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return Utf8Read{};
    }
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) return Utf8Read{0, 0, true};
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return Utf8Read{};
        c = (c << 6) | (b & 0x3F);
    }
    return Utf8Read{c, length, false};
}

char32_t decode_utf8(std::string_view s, size_t i, size_t& length) {
    const Utf8Read r = read_utf8(s, i);
    if (r.length == 0) {
        length = 1;
        return 0xFFFD;
    }
    length = r.length;
    return r.c;
}

std::string latin_spelling(char32_t c) { return transliterator().plain(c); }

uint8_t book_char_for(char32_t c) {
    if (const uint8_t b = unicode_to_cp437(c); b != 0) return b;
    const std::string plain = latin_spelling(c);
    if (plain.size() != 1 || plain == "?") return 0;
    return static_cast<uint8_t>(plain[0]);
}

bool is_plain_ascii(std::string_view text) {
    // Eight bytes at a time: none may have its top bit set, be below a blank, or be DEL (the
    // only byte below 0x80 that a one added to it carries into the top bit).
    constexpr uint64_t ONES = 0x0101010101010101ULL, HIGHS = 0x8080808080808080ULL;
    const auto plain = [&](size_t at) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        return ((word | ((word - ONES * 0x20) & ~word) | (word + ONES)) & HIGHS) == 0;
    };
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8)
        if (!plain(i)) return false;
    // The last few bytes as the end of one more word, read again in part.
    if (i < text.size() && text.size() >= 8) return plain(text.size() - 8);
    for (; i < text.size(); ++i)
        if (text[i] < 0x20 || text[i] >= 0x7F) return false;
    return true;
}

bool is_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Plain ASCII goes eight bytes at a time, also between the accented letters of a text.
        for (uint64_t word; i + 8 <= text.size(); i += 8) {
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ULL) break;
        }
        if (i == text.size()) break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Read r = read_utf8(text, i);
        if (r.length == 0) return false;
        i += r.length;
    }
    return true;
}

std::string cp1252_to_utf8(std::string_view text) {
    // The bytes 0x80-0x9F are where Windows-1252 differs from Latin-1.
    static constexpr char16_t HIGH[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                          0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(text.size());
    for (unsigned char b : text) {
        if (b >= 0x80 && b < 0xA0)
            append_utf8(out, HIGH[b - 0x80]);
        else
            append_utf8(out, b);
    }
    return out;
}

bool charset_to_utf8(std::string_view charset, std::string_view text, std::string& out) {
    std::string name(charset);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (name == "UTF-8" || name == "UTF8" || name == "US-ASCII" || name == "ASCII") {
        if (!is_utf8(text)) return false;
        out.assign(text);
        return true;
    }
    if (name == "WINDOWS-1252" || name == "CP1252" || name == "ISO-8859-1" || name == "LATIN1") {
        out = cp1252_to_utf8(text);
        return true;
    }
    return convert_with_iconv("UTF-8", name.c_str(), text, out);
}

std::string utf8_to_book_text(std::string_view text, std::vector<std::string>& changes) {
    if (is_plain_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    bool read_script = false;  // some of the text was read from another script
    const auto add_change = [&](std::string change) {
        if (std::find(changes.begin(), changes.end(), change) == changes.end()) changes.push_back(std::move(change));
    };
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        size_t length = 1;
        const char32_t c = decode_utf8(text, i, length);
        if (other_script(c)) {
            // The whole run of such letters at once, blanks and marks between them too: ICU
            // reads words, not letters (山田 is "shan tian", Иванов is "Ivanov").
            // The code page's own Greek letters (α, Σ, Ω) stay themselves unless the run needs
            // a letter it lacks.
            size_t end = i + length;
            bool lacking = unicode_to_cp437(c) == 0;
            for (size_t k = end; k < text.size();) {
                size_t n = 1;
                const char32_t d = decode_utf8(text, k, n);
                if (other_script(d)) {
                    end = k + n;
                    lacking = lacking || unicode_to_cp437(d) == 0;
                } else if (d != ' ' && !(d >= 0x300 && d < 0x370)) {
                    break;
                }
                k += n;
            }
            const std::string latin = lacking ? script_reader().read(text.substr(i, end - i)) : std::string();
            if (!latin.empty() && is_plain_ascii(latin)) {
                out += latin;
                read_script = true;
                i = end;
                continue;
            }
        }
        const std::string_view original = text.substr(i, length);
        i += length;
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        if (c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029) {
            out += ' ';
            continue;
        }
        // Control characters would look like the code page's glyphs; they carry nothing here.
        if (c < 0x20 || (c >= 0x80 && c < 0xA0)) continue;
        if (const uint8_t byte = unicode_to_cp437(c); byte != 0) {
            out += static_cast<char>(byte);
            continue;
        }
        std::string plain = latin_spelling(c);
        if (plain == "?" && c != 0xFFFD) {
            const std::string latin = script_reader().read(original);
            if (!latin.empty() && is_plain_ascii(latin)) plain = latin;
        }
        out += plain;
        // A byte that is not UTF-8 is named by its value, so that the report stays UTF-8.
        std::string shown(original);
        if (c == 0xFFFD && original != "\xEF\xBF\xBD") {
            static constexpr char HEX[] = "0123456789ABCDEF";
            shown = std::string("\\x") + HEX[b >> 4] + HEX[b & 15];
        }
        add_change("\"" + shown + "\" as \"" + book_text_to_utf8(plain) + "\"");
    }
    // What another script became is told for the whole text: a name read letter by letter
    // would say little.
    if (read_script) add_change("\"" + std::string(text) + "\" as \"" + book_text_to_utf8(out) + "\"");
    return out;
}

std::string book_text_to_utf8(std::string_view text) {
    // Each byte's UTF-8 form, worked out once: up to three bytes and their count.
    static const std::array<std::array<char, 4>, 256> forms = [] {
        std::array<std::array<char, 4>, 256> t{};
        for (int b = 0; b < 256; ++b) {
            std::string u;
            const auto byte = static_cast<uint8_t>(b);
            append_utf8(u, b >= 0x20 && b < 0x7F ? char32_t(b) : cp437_to_unicode(byte));
            auto& form = t[static_cast<size_t>(b)];
            std::copy(u.begin(), u.end(), form.begin());
            form[3] = static_cast<char>(u.size());
        }
        return t;
    }();
    // Most texts are plain ASCII and come back as they are.
    if (is_plain_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) continue;
        out.append(text.substr(start, i - start));
        const auto& form = forms[b];
        out.append(form.data(), static_cast<size_t>(form[3]));
        start = i + 1;
    }
    out.append(text.substr(start));
    return out;
}


int compare_text(std::string_view a, std::string_view b, int ignore_case) {
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // The shorter text's terminator takes part as 0, so a text sorts before its extensions.
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        if (ignore_case) {
            if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
            if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string fold_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(ACCENT_FOLD[static_cast<unsigned char>(c)]);
    return out;
}
