// quillmarker-book sync: a book and a vdir kept in step both ways.
//
// Each address and its card are a pair, known by the address's id (spare_text_a) and
// the card's file. The state of the last sync, kept in a hidden file inside the vdir,
// holds for each pair the address as it was (in the book's own text) and, where it
// differs, what the card mapped to; with the card file's size, time and hash it tells
// what changed on each side since. Both sides are compared in the book's form (the card
// mapped as import maps it), so a value the book can only hold cut, or a photo it
// cannot hold at all, is never seen as a change; the card is changed only in the
// properties of what the book changed, every other line staying as it was.
#include "book_tool/sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/book.h"
#include "book_tool/book_tool.h"
#include "model/lists.h"
#include "platform/fileio.h"

namespace {

// Prefix of every message this command prints on either stream.
constexpr const char* PROGRAM = "quillmarker-book";
// EXIT_PARTLY means the run finished but some conflicts, cards left alone or an unwritten state
// need the user's attention; EXIT_FAILED means the run stopped on an error.
enum ExitStatus : int { EXIT_DONE = 0, EXIT_PARTLY = 1, EXIT_FAILED = 2 };

// ---------------------------------------------------------------- vCard lines

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares only ASCII letters without case: any other byte must match exactly, so UTF-8 letters
// that differ in case count as different.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

// Upper-cases A–Z only; every other byte, UTF-8 included, is copied unchanged.
std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// vCard text escaping: a backslash, comma or semicolon gets a backslash in front, and a newline
// becomes the two characters \n. For example a,b plus a newline plus c becomes a\,b\nc.
std::string escape_value(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == ',' || c == ';') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// Reverses escape_value. A backslash followed by n or N gives a newline; a backslash followed by
// anything else gives that character. A lone backslash at the very end is kept as it is.
std::string unescape_value(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char next = s[++i];
            out += next == 'n' || next == 'N' ? '\n' : next;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The pieces of an escaped value between unescaped separators, still escaped.
std::vector<std::string> split_escaped(std::string_view s, char sep) {
    // Starts with one empty piece, so an empty value gives one empty piece and "a;;b" gives three.
    // A backslash pair is copied whole, so an escaped separator such as \; never splits.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            parts.back() += s.substr(i, 2);
            ++i;
        } else if (s[i] == sep) {
            parts.emplace_back();
        } else {
            parts.back() += s[i];
        }
    }
    return parts;
}

// One logical line of a card: where its bytes are (line breaks and folds included) and
// its text unfolded.
struct CardLine {
    // Byte offsets into the original card: `end` lies past the newline of the last physical line
    // the logical line took, so KEEP can copy it back byte for byte.
    size_t begin = 0, end = 0;
    std::string text;
    size_t colon = std::string::npos;  // the first colon outside double quotes
    std::string name;                  // upper case, without group and parameters
    // While true, the next physical line is joined to this one in place of the trailing '='.
    bool open_soft_break = false;      // quoted-printable text that goes on on the next line

    std::string_view value() const {
        return colon == std::string::npos ? std::string_view() : std::string_view(text).substr(colon + 1);
    }
};

// The line ending that replaced and added lines get. It is CRLF unless the card has LF line ends
// and no CRLF at all.
struct CardLines {
    std::vector<CardLine> lines;
    std::string eol = "\r\n";
};

// Splits a card into logical lines in two passes: first physical lines are joined
// (quoted-printable soft breaks and RFC folds), then each line's colon and property name are
// found.
CardLines split_card(std::string_view card) {
    CardLines c;
    if (card.find("\r\n") == std::string_view::npos && card.find('\n') != std::string_view::npos) c.eol = "\n";
    size_t at = 0;
    while (at < card.size()) {
        const size_t nl = card.find('\n', at);
        const size_t stop = nl == std::string_view::npos ? card.size() : nl;
        const size_t next = nl == std::string_view::npos ? card.size() : nl + 1;
        std::string_view line = card.substr(at, stop - at);
        // A CR before the LF is dropped, so CRLF and LF cards give the same text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A soft break: the '=' is removed and the next physical line is appended as it stands,
        // leading whitespace included. The line stays open while the joined text still ends with
        // '='.
        if (!c.lines.empty() && c.lines.back().open_soft_break) {
            CardLine& last = c.lines.back();
            last.text.pop_back();
            last.text += line;
            last.open_soft_break = !last.text.empty() && last.text.back() == '=';
        } else if (!c.lines.empty() && !line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            c.lines.back().text += line.substr(1);
        } else {
            CardLine fresh;
            fresh.begin = at;
            fresh.text = std::string(line);
            const size_t colon = fresh.text.find(':');
            // A line counts as an open soft break only if its part before the first colon names
            // QUOTED-PRINTABLE (in any case) and it ends with '='. A plain value that merely ends
            // with '=' is not joined.
            fresh.open_soft_break = !line.empty() && line.back() == '=' && colon != std::string::npos &&
                                    upper_ascii(fresh.text.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
            c.lines.push_back(std::move(fresh));
        }
        // Runs for every physical line, so a joined line's end covers all of its parts.
        c.lines.back().end = next;
        at = next;
    }
    // The colon is searched outside double quotes, so a parameter value such as a quoted string
    // with a colon does not end the name. A line with no such colon keeps an empty name and
    // matches no property.
    for (CardLine& l : c.lines) {
        bool quoted = false;
        for (size_t i = 0; i < l.text.size(); ++i) {
            if (l.text[i] == '"') quoted = !quoted;
            if (l.text[i] == ':' && !quoted) {
                l.colon = i;
                break;
            }
        }
        if (l.colon == std::string::npos) continue;
        // The name ends at the first semicolon or the colon, whichever comes first. A group prefix
        // is cut at the last dot, so "item1.TEL;TYPE=CELL" gives TEL.
        std::string_view name = std::string_view(l.text).substr(0, std::min(l.colon, l.text.find(';')));
        if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        l.name = upper_ascii(name);
    }
    return c;
}

// A content line folded so that no line is longer than 75 octets and no character is split.
void fold_line(std::string& out, std::string_view line, const std::string& eol) {
    // The first line may hold 75 octets; each continuation gets a leading space plus 74 octets, so
    // it is 75 too. A 160-byte ASCII line becomes 75, 74 and 11 bytes.
    size_t limit = 75;
    while (line.size() > limit) {
        size_t cut = limit;
        while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out.append(line.substr(0, cut));
        out += eol;
        out += ' ';
        line.remove_prefix(cut);
        limit = 74;
    }
    out.append(line);
    out += eol;
}

// The group, name and parameters of a line without those that say how the old value was
// encoded: the new value is plain UTF-8.
std::string plain_prefix(const CardLine& line) {
    // Takes the text before the colon, or the whole line when it has none, and re-joins its pieces
    // with ';'. The first piece (group and name) is always kept.
    const std::string_view head = std::string_view(line.text).substr(0, line.colon);
    std::string out;
    bool quoted = false;
    size_t start = 0;
    auto take = [&](std::string_view piece) {
        const std::string upper = upper_ascii(piece);
        // Drops ENCODING=, CHARSET= and the bare QUOTED-PRINTABLE and 8BIT parameters. For example
        // "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8;LANGUAGE=en" gives "NOTE;LANGUAGE=en".
        // Matching is upper-cased, so any case is dropped.
        if (!out.empty() && (upper.starts_with("ENCODING=") || upper.starts_with("CHARSET=") ||
                             upper == "QUOTED-PRINTABLE" || upper == "8BIT"))
            return;
        if (!out.empty()) out += ';';
        out += piece;
    };
    for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '"') quoted = !quoted;
        // A semicolon inside a quoted parameter value does not split it.
        if (head[i] == ';' && !quoted) {
            take(head.substr(start, i - start));
            start = i + 1;
        }
    }
    take(head.substr(start));
    return out;
}

// The part of a number that identifies it, so formatting does not matter. A leading "tel:" is
// removed; digits, '+' and ASCII letters (lower-cased) are kept. Spaces, dashes, dots and brackets
// are dropped: "tel:+1 (555) 010-0199" gives "+15550100199".
std::string phone_digits(std::string_view number) {
    std::string out;
    if (number.size() >= 4 && same_ignoring_case(number.substr(0, 4), "tel:")) number.remove_prefix(4);
    for (char c : number)
        if ((c >= '0' && c <= '9') || c == '+' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += lower_ascii(c);
    return out;
}

// One of the book's three phone units, with how its TEL lines are written and recognised.
struct PhoneUnit {
    SyncUnit unit;
    const char* type;      // the TYPE a new line gets
    const char* words[3];  // the TYPE words that mark a number of this kind
};
// Each word is looked for as a substring of the upper-cased group, name and parameters of a TEL
// line. Other Phone is written as CELL, and CELL, MOBILE or IPHONE all mark it.
constexpr PhoneUnit PHONE_UNITS[] = {
    {SyncUnit::HOME_PHONE, "HOME", {"HOME", nullptr, nullptr}},
    {SyncUnit::WORK_PHONE, "WORK", {"WORK", nullptr, nullptr}},
    {SyncUnit::OTHER_PHONE, "CELL", {"CELL", "MOBILE", "IPHONE"}},
};

}  // namespace

// The unescaped value of the first line whose name equals `name` in any case, or "" when there is
// none. A group such as item1. is ignored.
std::string card_property(std::string_view card, std::string_view name) {
    const CardLines lines = split_card(card);
    const std::string wanted = upper_ascii(name);
    for (const CardLine& l : lines.lines)
        if (l.name == wanted) return unescape_value(l.value());
    return {};
}

// Rewrites a card so that only the properties of the changed units differ, and every other line
// keeps its exact bytes. `card` is the card as it is on disk; `made` is the card the book exports
// now, and it supplies the new text for whole properties. Each old logical line is marked KEEP,
// REPLACE or DROP. New lines are collected and go in just before the card's last END line.
// Replaced and added lines are folded with the card's own line ending, so a card written with LF
// stays LF.
std::string patch_card(std::string_view card, std::string_view made, const std::vector<UnitChange>& changes) {
    // `old` indexes the lines being patched, and `fresh` is only searched for the book's current
    // text of a property.
    const CardLines old = split_card(card);
    const CardLines fresh = split_card(made);
    enum class Action { KEEP, REPLACE, DROP };
    std::vector<Action> action(old.lines.size(), Action::KEEP);
    std::vector<std::string> replacement(old.lines.size());
    std::vector<std::string> added;

    // The first old line with this name that is not already dropped and that `wanted` accepts, or
    // -1. Because dropped lines are skipped, repeated find-and-drop loops end.
    const auto find = [&](std::string_view name, auto&& wanted) -> int {
        for (size_t i = 0; i < old.lines.size(); ++i)
            if (old.lines[i].name == name && action[i] != Action::DROP && wanted(old.lines[i])) return static_cast<int>(i);
        return -1;
    };
    const auto any = [](const CardLine&) { return true; };
    const auto fresh_line = [&](std::string_view name) -> const CardLine* {
        for (const CardLine& l : fresh.lines)
            if (l.name == name) return &l;
        return nullptr;
    };
    // The new value must already be escaped. The line keeps its group and parameters, except those
    // that describe the old encoding.
    const auto replace = [&](int i, std::string_view value) {
        replacement[static_cast<size_t>(i)] = plain_prefix(old.lines[static_cast<size_t>(i)]) + ":" + std::string(value);
        action[static_cast<size_t>(i)] = Action::REPLACE;
    };
    // A -1 from find is ignored, so dropping a property the card lacks does nothing.
    const auto drop = [&](int i) {
        if (i >= 0) action[static_cast<size_t>(i)] = Action::DROP;
    };
    const auto drop_all = [&](std::string_view name) {
        // Stops once find returns -1, which happens after every line of the name has been dropped.
        for (int i; (i = find(name, any)) >= 0;) drop(i);
    };
    // The property as the book would export it now, in place of the card's first one.
    const auto take_fresh = [&](std::string_view name) {
        // Only the card's first line of the name is replaced; any further lines of that name are
        // left as they were.
        const int i = find(name, any);
        const CardLine* f = fresh_line(name);
        if (!f)
            drop(i);
        else if (i >= 0)
            replace(i, f->value());
        else
            added.push_back(f->text);
    };
    // A single text: the line that holds the value before is changed (or dropped when the
    // value is gone); a value the card did not have is added as a new line.
    const auto single = [&](std::string_view name, const UnitChange& change, auto&& matches, const std::string& new_line) {
        // With no value before, no line is looked for, so a new value is always added as a new
        // line. Lines that match exactly are tried before loose matches.
        int i = -1;
        if (!change.before.empty()) {
            i = find(name, [&](const CardLine& l) { return matches(l, true); });
            if (i < 0) i = find(name, [&](const CardLine& l) { return matches(l, false); });
        }
        if (change.after.empty()) {
            drop(i);
        } else if (i >= 0) {
            // A value stored as a tel: URI keeps that prefix, so a card with URI values does not
            // end up with mixed forms.
            const std::string_view was = old.lines[static_cast<size_t>(i)].value();
            const bool uri = was.size() >= 4 && same_ignoring_case(was.substr(0, 4), "tel:");
            replace(i, (uri ? "tel:" : "") + escape_value(change.after));
        } else {
            // `new_line` holds the name and parameters up to and including the colon.
            added.push_back(new_line + escape_value(change.after));
        }
    };

    // Department and Location both live in ORG, and Street and City State Zip both live in ADR.
    // The flags make the second unit of each pair a no-op, so the property is rewritten once per
    // patch.
    bool org_done = false, address_done = false;
    for (const UnitChange& change : changes) {
        switch (change.unit) {
            case SyncUnit::NAME:
                // The name is rewritten from the book's export in both FN and N.
                take_fresh("FN");
                take_fresh("N");
                break;
            case SyncUnit::DEPARTMENT:
            case SyncUnit::LOCATION:
                if (!std::exchange(org_done, true)) take_fresh("ORG");
                break;
            case SyncUnit::STREET:
            case SyncUnit::CITY_STATE_ZIP: {
                if (std::exchange(address_done, true)) break;
                const int i = find("ADR", any);
                const CardLine* f = fresh_line("ADR");
                if (f && i >= 0) {
                    // The country has no field of its own: the card keeps its own.
                    std::vector<std::string> parts = split_escaped(f->value(), ';');
                    const std::vector<std::string> was = split_escaped(old.lines[static_cast<size_t>(i)].value(), ';');
                    // Index 6 is the seventh ADR component. When the card has one there and the
                    // book's export has none, the card's is put back. For example
                    // "…;Berlin;;10115;Germany" patched with "…;Berlin;;10115" keeps Germany.
                    if (was.size() > 6 && !was[6].empty() && (parts.size() <= 6 || parts[6].empty())) {
                        parts.resize(std::max<size_t>(parts.size(), 7));
                        parts[6] = was[6];
                    }
                    std::string value;
                    // The components stay escaped from split_escaped, so joining them with ';'
                    // gives a valid value again.
                    for (size_t k = 0; k < parts.size(); ++k) value += (k ? ";" : "") + parts[k];
                    replace(i, value);
                } else if (f) {
                    added.push_back(f->text);
                } else {
                    drop(i);
                }
                // LABEL is only replaced or dropped when the card already has one; a card without
                // LABEL does not get one.
                if (const int label = find("LABEL", any); label >= 0) {
                    const CardLine* fl = fresh_line("LABEL");
                    if (fl)
                        replace(label, fl->value());
                    else
                        drop(label);
                }
                break;
            }
            case SyncUnit::EMAIL:
                single("EMAIL", change,
                       [&](const CardLine& l, bool exact) {
                           const std::string value = unescape_value(l.value());
                           return exact ? same_ignoring_case(value, change.before)
                                        : value.size() > change.before.size() && value.starts_with(change.before);
                       },
                       "EMAIL;TYPE=INTERNET:");
                break;
            case SyncUnit::HOME_PHONE:
            case SyncUnit::WORK_PHONE:
            case SyncUnit::OTHER_PHONE: {
                const PhoneUnit* kind = nullptr;
                for (const PhoneUnit& p : PHONE_UNITS)
                    if (p.unit == change.unit) kind = &p;
                // Both passes compare the card's numbers with the old value by phone_digits, so
                // "555-0100" and "5550100" count as the same number.
                const std::string digits = phone_digits(change.before);
                single("TEL", change,
                       [&](const CardLine& l, bool typed) {
                           if (phone_digits(unescape_value(l.value())) != digits) return false;
                           if (!typed) return true;
                           const std::string head = upper_ascii(std::string_view(l.text).substr(0, l.colon));
                           for (const char* word : kind->words)
                               if (word && head.find(word) != std::string::npos) return true;
                           return false;
                       },
                       std::string("TEL;TYPE=") + kind->type + ":");
                break;
            }
            case SyncUnit::SPARE_B:
                // This property has one value, so any line of the name matches in both passes.
                single("X-QUILLMARKER-SPARE-B", change, [](const CardLine&, bool) { return true; },
                       "X-QUILLMARKER-SPARE-B:");
                break;
            case SyncUnit::HIGHLIGHT: {
                const int i = find("X-QUILLMARKER-HIGHLIGHT", any);
                // An empty or "0" highlight is the book's "none", and it removes the property
                // instead of writing 0.
                if (change.after.empty() || change.after == "0")
                    drop(i);
                else if (i >= 0)
                    replace(i, change.after);
                else
                    added.push_back("X-QUILLMARKER-HIGHLIGHT:" + change.after);
                break;
            }
            case SyncUnit::NOTES: {
                // The card's first NOTE line is the one kept or replaced; every other NOTE line is
                // dropped. The new note list is joined with newlines into one value, which
                // escape_value turns into \n.
                const int i = find("NOTE", any);
                for (int j; (j = find("NOTE", [&](const CardLine& l) { return &l != &old.lines[static_cast<size_t>(i)]; })) >= 0;)
                    drop(j);
                std::string joined;
                for (size_t k = 0; k < change.after_list.size(); ++k) joined += (k ? "\n" : "") + change.after_list[k];
                if (change.after_list.empty())
                    drop(i);
                else if (i >= 0)
                    replace(i, escape_value(joined));
                else
                    added.push_back("NOTE:" + escape_value(joined));
                break;
            }
            case SyncUnit::LISTS: {
                // The card's categories in their order: a list the book knows stays only while
                // the address is in it; any other is the card's own and stays.
                std::vector<std::string> names;
                const auto has = [](const std::vector<std::string>& in, const std::string& name) {
                    return std::any_of(in.begin(), in.end(), [&](const std::string& n) { return same_ignoring_case(n, name); });
                };
                // Every CATEGORIES line is read and each name is trimmed of spaces. A name is kept
                // once, compared without case.
                for (const CardLine& l : old.lines) {
                    if (l.name != "CATEGORIES") continue;
                    for (const std::string& piece : split_escaped(l.value(), ',')) {
                        std::string name = unescape_value(piece);
                        name.erase(0, name.find_first_not_of(' '));
                        name.erase(name.find_last_not_of(' ') + 1);
                        if (name.empty() || has(names, name)) continue;
                        // A name stays when the address is in it now, or when it is none of the
                        // book's list names, so categories the book cannot hold survive.
                        if (has(change.after_list, name) || !has(change.book_lists, name)) names.push_back(name);
                    }
                }
                // Lists the address joined are appended after the card's own names, in the order
                // of after_list.
                for (const std::string& name : change.after_list)
                    if (!has(names, name)) names.push_back(name);
                std::string value;
                for (size_t k = 0; k < names.size(); ++k) value += (k ? "," : "") + escape_value(names[k]);
                // The first CATEGORIES line is found before every one is dropped. replace then
                // sets that line back to REPLACE, so the result has one CATEGORIES line in the
                // first one's place. With no names left, all of them stay dropped.
                const int i = find("CATEGORIES", any);
                drop_all("CATEGORIES");
                if (!names.empty() && i >= 0)
                    replace(i, value);
                else if (!names.empty())
                    added.push_back("CATEGORIES:" + value);
                break;
            }
            case SyncUnit::COUNT: break;
        }
    }

    // The last END line, so added lines land inside the outermost card even when nested ones end
    // earlier.
    int end = -1;
    for (size_t i = 0; i < old.lines.size(); ++i)
        if (old.lines[i].name == "END") end = static_cast<int>(i);
    std::string out;
    out.reserve(card.size() + 256);
    for (size_t i = 0; i < old.lines.size(); ++i) {
        if (static_cast<int>(i) == end)
            for (const std::string& line : added) fold_line(out, line, old.eol);
        const CardLine& l = old.lines[i];
        // KEEP copies the original bytes, folds and soft breaks included; DROP writes nothing.
        if (action[i] == Action::KEEP)
            out.append(card.substr(l.begin, l.end - l.begin));
        else if (action[i] == Action::REPLACE)
            fold_line(out, replacement[i], old.eol);
    }
    return out;
}

namespace {

// ---------------------------------------------------------------- addresses as sync sees them

uint16_t named_masks() {
    // The bits of every named list slot, slots 1 to MAX_NAMED_LISTS; slot 0 is never counted.
    uint16_t masks = 0;
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k)
        if (!lists.slots[k].name.empty()) masks = static_cast<uint16_t>(masks | lists.slots[k].mask);
    return masks;
}

// The record in sync's form. FIELD_SPARE_A holds the pair's id and is left empty here, so ids
// never count as content. Lists are the sorted names of the named lists the record belongs to.
AddressState state_of(const AddressRecord& record) {
    AddressState s;
    for (int f = 0; f < ADDRESS_FIELDS; ++f)
        if (f != FIELD_SPARE_A) s.fields[static_cast<size_t>(f)] = field_text(record, f);
    for (std::string_view line : NoteLines(record)) s.notes.emplace_back(line);
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k)
        if (!lists.slots[k].name.empty() && (record.list_bits & lists.slots[k].mask)) s.lists.push_back(lists.slots[k].name);
    std::sort(s.lists.begin(), s.lists.end());
    s.highlight = record.highlight;
    return s;
}

// Whether the record holds what the state says, without building its state: a sync with
// nothing changed asks it of every address.
bool holds(const AddressRecord& record, const AddressState& s) {
    // Checks the same things state_of would build, cheapest first. The lists test counts the
    // record's named lists and finds each name in the state, so their order does not matter.
    if (record.highlight != s.highlight) return false;
    for (int f = 0; f < ADDRESS_FIELDS; ++f)
        if (f != FIELD_SPARE_A && field_text(record, f) != s.fields[static_cast<size_t>(f)]) return false;
    if (note_count(record) != static_cast<int>(s.notes.size())) return false;
    size_t i = 0;
    for (std::string_view line : NoteLines(record))
        if (line != s.notes[i++]) return false;
    size_t named = 0;
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k) {
        const NamedList& list = lists.slots[k];
        if (list.name.empty() || !(record.list_bits & list.mask)) continue;
        ++named;
        if (std::find(s.lists.begin(), s.lists.end(), list.name) == s.lists.end()) return false;
    }
    return named == s.lists.size();
}

// Writes a merged state back. The record's own id is kept whatever the state's FIELD_SPARE_A
// holds. Bits outside the named lists' masks stay as they were, and the named ones are rebuilt
// from the names.
void apply_state(AddressRecord& record, const AddressState& s) {
    const std::string id(field_text(record, FIELD_SPARE_A));
    std::array<std::string_view, ADDRESS_FIELDS> texts;
    for (int f = 0; f < ADDRESS_FIELDS; ++f) texts[static_cast<size_t>(f)] = s.fields[static_cast<size_t>(f)];
    texts[FIELD_SPARE_A] = id;
    set_all_fields(record, texts);
    const std::vector<std::string_view> notes(s.notes.begin(), s.notes.end());
    set_all_notes(record, notes);
    uint16_t bits = static_cast<uint16_t>(record.list_bits & ~named_masks());
    for (const std::string& name : s.lists)
        for (int k = 1; k <= MAX_NAMED_LISTS; ++k)
            if (lists.slots[k].name == name) bits = static_cast<uint16_t>(bits | lists.slots[k].mask);
    record.list_bits = bits;
    record.highlight = static_cast<uint8_t>(s.highlight);
}

std::string unit_text(const AddressState& s, SyncUnit unit) {
    // Indexed by SyncUnit, so this order must follow the enum from NAME to SPARE_B. Callers pass
    // no NOTES or LISTS, which have no entry here.
    static constexpr AddressField FIELDS[] = {FIELD_NAME,       FIELD_DEPARTMENT, FIELD_LOCATION,  FIELD_STREET,
                                              FIELD_CITY_STATE_ZIP, FIELD_EMAIL,  FIELD_HOME_PHONE, FIELD_WORK_PHONE,
                                              FIELD_OTHER_PHONE, FIELD_SPARE_B};
    // A highlight of 0 gives "", so a card without the property equals an address without a
    // highlight.
    if (unit == SyncUnit::HIGHLIGHT) return s.highlight ? std::to_string(s.highlight) : std::string();
    return s.fields[FIELDS[static_cast<int>(unit)]];
}

void set_unit_text(AddressState& s, SyncUnit unit, const std::string& text) {
    static constexpr AddressField FIELDS[] = {FIELD_NAME,       FIELD_DEPARTMENT, FIELD_LOCATION,  FIELD_STREET,
                                              FIELD_CITY_STATE_ZIP, FIELD_EMAIL,  FIELD_HOME_PHONE, FIELD_WORK_PHONE,
                                              FIELD_OTHER_PHONE, FIELD_SPARE_B};
    // atoi turns "" or any non-number into 0, the "no highlight" value.
    if (unit == SyncUnit::HIGHLIGHT)
        s.highlight = std::atoi(text.c_str());
    else
        s.fields[FIELDS[static_cast<int>(unit)]] = text;
}

const char* unit_label(SyncUnit unit) {
    // Indexed by SyncUnit, so the order must follow the enum, Highlight last.
    static constexpr const char* LABELS[] = {"Name",        "Department", "Location",    "Street", "City State Zip",
                                             "E-Mail",      "Home Phone", "Work Phone",  "Other Phone",
                                             "Spare B",     "Notes",      "Lists",       "Highlight"};
    return LABELS[static_cast<int>(unit)];
}

// The lines of `from` that are not in `without` (each line of `without` takes away one).
std::vector<std::string> lines_less(const std::vector<std::string>& from, std::vector<std::string> without) {
    // Takes away one copy for each matching line, so counts matter: [a, b, a] less [a] gives [b,
    // a].
    std::vector<std::string> out;
    for (const std::string& line : from) {
        auto at = std::find(without.begin(), without.end(), line);
        if (at != without.end())
            without.erase(at);
        else
            out.push_back(line);
    }
    return out;
}

// One address and its card merged. Without a base (no state for the pair) every unit on
// which the two differ counts as changed on both sides.
struct Merged {
    // `result` starts as the book's state; `book_units` are the units `result` changes in the
    // book, `card_units` those to write into the card.
    AddressState result;
    std::vector<SyncUnit> book_units, card_units, conflicts;
};

// Merges unit by unit. A unit changed on one side only takes that side's value. One changed on
// both sides takes the card's value, and the book's value goes into a "Conflict:" note line.
// Example: base "Ann", book "Anna", card "Annie" gives the field "Annie" and the note line
// "Conflict: Name: Anna".
Merged merge(const AddressState& b, const AddressState& c, const AddressState* base_book, const AddressState* base_card) {
    Merged m;
    m.result = b;
    std::vector<std::string> conflict_lines;
    for (int u = 0; u < SYNC_UNITS; ++u) {
        const auto unit = static_cast<SyncUnit>(u);
        if (unit == SyncUnit::NOTES || unit == SyncUnit::LISTS) continue;
        const std::string bv = unit_text(b, unit), cv = unit_text(c, unit);
        // Values that are already equal need nothing, even when both sides changed them the same
        // way.
        if (bv == cv) continue;
        const bool book_changed = !base_book || bv != unit_text(*base_book, unit);
        const bool card_changed = !base_card || cv != unit_text(*base_card, unit);
        if (book_changed && card_changed) {
            set_unit_text(m.result, unit, cv);
            m.book_units.push_back(unit);
            m.conflicts.push_back(unit);
            conflict_lines.push_back(std::string("Conflict: ") + unit_label(unit) + ": " + bv);
        } else if (card_changed) {
            set_unit_text(m.result, unit, cv);
            m.book_units.push_back(unit);
        } else if (book_changed) {
            m.card_units.push_back(unit);
        }
    }

    // Note lines and lists merge line by line: what either side added is kept, what the
    // book took away goes only where the card did not change too.
    const bool notes_book = !base_book || b.notes != base_book->notes;
    const bool notes_card = !base_card || c.notes != base_card->notes;
    std::vector<std::string> notes = b.notes;
    // Only the card changed, so its notes win. If only the book changed, or neither did, the
    // book's notes stay.
    if (notes_card && !notes_book) {
        notes = c.notes;
    } else if (notes_card && notes_book) {
        // Both changed: the card's notes, plus the lines the book added since the base that the
        // card does not have. Lines the book removed but the card still has stay.
        notes = c.notes;
        const std::vector<std::string> added =
            lines_less(lines_less(b.notes, base_book ? base_book->notes : std::vector<std::string>{}), c.notes);
        notes.insert(notes.end(), added.begin(), added.end());
    }
    // Each conflict line is wrapped to the book's note width and appended, so a long value fills
    // several note lines.
    for (const std::string& line : conflict_lines)
        for (std::string& piece : wrap_text(line, NOTE_TEXT)) notes.push_back(std::move(piece));
    m.result.notes = notes;
    if (notes != b.notes) m.book_units.push_back(SyncUnit::NOTES);
    // The card is written only if the book changed its notes or a conflict line was added. A
    // difference between the two that neither side made since the last sync is not written again.
    if (notes != c.notes && (notes_book || !conflict_lines.empty())) m.card_units.push_back(SyncUnit::NOTES);

    const bool lists_book = !base_book || b.lists != base_book->lists;
    // The card's lists are the start. If the book changed its lists, the names it joined since the
    // base are added and, when there is a base, the names it left are removed.
    std::vector<std::string> names = c.lists;
    if (lists_book) {
        const std::vector<std::string> was = base_book ? base_book->lists : std::vector<std::string>{};
        for (const std::string& n : b.lists)
            if (std::find(was.begin(), was.end(), n) == was.end() && std::find(names.begin(), names.end(), n) == names.end())
                names.push_back(n);
        if (base_book)
            for (const std::string& n : was)
                if (std::find(b.lists.begin(), b.lists.end(), n) == b.lists.end()) std::erase(names, n);
    }
    const bool lists_card = !base_card || c.lists != base_card->lists;
    // When neither side changed its lists, the book's stand, even where the card maps differently.
    if (!lists_card && !lists_book) names = b.lists;
    // Sorted like state_of's lists, so the comparisons with b.lists and c.lists below are by
    // content.
    std::sort(names.begin(), names.end());
    m.result.lists = names;
    if (names != b.lists) m.book_units.push_back(SyncUnit::LISTS);
    if (names != c.lists && lists_book) m.card_units.push_back(SyncUnit::LISTS);
    return m;
}

// ---------------------------------------------------------------- the state file

struct PairState {
    // `file` is the card's name in the vdir, and `uid` its UID for finding it again after a
    // rename. A value of -1 in size, mtime or inode means unknown: it is filled from stat once the
    // card is written. `hash` is the hash of the card's bytes.
    std::string id, file, uid;
    long long size = -1, mtime = -1, inode = -1;
    uint64_t hash = 0;
    std::unique_ptr<AddressState> book;  // the address as it was
    std::unique_ptr<AddressState> card;  // none: the card maps to the same as `book`
    // As read from the state file, the two states stay text until a pair needs them: a sync
    // with nothing changed only compares each address with its line.
    std::string_view book_line, card_line;
    // While true, book_line and card_line are views into the state file's bytes, and book and card
    // are not built yet.
    bool unread = false;
};

// Escapes backslash, tab, newline and CR, so a value can sit in a tab-separated field of one line.
void escape_state(std::string& out, std::string_view s) {
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
}

// The fields of a state line, still escaped, into `parts` (kept from line to line).
void split_state_line(std::string_view line, std::vector<std::string_view>& parts) {
    // The views point into `line`. An empty line gives one empty part, so parts[0] is always
    // there.
    parts.clear();
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
        parts.push_back(line.substr(start, tab - start));
    parts.push_back(line.substr(start));
}

std::string unescape_state(std::string_view s) {
    // Most values hold no backslash and are copied without the loop.
    if (s.find('\\') == std::string_view::npos) return std::string(s);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char next = s[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += s[i];
        }
    }
    return out;
}

long long number_of(std::string_view s, int base = 10) {
    // strtoull gives 0 for text that is not a number. The -1 written for an unknown size reads
    // back as -1 after the cast.
    return static_cast<long long>(std::strtoull(std::string(s).c_str(), nullptr, base));
}

// One line: the tag, the highlight, every field (FIELD_SPARE_A included, empty in sync's states),
// the number of list names, the names, then each note line. The notes have no count: every field
// after the lists is one.
void write_address_state(std::string& out, char tag, const AddressState& s) {
    out += tag;
    out += '\t';
    out += std::to_string(s.highlight);
    for (const std::string& f : s.fields) {
        out += '\t';
        escape_state(out, f);
    }
    out += '\t';
    out += std::to_string(s.lists.size());
    for (const std::string& l : s.lists) {
        out += '\t';
        escape_state(out, l);
    }
    for (const std::string& n : s.notes) {
        out += '\t';
        escape_state(out, n);
    }
    out += '\n';
}

// The line write_address_state gives for the record's state, without its line end.
void write_record_state(std::string& out, const AddressRecord& record) {
    // Must give byte for byte what write_address_state gives for state_of(record), so the fast
    // path can compare it with the stored line. That is why FIELD_SPARE_A is written empty and the
    // names are put in the order std::sort would give.
    out.assign("b\t");
    out += std::to_string(record.highlight);
    for (int f = 0; f < ADDRESS_FIELDS; ++f) {
        out += '\t';
        if (f != FIELD_SPARE_A) escape_state(out, field_text(record, f));
    }
    static_assert(MAX_NAMED_LISTS == 2, "the names are put in order as a pair");
    std::string_view names[MAX_NAMED_LISTS];
    size_t named = 0;
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k)
        if (!lists.slots[k].name.empty() && (record.list_bits & lists.slots[k].mask)) names[named++] = lists.slots[k].name;
    // Two names are the most there can be, so one swap sorts them.
    if (named == 2 && names[1] < names[0]) std::swap(names[0], names[1]);
    out += '\t';
    out += std::to_string(named);
    for (size_t i = 0; i < named; ++i) {
        out += '\t';
        escape_state(out, names[i]);
    }
    for (std::string_view line : NoteLines(record)) {
        out += '\t';
        escape_state(out, line);
    }
}

bool read_address_state(const std::vector<std::string_view>& parts, AddressState& s) {
    // Needs at least the tag, the highlight, every field and the list count; the notes may be
    // none.
    if (parts.size() < 2 + ADDRESS_FIELDS + 1) return false;
    s.highlight = static_cast<int>(number_of(parts[1]));
    for (int f = 0; f < ADDRESS_FIELDS; ++f) s.fields[static_cast<size_t>(f)] = unescape_state(parts[static_cast<size_t>(2 + f)]);
    const size_t lists_at = 2 + ADDRESS_FIELDS;
    const auto count = static_cast<size_t>(number_of(parts[lists_at]));
    // A list count running past the end of the line fails the read, rather than taking note lines
    // as lists.
    if (lists_at + 1 + count > parts.size()) return false;
    for (size_t i = lists_at + 1; i < parts.size(); ++i)
        (i < lists_at + 1 + count ? s.lists : s.notes).push_back(unescape_state(parts[i]));
    return true;
}

// The states of a pair read from their lines, once.
bool read_pair_states(PairState& p) {
    // The flag is cleared first, so a line that fails to read is not tried again; the caller drops
    // that base.
    if (!p.unread) return true;
    p.unread = false;
    std::vector<std::string_view> parts;
    split_state_line(p.book_line, parts);
    p.book = std::make_unique<AddressState>();
    if (!read_address_state(parts, *p.book)) return false;
    if (!p.card_line.empty()) {
        split_state_line(p.card_line, parts);
        p.card = std::make_unique<AddressState>();
        if (!read_address_state(parts, *p.card)) return false;
    }
    return true;
}

// The content of an address as one text, for finding the same address on the other side.
std::string content_key(const AddressState& s) {
    // The 'k' tag keeps the key apart from state lines. As state_of leaves FIELD_SPARE_A empty,
    // two addresses with the same content and different ids give the same key.
    std::string key;
    write_address_state(key, 'k', s);
    return key;
}

constexpr const char* STATE_HEADER = "quillmarker-sync 1";

std::string encode_state(const std::string& book_path, const std::vector<PairState>& pairs) {
    // The header, then the book's path, then each pair's "pair" line followed by its "b" line and,
    // where the card maps differently, its "c" line.
    std::string out = std::string(STATE_HEADER) + "\nbook\t";
    escape_state(out, book_path);
    out += '\n';
    for (const PairState& p : pairs) {
        out += "pair\t";
        escape_state(out, p.id);
        out += '\t';
        escape_state(out, p.file);
        out += '\t';
        escape_state(out, p.uid);
        char numbers[96];
        // The three numbers are decimal and the hash is 16 hex digits, which number_of reads back
        // in base 16.
        std::snprintf(numbers, sizeof numbers, "\t%lld\t%lld\t%lld\t%016llx\n", p.size, p.mtime, p.inode,
                      static_cast<unsigned long long>(p.hash));
        out += numbers;
        // A pair that was never read is written back from its original lines, without parsing or
        // re-encoding them.
        if (p.unread) {
            out.append(p.book_line);
            out += '\n';
            if (!p.card_line.empty()) {
                out.append(p.card_line);
                out += '\n';
            }
            continue;
        }
        write_address_state(out, 'b', *p.book);
        if (p.card) write_address_state(out, 'c', *p.card);
    }
    return out;
}

// false when the file is not a state file (then no state is used).
bool decode_state(const std::string& bytes, std::string& book_path, std::vector<PairState>& pairs) {
    size_t at = 0;
    bool header = false;
    std::vector<std::string_view> parts;
    // About two lines per pair; the count only sizes the reservation.
    pairs.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) / 2);
    while (at < bytes.size()) {
        size_t nl = bytes.find('\n', at);
        if (nl == std::string::npos) nl = bytes.size();
        const std::string_view line(bytes.data() + at, nl - at);
        at = nl + 1;
        // The first line must be exactly the header; any other first line makes the whole file no
        // state.
        if (!header) {
            if (line != STATE_HEADER) return false;
            header = true;
            continue;
        }
        split_state_line(line, parts);
        if (parts[0] == "book" && parts.size() == 2) {
            book_path = unescape_state(parts[1]);
        } else if (parts[0] == "pair" && parts.size() == 8) {
            PairState& p = pairs.emplace_back();
            p.id = unescape_state(parts[1]);
            p.file = unescape_state(parts[2]);
            p.uid = unescape_state(parts[3]);
            p.size = number_of(parts[4]);
            p.mtime = number_of(parts[5]);
            p.inode = number_of(parts[6]);
            p.hash = static_cast<uint64_t>(number_of(parts[7], 16));
        } else if ((parts[0] == "b" || parts[0] == "c") && !pairs.empty()) {
            if (parts.size() < 2 + ADDRESS_FIELDS + 1) return false;
            (parts[0] == "b" ? pairs.back().book_line : pairs.back().card_line) = line;
            pairs.back().unread = true;
        } else {
            return false;
        }
    }
    // An empty file has no header, so it is not a state.
    return header;
}

// A 64-bit hash that XORs in each byte and then multiplies. Equal bytes give equal hashes, which
// is how a card that was only touched is told from one that changed.
uint64_t hash_bytes(std::string_view bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// ---------------------------------------------------------------- the cards

struct Card {
    // The file name inside the vdir, never a path.
    std::string file;
    // Taken from stat; compared with the pair's stored values to skip reading unchanged cards.
    long long size = 0, mtime = 0, inode = 0;
    bool read = false;        // bytes holds the file
    std::string bytes;
    uint64_t hash = 0;
    bool changed = true;      // since the last sync (or never synced)
    bool parsed = false;      // m holds what it maps to
    std::string problem;      // why it cannot be used
    // Only the cards read are mapped: the others take no room beyond their names and times.
    struct Mapping {
        Contact contact;
        std::string uid;
        AddressState form;    // the card as the book would hold it
    };
    std::unique_ptr<Mapping> m;
    // Set once a pair has taken the card, so no card is paired twice.
    bool paired = false;
};

long long mtime_of(const struct stat& st) {
    // Seconds and nanoseconds in one number, so a change within the same second still shows.
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool read_card_bytes(const std::string& path, Card& card) {
    int err = 0;
    // On failure the reason is kept in card.problem, and the card is reported and left alone.
    if (!read_whole_file(path, card.bytes, err)) {
        card.problem = std::string("cannot read it: ") + std::strerror(err);
        return false;
    }
    card.read = true;
    card.hash = hash_bytes(card.bytes);
    return true;
}

// The card as the book would hold it; the address made for it is taken out again.
bool form_of(const Contact& contact, AddressState& form) {
    std::vector<std::string> changes;
    book.current = book.addresses.end();
    if (add_contact_to_book(contact, changes) != Fitted::ADDED) return false;
    form = state_of(book.addresses.back());
    book.addresses.pop_back();
    book.current = book.addresses.end();
    return true;
}

bool parse_card(Card& card) {
    // A card is parsed at most once: later calls return at once.
    if (card.parsed) return true;
    VcardReader reader;
    bool got = false;
    card.m = std::make_unique<Card::Mapping>();
    reader.on_contact = [&](Contact&& c) {
        // Only the first contact in the file is used; any later ones are ignored.
        if (got) return;
        card.m->contact = std::move(c);
        got = true;
    };
    reader.on_problem = [&](InputProblem&& p) {
        // Only the first problem before a contact is kept. Once a contact was read, later problems
        // do not make the card unusable.
        if (!got && card.problem.empty()) card.problem = "line " + std::to_string(p.line) + ": " + p.text;
    };
    for (const std::string& line : split_lines(card.bytes)) vcard_feed_line(reader, line);
    vcard_finish(reader);
    // A file with no contact and no problem gets its own message.
    if (!got) {
        if (card.problem.empty()) card.problem = "no vCard in it";
        return false;
    }
    card.problem.clear();
    // The UID comes from the raw bytes, since the Contact is the book's form.
    card.m->uid = card_property(card.bytes, "UID");
    if (!form_of(card.m->contact, card.m->form)) {
        card.problem = "out of memory";
        return false;
    }
    card.parsed = true;
    return true;
}

// ---------------------------------------------------------------- ids and files

// A new id: a random UUID, which every server and address book takes, kept in its compact form.
std::string new_id(const std::unordered_map<std::string, AddressRef>& taken) {
    // Seeded once per process. The format sets the version nibble to 4 and the top bits of the
    // fourth group to 10, as a random UUID has.
    static std::mt19937_64 random{std::random_device{}()};
    for (;;) {
        const uint64_t a = random(), b = random();
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "%08llx-%04llx-4%03llx-%04llx-%012llx", static_cast<unsigned long long>(a >> 32),
                      static_cast<unsigned long long>((a >> 16) & 0xFFFF), static_cast<unsigned long long>(a & 0xFFF),
                      static_cast<unsigned long long>(0x8000 | ((b >> 48) & 0x3FFF)),
                      static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
        std::string id = compact_uid(uuid);
        // When compact_uid gives nothing, the UUID text cut to LONG_TEXT is used instead.
        if (id.empty()) id = std::string(uuid).substr(0, LONG_TEXT);
        // Tries again on the rare chance the id is already taken.
        if (!taken.count(id)) return id;
    }
}

// How the book keeps a card's UID: its compact form, else the UID itself where it fits and
// reads back the same; "" when it does neither.
std::string stored_id_of(const std::string& uid) {
    if (uid.empty()) return {};
    if (std::string compact = compact_uid(uid); !compact.empty()) return compact;
    // A UID is stored as itself only if it is printable ASCII without spaces, at most LONG_TEXT
    // long, and expand_uid returns it unchanged. Otherwise the card's UID and the stored id would
    // not lead back to each other.
    const bool fits = uid.size() <= static_cast<size_t>(LONG_TEXT) &&
                      std::all_of(uid.begin(), uid.end(), [](char c) { return c > ' ' && c < 127; });
    return fits && expand_uid(uid) == uid ? uid : std::string();
}

// The card's file name: its id where every character is safe in a file name, else a hash.
std::string file_for(const std::string& id) {
    // A leading dot is refused because the vdir listing skips hidden files, where the state and
    // the temporary files live. An id like "a/b" gets a name from hash_bytes, as 16 hex digits
    // plus .vcf.
    const bool safe = !id.empty() && id[0] != '.' && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '@';
    });
    if (safe) return id + ".vcf";
    char name[40];
    std::snprintf(name, sizeof name, "%016llx.vcf", static_cast<unsigned long long>(hash_bytes(id)));
    return name;
}

// The card the book exports for the address, with its id as UID.
std::string made_card(const AddressRecord& record) {
    std::string out;
    write_vcard(contact_of_record(record), out);
    // When write_vcard gave no UID, one made from the address's id goes in right after the VERSION
    // line.
    if (card_property(out, "UID").empty()) {
        // The line ends are looked for as CRLF, the ending used for the inserted line too.
        const size_t after_version = out.find("\r\n", out.find("VERSION:")) + 2;
        std::string line;
        fold_line(line, "UID:" + escape_value(book_text_to_utf8(field_text(record, FIELD_SPARE_A))), "\r\n");
        out.insert(after_version, line);
    }
    return out;
}

// Book text converted line by line for comparing with card values.
std::vector<std::string> to_utf8(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(book_text_to_utf8(l));
    return out;
}

// ---------------------------------------------------------------- the command

struct Args {
    // book_path and vdir are taken as given; the vdir loses trailing slashes.
    std::string book_path, vdir;
    bool dry_run = false, force = false;
};

// `cards` pairs a file name in the vdir with its new bytes; `removed` holds the cards to delete.
struct Writes {
    std::vector<std::pair<std::string, std::string>> cards;  // file, bytes
    std::vector<std::string> removed;                        // files
};

// The cards' new files go in under temporary names first and are synced all at once; only
// then does each take its name, so that a card is always either the old one or the new one.
bool write_cards(const std::string& vdir, const Writes& writes, std::string& why) {
    // Each entry is a temporary path and the final path it is renamed to.
    std::vector<std::pair<std::string, std::string>> temps;
    const auto fail = [&](const std::string& what) {
        // Uses errno from the call that just failed. Every temporary still in `temps` is unlinked.
        why = what + ": " + std::strerror(errno);
        for (const auto& [temp, _] : temps) unlink(temp.c_str());
        return false;
    };
    for (const auto& [file, bytes] : writes.cards) {
        // The ".qm-" start makes the file hidden, so a listing taken meanwhile skips it. At most
        // 40 characters of the card's name are used, and mkostemp replaces the XXXXXX.
        std::string temp = vdir + "/.qm-" + file.substr(0, 40) + ".XXXXXX";
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return fail("cannot write in " + vdir);
        temps.emplace_back(temp, vdir + "/" + file);
        // mkostemp creates the file with mode 0600; cards get the usual 0644.
        fchmod(fd, 0644);
        const bool written = write_fully(fd, bytes.data(), bytes.size());
        if (close(fd) != 0 || !written) return fail("cannot write " + temp);
    }
    const int dir = open(vdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail("cannot open " + vdir);
    // One syncfs of the filesystem holding the vdir flushes every new file before any rename,
    // rather than one fsync per file.
    if (!temps.empty() && syncfs(dir) != 0) {
        close(dir);
        return fail("cannot sync " + vdir);
    }
    for (size_t i = 0; i < temps.size(); ++i) {
        if (std::rename(temps[i].first.c_str(), temps[i].second.c_str()) != 0) {
            close(dir);
            // The temporaries already renamed are gone from their temporary names, so only those
            // not yet renamed are left for fail to unlink.
            temps.erase(temps.begin(), temps.begin() + static_cast<long>(i));
            return fail("cannot write " + temps.front().second);
        }
    }
    temps.clear();
    // Deletions come only after every rename has gone through. A card already gone (ENOENT) is no
    // error.
    for (const std::string& file : writes.removed)
        if (unlink((vdir + "/" + file).c_str()) != 0 && errno != ENOENT) {
            close(dir);
            return fail("cannot delete " + file);
        }
    // Syncing the directory makes the renames and deletions durable.
    fsync(dir);
    close(dir);
    return true;
}

// "1 card", "2 cards", "0 cards".
std::string plural(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

// The sync command. It lists the vdir's cards, locks and loads the book, and reads the last state
// if it is this book's. It pairs each address with a card by state, id or content, and plans a
// step for each pair. After a guard against mass deletion it applies the steps in memory, then
// saves the book, writes the cards and writes the new state, in that order. Nothing is written
// with --dry-run.
int run_sync(const std::vector<std::string>& arguments, FILE* out, FILE* err) {
    const auto say = [](FILE* to, const std::string& text) { std::fputs(text.c_str(), to); };
    const auto usage = [&](const std::string& text) {
        say(err, std::string(PROGRAM) + ": " + text + "\nUsage: quillmarker-book sync BOOK.LST VDIR [--dry-run] [--force]\n");
        return EXIT_FAILED;
    };
    Args args;
    std::vector<std::string> paths;
    for (const std::string& a : arguments) {
        // Options and paths may come in any order. Anything else that starts with '-', or an empty
        // argument, stops the run with the usage text.
        if (a == "--dry-run")
            args.dry_run = true;
        else if (a == "--force")
            args.force = true;
        else if (!a.empty() && a[0] != '-')
            paths.push_back(a);
        else
            return usage("sync: unexpected '" + a + "'");
    }
    if (paths.size() != 2) return usage("sync: which book and which vdir?");
    args.book_path = paths[0];
    args.vdir = paths[1];
    while (args.vdir.size() > 1 && args.vdir.back() == '/') args.vdir.pop_back();
    // Ends every message of a run that stops before writing anything.
    const std::string nothing = "; nothing changed\n";

    // The vdir: every .vcf file in it is a card.
    DIR* dir = opendir(args.vdir.c_str());
    if (!dir) {
        say(err, std::string(PROGRAM) + ": cannot read " + args.vdir + ": " + std::strerror(errno) + nothing);
        return EXIT_FAILED;
    }
    std::vector<std::string> files;
    // readdir returns null both at the end and on error; only errno tells them apart.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Hidden files (the state, and temporaries of an earlier run) and a name that is only
        // ".vcf" are not cards.
        if (name.size() > 4 && name[0] != '.' && name.ends_with(".vcf")) files.emplace_back(name);
    }
    const int list_error = errno;
    closedir(dir);
    if (list_error) {
        say(err, std::string(PROGRAM) + ": cannot read " + args.vdir + ": " + std::strerror(list_error) + nothing);
        return EXIT_FAILED;
    }
    // Sorted, so pairs, reports and new files follow file-name order from run to run.
    std::sort(files.begin(), files.end());

    // The book, under its lock until it is written: no other writer's save falls between
    // our reading it and writing it back.
    FileLock lock;
    // A dry run writes nothing, so it takes no lock. Only LOCKED stops the run; any other result
    // of lock_file lets it go on.
    if (!args.dry_run && lock_file(args.book_path, lock) == FileError::LOCKED) {
        say(err, std::string(PROGRAM) + ": " + args.book_path + " is being saved by another program; try again" + nothing);
        return EXIT_FAILED;
    }
    // Checked again just before saving, to catch a writer that does not use the lock.
    const FileIdentity identity = file_identity(args.book_path);
    const char* why = "";
    const BookOpen opened = load_book_file(args.book_path, why);
    // A missing book starts empty and is saved at the end even when nothing else changed.
    const bool creating = opened == BookOpen::MISSING;
    if (creating) {
        new_empty_book();
    } else if (opened != BookOpen::LOADED) {
        if (opened == BookOpen::NOT_A_BOOK)
            say(err, std::string(PROGRAM) + ": " + args.book_path + " is not a Quillmarker book" + nothing);
        else if (opened == BookOpen::DAMAGED)
            say(err, std::string(PROGRAM) + ": reading " + args.book_path + " stopped on an error" + nothing);
        else
            say(err, std::string(PROGRAM) + ": cannot read " + args.book_path + ": " + why + nothing);
        return EXIT_FAILED;
    }
    // check_book_target returns a reason when the book cannot be written there, so that is found
    // before any work.
    if (!args.dry_run)
        if (const char* target = check_book_target(args.book_path)) {
            say(err, std::string(PROGRAM) + ": cannot write " + args.book_path + ": " + target + nothing);
            return EXIT_FAILED;
        }
    // The book's real path is used as its key, so the same book named by another path still
    // matches the state. When realpath fails, as for a book not created yet, the path as given is
    // used.
    std::string book_key = args.book_path;
    if (char* real = realpath(args.book_path.c_str(), nullptr)) {
        book_key = real;
        free(real);
    }
    // Slot names before the run; one that differs afterwards counts as a book change.
    std::array<std::string, MAX_NAMED_LISTS + 1> list_names_before;
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k) list_names_before[static_cast<size_t>(k)] = lists.slots[k].name;

    // The state of the last sync, when it is this book's.
    const std::string state_path = args.vdir + "/" + SYNC_STATE_FILE;
    std::vector<PairState> base;
    bool have_state = false;
    // Declared outside the block because unread pair states keep views into it until they are
    // written out.
    std::string state_bytes;  // the pairs' states point into it until they are read
    {
        std::string& bytes = state_bytes;
        std::string state_book;
        int read_err = 0;
        if (read_whole_file(state_path, bytes, read_err)) {
            // A file that is not a state, or is the state of another book, is dropped, and every
            // pair is then found and compared by content. A state file that cannot be read is
            // treated as no state and is not reported.
            if (!decode_state(bytes, state_book, base)) {
                say(err, std::string(PROGRAM) + ": " + state_path + " is not a sync state; comparing content instead\n");
                base.clear();
            } else if (state_book != book_key) {
                say(err, std::string(PROGRAM) + ": the sync state in " + args.vdir + " is that of " + state_book +
                             "; comparing content instead\n");
                base.clear();
            } else {
                have_state = true;
            }
        }
    }

    // The cards: only those whose file changed since the last sync are read.
    const int vdir_fd = open(args.vdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<Card> cards(files.size());
    // Keyed by views of the cards' and the pairs' own names, which stay where they are.
    std::unordered_map<std::string_view, size_t> card_by_file;
    std::unordered_map<std::string_view, const PairState*> base_by_file;
    card_by_file.reserve(files.size());
    base_by_file.reserve(base.size());
    for (const PairState& p : base) base_by_file[p.file] = &p;
    // Without a usable state, one is written at the end whatever else happens.
    bool state_changed = !have_state;
    std::vector<std::string> problems;
    for (size_t i = 0; i < files.size(); ++i) {
        Card& card = cards[i];
        card.file = files[i];
        card_by_file[card.file] = i;
        const std::string path = args.vdir + "/" + card.file;
        struct stat st {};
        // Flag 0 follows symbolic links, so a link to a regular file counts as a card; anything
        // else is reported as not a file.
        if (fstatat(vdir_fd, card.file.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) {
            card.problem = "not a file";
            continue;
        }
        card.size = st.st_size;
        card.mtime = mtime_of(st);
        card.inode = static_cast<long long>(st.st_ino);
        const auto known = base_by_file.find(card.file);
        const PairState* was = known == base_by_file.end() ? nullptr : known->second;
        // Size, time and inode all as at the last sync: the card is taken as unchanged without
        // reading it.
        if (was && was->size == card.size && was->mtime == card.mtime && was->inode == card.inode) {
            card.changed = false;
            continue;
        }
        if (!read_card_bytes(path, card)) continue;
        // Read, but with the same bytes as before: only touched. The state is still rewritten so
        // the new times are stored and it is not read again.
        if (was && was->hash == card.hash) {
            card.changed = false;  // touched, not changed
            state_changed = true;
            continue;
        }
        // A parse failure leaves card.problem set, and the card is reported below.
        parse_card(card);
    }
    if (vdir_fd >= 0) close(vdir_fd);
    for (const Card& card : cards)
        if (!card.problem.empty()) problems.push_back(args.vdir + "/" + card.file + ": " + card.problem + "; left alone");

    // The addresses by id; a second address with the same id (a copy) is a new one.
    std::vector<AddressRef> addresses;
    // book_count is taken before any address is added or deleted, for the deletion guard.
    for (auto it = book.addresses.begin(); it != book.addresses.end(); ++it) addresses.push_back(it);
    const size_t book_count = addresses.size();
    std::unordered_map<std::string, AddressRef> by_id;
    std::unordered_map<const AddressRecord*, bool> paired_address;
    by_id.reserve(addresses.size());
    paired_address.reserve(addresses.size());
    for (AddressRef a : addresses) {
        const std::string id(field_text(*a, FIELD_SPARE_A));
        // emplace keeps the first address with an id. A later copy with the same id is not in
        // by_id, so owns_id is false for it and it is paired as new and given a new id.
        if (!id.empty()) by_id.emplace(id, a);
    }
    const auto owns_id = [&](AddressRef a) {
        const auto it = by_id.find(std::string(field_text(*a, FIELD_SPARE_A)));
        return it != by_id.end() && it->second == a;
    };

    struct Pair {
        std::string id;
        AddressRef address;
        bool has_address = false;
        Card* card = nullptr;
        PairState* base = nullptr;
    };
    std::vector<Pair> pairs;
    for (PairState& p : base) {
        Pair pair;
        pair.id = p.id;
        pair.base = &p;
        // operator[] adds a false entry for an address not seen yet, so the lookup also reads as
        // "not paired".
        if (const auto it = by_id.find(p.id); it != by_id.end() && !paired_address[&*it->second]) {
            pair.address = it->second;
            pair.has_address = true;
            paired_address[&*it->second] = true;
        }
        // The card under the state's file name, unless an earlier pair already took it.
        if (const auto it = card_by_file.find(p.file); it != card_by_file.end() && !cards[it->second].paired) {
            pair.card = &cards[it->second];
        } else if (!p.uid.empty()) {
            // A card that came back under another name (the server renamed it).
            for (Card& c : cards)
                if (!c.paired && c.parsed && c.changed && !base_by_file.count(c.file) && c.m->uid == p.uid) pair.card = &c;
        }
        if (pair.card) pair.card->paired = true;
        pairs.push_back(std::move(pair));
    }
    // Cards and addresses new since the last sync (or all of them, without a state) meet by
    // id, else by the same content.
    std::unordered_map<std::string, AddressRef> by_content;
    bool content_keys = false;
    for (Card& c : cards) {
        if (c.paired || !c.parsed) continue;
        Pair pair;
        // Ids tried in turn: the card's UID as it is, the UID in the form the book stores, and the
        // id the card maps into FIELD_SPARE_A. Empty ones are skipped.
        for (const std::string& id : {c.m->uid, stored_id_of(c.m->uid), c.m->contact.fields[FIELD_SPARE_A]}) {
            const auto it = id.empty() ? by_id.end() : by_id.find(id);
            if (it != by_id.end() && !paired_address[&*it->second]) {
                pair.address = it->second;
                pair.has_address = true;
                pair.id = id;
                break;
            }
        }
        if (!pair.has_address) {
            // The content keys are built once, on the first card that no id pairs. Only addresses
            // unpaired at that moment are indexed, and for equal content the first address wins.
            if (!content_keys) {
                content_keys = true;
                for (AddressRef a : addresses)
                    if (!paired_address[&*a]) by_content.emplace(content_key(state_of(*a)), a);
            }
            const auto it = by_content.find(content_key(c.m->form));
            if (it != by_content.end() && !paired_address[&*it->second]) {
                pair.address = it->second;
                pair.has_address = true;
                // The pair takes the address's id only if that address owns it; a copy gets a new
                // id later.
                pair.id = owns_id(pair.address) ? std::string(field_text(*pair.address, FIELD_SPARE_A)) : std::string();
            }
        }
        if (pair.has_address) paired_address[&*pair.address] = true;
        // A card that met no address is still a pair of its own; it becomes a new address or a
        // card deletion.
        c.paired = true;
        pair.card = &c;
        pairs.push_back(std::move(pair));
    }
    // Addresses left over have no card: new ones get cards, and those with a base have lost
    // theirs.
    for (AddressRef a : addresses) {
        if (paired_address[&*a]) continue;
        Pair pair;
        pair.address = a;
        pair.has_address = true;
        if (owns_id(a)) pair.id = std::string(field_text(*a, FIELD_SPARE_A));
        pairs.push_back(std::move(pair));
    }

    // What each pair needs.
    enum class Step { NONE, MERGE, NEW_ADDRESS, NEW_CARD, DELETE_ADDRESS, DELETE_CARD, DROP };
    struct Plan {
        Step step = Step::NONE;
        Merged merged;
        // Set when the step restores the side that was deleted because the other side changed.
        bool conflict_kept = false;  // a deletion on one side met a change on the other
    };
    std::vector<Plan> plans(pairs.size());
    size_t book_deletions = 0, card_deletions = 0;
    std::string scratch;
    for (size_t i = 0; i < pairs.size(); ++i) {
        Pair& p = pairs[i];
        Plan& plan = plans[i];
        Card* card = p.card;
        const bool card_usable = card && card->problem.empty();
        // The pair keeps Step::NONE, so its state carries over until the card can be read again.
        if (card && !card_usable) continue;  // reported; the pair waits for a card that can be read
        // Fast path for an unchanged card: if the record gives exactly the stored line, neither
        // side changed, and nothing is parsed.
        if (p.has_address && card && !card->changed && p.base && p.base->unread) {
            write_record_state(scratch, *p.address);
            if (scratch == p.base->book_line) continue;
        }
        // A state that cannot be read is reported, and the pair is handled as if met for the first
        // time.
        if (p.base && !read_pair_states(*p.base)) {
            problems.push_back(state_path + ": the state of " + p.base->file + " cannot be read; comparing content");
            p.base = nullptr;
        }
        const AddressState* base_book = p.base ? p.base->book.get() : nullptr;
        // With no card line stored, the card mapped to the same as the book, so the book's base
        // stands for the card's too.
        const AddressState* base_card = p.base ? (p.base->card ? p.base->card.get() : p.base->book.get()) : nullptr;
        if (p.has_address && card) {
            if (!card->changed && base_book && holds(*p.address, *base_book)) continue;
            const AddressState b = state_of(*p.address);
            if (card->changed && !parse_card(*card)) continue;
            // An unchanged card is taken as what it mapped to last time, without reading it.
            const AddressState& c = card->changed ? card->m->form : *base_card;
            // First meeting and already equal: MERGE with empty units only records the pair in the
            // state.
            if (!p.base && b == c) {
                plan.step = Step::MERGE;  // in step already; the pair is known from now on
                continue;
            }
            plan.step = Step::MERGE;
            plan.merged = merge(b, c, base_book, base_card);
        } else if (p.has_address) {
            if (!p.base) {
                plan.step = Step::NEW_CARD;
            } else if (holds(*p.address, *base_book)) {
                plan.step = Step::DELETE_ADDRESS;
                ++book_deletions;
            } else {
                plan.step = Step::NEW_CARD;
                plan.conflict_kept = true;
            }
        } else if (card) {
            if (!p.base) {
                plan.step = Step::NEW_ADDRESS;
            } else if (!card->changed) {
                plan.step = Step::DELETE_CARD;
                ++card_deletions;
            } else {
                plan.step = Step::NEW_ADDRESS;
                plan.conflict_kept = true;
            }
            // A card that cannot be parsed cannot give an address, so the pair waits.
            if (plan.step == Step::NEW_ADDRESS && !parse_card(*card)) plan.step = Step::NONE;
        } else {
            // Neither side is left: the entry is dropped from the state.
            plan.step = Step::DROP;
        }
    }

    // A wrong path or an emptied directory must not wipe the other side.
    if (!args.force && ((book_deletions && book_deletions * 2 > book_count) || (card_deletions && card_deletions * 2 > files.size()))) {
        say(err, std::string(PROGRAM) + ": this sync would delete " +
                     plural(book_deletions, "address", "addresses") + " of " + std::to_string(book_count) +
                     " in the book and " + plural(card_deletions, "card", "cards") + " of " +
                     std::to_string(files.size()) + " in " + args.vdir +
                     "; more than half of one side, so nothing was done. Run it again with --force if that is meant.\n");
        return EXIT_FAILED;
    }

    // Carrying it out in memory: the book first, then the cards it needs.
    std::vector<std::string> report, conflicts;
    Writes writes;
    // A deque does not move its strings as it grows, so card_by_file can keep views of them.
    std::deque<std::string> new_files;  // the names card_by_file points to for new cards
    std::vector<PairState> next;
    next.reserve(pairs.size());
    bool book_changed = false;
    size_t addresses_added = 0, addresses_changed = 0, addresses_deleted = 0;
    const auto name_of = [](const AddressRecord& r) {
        const std::string name = book_text_to_utf8(field_text(r, FIELD_NAME));
        return name.empty() ? std::string("(no name)") : name;
    };
    // A pair with an id keeps it. Otherwise it gets the stored form of `wanted` when that is free,
    // or a new random id. The id is registered so later pairs cannot take it, and it is written
    // into the address only when it differs.
    const auto assign_id = [&](Pair& p, const std::string& wanted) {
        if (p.id.empty()) {
            const std::string id = stored_id_of(wanted);
            p.id = !id.empty() && !by_id.count(id) ? id : new_id(by_id);
            by_id.emplace(p.id, p.address);
        }
        if (field_text(*p.address, FIELD_SPARE_A) != p.id) {
            set_field(*p.address, FIELD_SPARE_A, p.id);
            book_changed = true;
        }
    };
    std::vector<std::string> book_list_names;
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k)
        if (!lists.slots[k].name.empty()) book_list_names.push_back(book_text_to_utf8(lists.slots[k].name));
    // The pair's entry for the next sync, once both sides are what they will be.
    const auto settle = [&](Pair& p, const std::string& card_file, const std::string* card_bytes) {
        PairState s;
        s.id = p.id;
        s.file = card_file;
        s.book = std::make_unique<AddressState>(state_of(*p.address));
        if (card_bytes) {
            Card fresh;
            fresh.bytes = *card_bytes;
            fresh.hash = hash_bytes(fresh.bytes);
            s.hash = fresh.hash;
            // Parsing the new bytes maps them through the book's import, so the state holds what
            // the card will read back as.
            if (parse_card(fresh)) {
                s.uid = fresh.m->uid;
                if (fresh.m->form != *s.book) {
                    s.card = std::make_unique<AddressState>(fresh.m->form);
                }
            }
        } else if (p.card) {
            s.hash = p.card->read ? p.card->hash : p.base->hash;
            s.size = p.card->size;
            s.mtime = p.card->mtime;
            s.inode = p.card->inode;
            s.uid = p.card->parsed ? p.card->m->uid : p.base->uid;
            if (p.base) read_pair_states(*p.base);
            const AddressState& form = p.card->parsed ? p.card->m->form : (p.base->card ? *p.base->card : *p.base->book);
            if (form != *s.book) {
                s.card = std::make_unique<AddressState>(form);
            }
        }
        next.push_back(std::move(s));
    };
    const auto write_card = [&](const std::string& file, std::string bytes, Pair& p) {
        // Settled before the bytes are moved into `writes`.
        settle(p, file, &bytes);
        writes.cards.emplace_back(file, std::move(bytes));
    };

    for (size_t i = 0; i < pairs.size(); ++i) {
        Pair& p = pairs[i];
        Plan& plan = plans[i];
        switch (plan.step) {
            case Step::NONE:
                // The old entry carries over as it was. If its card was read (touched but not
                // changed), its new times are stored, so the next run skips it.
                if (p.base) next.push_back(std::move(*p.base));
                if (p.base && p.card && p.card->read) {
                    next.back().size = p.card->size;
                    next.back().mtime = p.card->mtime;
                    next.back().inode = p.card->inode;
                }
                break;
            // Not carried over: the pair is gone from the state.
            case Step::DROP: state_changed = true; break;
            case Step::DELETE_ADDRESS:
                report.push_back("address deleted: " + name_of(*p.address) + " (its card " + p.base->file +
                                 " was deleted)");
                // delete_current_address deletes the address book.current points to.
                book.current = p.address;
                delete_current_address();
                book_changed = true;
                ++addresses_deleted;
                state_changed = true;
                break;
            case Step::DELETE_CARD:
                report.push_back("card deleted: " + p.card->file + " (the address was deleted from the book)");
                writes.removed.push_back(p.card->file);
                state_changed = true;
                break;
            case Step::NEW_ADDRESS: {
                std::vector<std::string> changes;
                // book.current is set to the end first, as in form_of, so the contact is added as
                // the last address.
                book.current = book.addresses.end();
                const Fitted fitted = add_contact_to_book(p.card->m->contact, changes);
                if (fitted != Fitted::ADDED) {
                    say(err, std::string(PROGRAM) + (fitted == Fitted::OUT_OF_MEMORY ? ": out of memory" : ": a card has too many note lines") + nothing);
                    return EXIT_FAILED;
                }
                p.address = std::prev(book.addresses.end());
                p.has_address = true;
                // Cleared so assign_id takes the id from the card's UID, not from an earlier
                // pairing.
                p.id.clear();
                assign_id(p, p.card->m->uid);
                book_changed = true;
                ++addresses_added;
                report.push_back("address added: " + name_of(*p.address) + " (card " + p.card->file + ")");
                if (plan.conflict_kept)
                    conflicts.push_back(name_of(*p.address) + ": deleted in the book but changed in " + args.vdir +
                                        "; the address is back from the card");
                settle(p, p.card->file, nullptr);
                state_changed = true;
                break;
            }
            case Step::NEW_CARD: {
                assign_id(p, "");
                const std::string uid = expand_uid(p.id);
                std::string file = file_for(uid);
                while (card_by_file.count(file)) file = file_for(uid + "-" + std::to_string(card_by_file.size()));
                // The name is registered, so a later new card in the same run does not take it.
                card_by_file.emplace(new_files.emplace_back(file), cards.size());
                report.push_back("card added: " + file + " (" + name_of(*p.address) + ")");
                if (plan.conflict_kept)
                    conflicts.push_back(name_of(*p.address) + ": its card was deleted in " + args.vdir +
                                        " but the address changed in the book; the card is written again");
                write_card(file, made_card(*p.address), p);
                state_changed = true;
                break;
            }
            case Step::MERGE: {
                const Merged& m = plan.merged;
                // A pair met by content with no id of its own gets one from the card's UID.
                if (p.id.empty()) assign_id(p, p.card->m->uid);
                if (!m.book_units.empty()) {
                    apply_state(*p.address, m.result);
                    book_changed = true;
                    ++addresses_changed;
                    std::string what;
                    for (SyncUnit u : m.book_units) what += std::string(what.empty() ? "" : ", ") + unit_label(u);
                    report.push_back("address changed: " + name_of(*p.address) + " (" + what + ", from card " +
                                     p.card->file + ")");
                }
                for (SyncUnit u : m.conflicts)
                    conflicts.push_back(name_of(*p.address) + ": " + unit_label(u) +
                                        " changed on both sides; the card's value is in the field, the book's in a "
                                        "\"Conflict:\" note line");
                // Only the book changed, so the card stays as it is and only the state is updated.
                if (m.card_units.empty()) {
                    settle(p, p.card->file, nullptr);
                    state_changed = true;
                    break;
                }
                // An unchanged card was never read; it is read now, since it must be patched. On
                // failure the old state is kept, so the next run tries again.
                if (!p.card->read && !read_card_bytes(args.vdir + "/" + p.card->file, *p.card)) {
                    problems.push_back(args.vdir + "/" + p.card->file + ": " + p.card->problem + "; left alone");
                    next.push_back(std::move(*p.base));
                    break;
                }
                if (!parse_card(*p.card)) {
                    problems.push_back(args.vdir + "/" + p.card->file + ": " + p.card->problem + "; left alone");
                    if (p.base) next.push_back(std::move(*p.base));
                    break;
                }
                const AddressState& c = p.card->m->form;
                std::vector<UnitChange> changes;
                std::string what;
                for (SyncUnit u : m.card_units) {
                    UnitChange change{u, {}, {}, {}, {}};
                    if (u == SyncUnit::NOTES) {
                        // Lines the card's other properties give (labelled values) are not its note.
                        Contact bare = p.card->m->contact;
                        bare.notes.clear();
                        AddressState labelled;
                        form_of(bare, labelled);
                        change.after_list = to_utf8(lines_less(m.result.notes, labelled.notes));
                    } else if (u == SyncUnit::LISTS) {
                        change.after_list = to_utf8(m.result.lists);
                        change.book_lists = book_list_names;
                    } else {
                        // `before` is the card's value in the book's form, which is what
                        // patch_card looks for in the card's lines.
                        change.before = book_text_to_utf8(unit_text(c, u));
                        change.after = book_text_to_utf8(unit_text(m.result, u));
                    }
                    changes.push_back(std::move(change));
                    what += std::string(what.empty() ? "" : ", ") + unit_label(u);
                }
                report.push_back("card changed: " + p.card->file + " (" + name_of(*p.address) + ": " + what + ")");
                // The card's own bytes are patched; the book's export supplies the new text of
                // whole properties.
                write_card(p.card->file, patch_card(p.card->bytes, made_card(*p.address), changes), p);
                state_changed = true;
                break;
            }
        }
    }
    // A renamed list slot is a change to the book even when no address changed.
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k)
        if (lists.slots[k].name != list_names_before[static_cast<size_t>(k)]) book_changed = true;

    for (const std::string& p : problems) say(err, std::string(PROGRAM) + ": " + p + "\n");
    for (const std::string& c : conflicts) say(err, std::string(PROGRAM) + ": conflict: " + c + "\n");
    // A dry run reports the same steps with "would be " in front.
    for (const std::string& r : report) say(out, (args.dry_run ? "would be " : "") + r + "\n");

    const bool anything = book_changed || !writes.cards.empty() || !writes.removed.empty();
    std::string summary = std::string(PROGRAM) + ": " + args.book_path + " and " + args.vdir;
    if (!anything) {
        summary += " are in step (" + plural(book.addresses.size(), "address", "addresses") + ")";
    } else {
        summary += args.dry_run ? " would be brought into step: " : " brought into step: ";
        summary += "in the book " + std::to_string(addresses_added) + " added, " + std::to_string(addresses_changed) +
                   " changed, " + std::to_string(addresses_deleted) + " deleted; " + plural(writes.cards.size(), "card", "cards") +
                   " written, " + std::to_string(writes.removed.size()) + " deleted";
    }
    if (!conflicts.empty()) summary += "; " + plural(conflicts.size(), "conflict", "conflicts") + " (listed above)";
    if (!problems.empty()) summary += "; " + plural(problems.size(), "card", "cards") + " left alone (listed above)";
    if (args.dry_run) summary += "; nothing written (--dry-run)";
    // Conflicts or cards left alone make the run partial even when everything else was written.
    const int status = conflicts.empty() && problems.empty() ? EXIT_DONE : EXIT_PARTLY;
    // The dry run ends here, before the book, the cards or the state are touched.
    if (args.dry_run) {
        say(out, summary + "\n");
        return status;
    }

    // The book first: the ids it gives out must be on disk before any card carries them.
    if (book_changed || creating) {
        // A program that does not take the lock may still have written it.
        if (file_identity(args.book_path) != identity) {
            say(err, std::string(PROGRAM) + ": " + args.book_path + " changed while it was being synced" + nothing);
            return EXIT_FAILED;
        }
        if (!save_book_file(args.book_path, why)) {
            say(err, std::string(PROGRAM) + ": cannot write " + args.book_path + ": " + why + nothing);
            return EXIT_FAILED;
        }
        // A book just created has a real path only now, so the state's key is taken again.
        if (char* real = realpath(args.book_path.c_str(), nullptr)) {
            book_key = real;
            free(real);
        }
    }
    std::string write_error;
    // Cards are written only after the book is saved, so any id a card carries is already in the
    // book.
    if (!write_cards(args.vdir, writes, write_error)) {
        say(err, std::string(PROGRAM) + ": " + write_error + "; the book is saved, the next sync finishes the cards\n");
        return EXIT_FAILED;
    }
    // The written cards' times, so the next sync does not read them again.
    for (PairState& s : next) {
        // Only entries whose card was just written, or was never stat'ed, still hold -1.
        if (s.size >= 0) continue;
        struct stat st {};
        if (stat((args.vdir + "/" + s.file).c_str(), &st) == 0) {
            s.size = st.st_size;
            s.mtime = mtime_of(st);
            s.inode = static_cast<long long>(st.st_ino);
        }
    }
    // A state write that fails leaves the book and cards written; the next sync compares by
    // content.
    if (state_changed || anything) {
        FileError error = FileError::NONE;
        if (!save_file_atomically(state_path, encode_state(book_key, next), error)) {
            say(err, std::string(PROGRAM) + ": cannot write " + state_path + "; the next sync compares content\n");
            return EXIT_PARTLY;
        }
    }
    say(out, summary + "\n");
    return status;
}
