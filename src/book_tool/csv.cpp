// CSV through libcsv (RFC 4180, strict about quotes). Columns are taken by their
// header: our own, and those of the common web mail and desktop mail exports.
// A row whose quotes do not add up is reported and skipped, and reading starts
// again on the line after the row's first, so one stray quote costs one row.
#include <csv.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "book_tool/book_tool.h"

namespace {

enum class Column : int {
    IGNORED,
    UNKNOWN,
    NAME,
    GIVEN,
    MIDDLE,
    FAMILY,
    PREFIX,
    SUFFIX,
    DEPARTMENT,
    LOCATION,
    ORGANISATION,
    EMAIL,
    PHONE_HOME,
    PHONE_WORK,
    PHONE_CELL,
    PHONE_VALUE,
    PHONE_TYPE,
    STREET,
    CITY,
    STATE,
    ZIP,
    COUNTRY,
    PO_BOX,
    EXTENDED,
    FORMATTED,
    CITY_STATE_ZIP,
    NOTES,
    LISTS,
    GROUPS,
    HIGHLIGHT,
    EMAIL_TYPE,
    SPARE_A,
    SPARE_B,
};

struct ColumnInfo {
    Column role = Column::UNKNOWN;
    int group = 0;       // address group (lower comes first into the fields), or the number of a numbered column
    int email = 0;       // the desktop programs' "E-mail 2 Address" and "E-mail 2 Type": 2
    std::string header;  // as written, for note labels
};

struct HeaderName {
    const char* name;
    Column role;
};

// Headers taken as they are (lower case).
constexpr HeaderName HEADERS[] = {
    {"name", Column::NAME},
    {"display name", Column::NAME},
    {"full name", Column::NAME},
    {"first name", Column::GIVEN},
    {"given name", Column::GIVEN},
    {"middle name", Column::MIDDLE},
    {"additional name", Column::MIDDLE},
    {"last name", Column::FAMILY},
    {"family name", Column::FAMILY},
    {"surname", Column::FAMILY},
    {"title", Column::PREFIX},
    {"name prefix", Column::PREFIX},
    {"suffix", Column::SUFFIX},
    {"name suffix", Column::SUFFIX},
    {"department", Column::DEPARTMENT},
    {"organization department", Column::DEPARTMENT},
    {"location", Column::LOCATION},
    {"company", Column::ORGANISATION},
    {"organization", Column::ORGANISATION},
    {"organisation", Column::ORGANISATION},
    {"organization name", Column::ORGANISATION},
    {"e-mail", Column::EMAIL},
    {"email", Column::EMAIL},
    {"email address", Column::EMAIL},
    {"primary email", Column::EMAIL},
    {"secondary email", Column::EMAIL},
    {"home phone", Column::PHONE_HOME},
    {"work phone", Column::PHONE_WORK},
    {"business phone", Column::PHONE_WORK},
    {"mobile phone", Column::PHONE_CELL},
    {"mobile number", Column::PHONE_CELL},
    {"mobile", Column::PHONE_CELL},
    {"cell phone", Column::PHONE_CELL},
    {"other phone", Column::PHONE_CELL},
    {"street", Column::STREET},
    {"city state zip", Column::CITY_STATE_ZIP},
    {"notes", Column::NOTES},
    {"note", Column::NOTES},
    {"lists", Column::LISTS},
    {"categories", Column::LISTS},
    {"group membership", Column::GROUPS},
    {"labels", Column::GROUPS},
    {"highlight", Column::HIGHLIGHT},
    {"spare a", Column::SPARE_A},
    {"spare b", Column::SPARE_B},
    {"e-mail display name", Column::IGNORED},
    {"e-mail 2 display name", Column::IGNORED},
    {"e-mail 3 display name", Column::IGNORED},
};

// "Business Street", "Home City", "Work ZipCode": the address groups of the desktop programs.
struct AddressGroup {
    const char* prefix;
    int group;
    const char* label;
};
constexpr AddressGroup ADDRESS_GROUPS[] = {
    {"business ", 1, "Business Address"}, {"work ", 1, "Work Address"}, {"home ", 3, "Home Address"}, {"other ", 4, "Other Address"}};
constexpr int OWN_GROUP = 0;
constexpr int NUMBERED_GROUP = 5;  // "Address 1 - Street" is group 5, "Address 2 - ..." group 6, ...

constexpr HeaderName ADDRESS_PARTS[] = {
    {"street", Column::STREET},        {"street 2", Column::STREET},       {"street 3", Column::STREET},
    {"address", Column::STREET},       {"address 2", Column::STREET},      {"city", Column::CITY},
    {"state", Column::STATE},          {"region", Column::STATE},          {"postal code", Column::ZIP},
    {"zipcode", Column::ZIP},          {"zip code", Column::ZIP},          {"zip", Column::ZIP},
    {"post code", Column::ZIP},        {"postcode", Column::ZIP},          {"county", Column::STATE},
    {"province", Column::STATE},
    {"country", Column::COUNTRY},      {"country/region", Column::COUNTRY}, {"po box", Column::PO_BOX},
    {"extended address", Column::EXTENDED}, {"formatted", Column::FORMATTED}, {"type", Column::IGNORED},
    {"label", Column::IGNORED},
};

// Values some programs write into every row that say nothing.
struct EmptyValue {
    const char* header;
    const char* value;
};
constexpr EmptyValue EMPTY_VALUES[] = {{"gender", "unspecified"}, {"priority", "normal"}, {"sensitivity", "normal"},
                                       {"private", "false"},      {"birthday", "0/0/00"}, {"anniversary", "0/0/00"}};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim_view(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

Column find_name(std::string_view h, const HeaderName* table, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (h == table[i].name) return table[i].role;
    return Column::UNKNOWN;
}

ColumnInfo classify(const std::string& header) {
    ColumnInfo info;
    info.header = trim(header);
    std::string h = lower(info.header);
    if (h.size() >= 3 && h.compare(0, 3, "\xEF\xBB\xBF") == 0) {  // a byte order mark before the first header
        h = h.substr(3);
        info.header = info.header.substr(3);
    }
    info.role = find_name(h, HEADERS, std::size(HEADERS));
    if (info.role != Column::UNKNOWN) return info;
    // The desktop programs' "E-mail Address", "E-mail 2 Address", ... and their "Type"s.
    for (int n = 1; n <= 3; ++n) {
        const std::string stem = n == 1 ? "e-mail " : "e-mail " + std::to_string(n) + " ";
        if (h == stem + "address" || h == stem + "type") {
            info.role = h == stem + "address" ? Column::EMAIL : Column::EMAIL_TYPE;
            info.email = n;
            return info;
        }
    }
    for (const AddressGroup& g : ADDRESS_GROUPS) {
        const std::string prefix = g.prefix;
        if (h.compare(0, prefix.size(), prefix) != 0) continue;
        info.role = find_name(std::string_view(h).substr(prefix.size()), ADDRESS_PARTS, std::size(ADDRESS_PARTS));
        info.group = g.group;
        if (info.role != Column::UNKNOWN) return info;
    }
    // Numbered columns of the web mail export: "E-mail 1 - Value", "Phone 2 - Type", "Address 1 - City".
    const size_t dash = h.find(" - ");
    const size_t blank = h.rfind(' ', dash == std::string::npos ? 0 : dash - 1);
    if (dash != std::string::npos && blank != std::string::npos && blank < dash) {
        const std::string kind = h.substr(0, blank);
        const std::string number = h.substr(blank + 1, dash - blank - 1);
        const std::string what = h.substr(dash + 3);
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return info;
        info.group = std::atoi(number.c_str());
        if (kind == "e-mail" || kind == "email") {
            info.role = what == "value" ? Column::EMAIL : Column::IGNORED;
        } else if (kind == "phone") {
            info.role = what == "value" ? Column::PHONE_VALUE : Column::PHONE_TYPE;
        } else if (kind == "address") {
            info.role = find_name(what, ADDRESS_PARTS, std::size(ADDRESS_PARTS));
            info.group = NUMBERED_GROUP + info.group - 1;
        } else if (kind == "organization" && info.group == 1) {
            info.role = what == "name" ? Column::ORGANISATION : what == "department" ? Column::DEPARTMENT : Column::UNKNOWN;
        }
        if (info.role == Column::UNKNOWN) info.group = 0;
    }
    return info;
}

const char* group_label(int group) {
    for (const AddressGroup& g : ADDRESS_GROUPS)
        if (g.group == group) return g.label;
    return "Address";
}

PhoneKind phone_kind_of(const std::string& type) {
    const std::string t = lower(type);
    if (t.find("fax") != std::string::npos) return PhoneKind::FAX;
    if (t.find("pager") != std::string::npos) return PhoneKind::PAGER;
    if (t.find("mobile") != std::string::npos || t.find("cell") != std::string::npos) return PhoneKind::CELL;
    if (t.find("home") != std::string::npos) return PhoneKind::HOME;
    if (t.find("work") != std::string::npos || t.find("business") != std::string::npos) return PhoneKind::WORK;
    return PhoneKind::NONE;
}

// Several values in one cell, as the web mail export writes them; a cell without the
// separator is one value, kept as it is.
std::vector<std::string> split_values(const std::string& cell, std::string_view sep) {
    if (cell.find(sep) == std::string::npos) return {cell};
    std::vector<std::string> values;
    size_t start = 0;
    for (;;) {
        const size_t at = cell.find(sep, start);
        std::string v = trim(std::string_view(cell).substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (!v.empty()) values.push_back(std::move(v));
        if (at == std::string::npos) break;
        start = at + sep.size();
    }
    return values;
}

struct AddressParts {
    std::vector<std::string> street;
    std::string city, state, zip, country, box, extended, formatted, city_state_zip;
    bool any = false;
};

bool is_exchange_path(std::string_view value, bool typed_exchange) {
    if (value.find('@') != std::string_view::npos) return false;
    if (typed_exchange) return true;
    // Told by the start the book will keep: it drops control characters, so a path behind one
    // would otherwise be stored as an address, and taken for a path when read back.
    std::string start;
    for (size_t i = 0; i < value.size() && start.size() < 3; ++i) {
        const auto b = static_cast<unsigned char>(value[i]);
        if (b == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(value[i + 1]) < 0xA0) {
            ++i;
            continue;
        }
        if (b >= 0x20 || b == '\t' || b == '\n' || b == '\r') start += static_cast<char>(b);
    }
    return lower(start) == "/o=";
}

void set_or_keep(std::string& field, std::string_view value, const std::string& label, Contact& c) {
    if (field.empty())
        field.assign(value);
    else
        c.extras.push_back({label, std::string(value)});
}

// What one row is taken apart into, kept from row to row so that its room is reused.
struct RowParts {
    std::string name, given, middle, family, prefix, suffix, street, line_two;
    // The address groups in use, in the order of their numbers: the first `used` of `pool`.
    std::vector<std::pair<int, AddressParts>> pool;
    size_t used = 0;
    std::vector<std::string> emails;
    size_t email_count = 0;
    std::vector<Phone> phones;
    size_t phone_count = 0;

    void clear() {
        for (std::string* s : {&name, &given, &middle, &family, &prefix, &suffix}) s->clear();
        used = email_count = phone_count = 0;
    }
    AddressParts& group(int number) {
        size_t at = 0;
        while (at < used && pool[at].first < number) ++at;
        if (at < used && pool[at].first == number) return pool[at].second;
        if (used == pool.size()) pool.emplace_back();
        // The free entry at the end moves to its place; its room is kept.
        std::rotate(pool.begin() + static_cast<long>(at), pool.begin() + static_cast<long>(used),
                    pool.begin() + static_cast<long>(used) + 1);
        ++used;
        auto& [n, a] = pool[at];
        n = number;
        a.street.clear();
        for (std::string* s : {&a.city, &a.state, &a.zip, &a.country, &a.box, &a.extended, &a.formatted, &a.city_state_zip})
            s->clear();
        a.any = false;
        return a;
    }
    void add_email(std::string_view value) {
        if (email_count == emails.size()) emails.emplace_back();
        emails[email_count++].assign(value);
    }
    void add_phone(std::string_view number, PhoneKind kind, const std::string& label) {
        if (phone_count == phones.size()) phones.emplace_back();
        Phone& phone = phones[phone_count++];
        phone.number.assign(number);
        phone.kind = kind;
        phone.label.assign(label);
        phone.type.clear();
    }
};

void contact_of_row(const std::vector<ColumnInfo>& columns, std::span<const std::string> row, Contact& c, RowParts& r) {
    clear_contact(c);
    r.clear();
    std::string &name = r.name, &given = r.given, &middle = r.middle, &family = r.family, &prefix = r.prefix,
                &suffix = r.suffix;
    std::map<int, std::string> phone_types;

    std::map<int, std::string> email_types;
    for (size_t i = 0; i < row.size() && i < columns.size(); ++i) {
        if (columns[i].role == Column::PHONE_TYPE) phone_types[columns[i].group] = row[i];
        if (columns[i].role == Column::EMAIL_TYPE) email_types[columns[i].email] = trim(row[i]);
    }

    for (size_t i = 0; i < row.size(); ++i) {
        const std::string& cell = row[i];
        if (i >= columns.size()) {
            if (!trim(cell).empty()) c.extras.push_back({"Column " + std::to_string(i + 1), cell});
            continue;
        }
        if (cell.empty()) continue;
        const ColumnInfo& col = columns[i];
        // Our own columns keep their blanks; what others write is trimmed.
        const bool own = col.group == OWN_GROUP && col.role != Column::UNKNOWN;
        const std::string_view value = own ? std::string_view(cell) : trim_view(cell);
        if (value.empty()) continue;
        // Only address columns make an address group.
        auto part = [&]() -> AddressParts& {
            AddressParts& a = r.group(col.group);
            a.any = true;
            return a;
        };
        switch (col.role) {
            case Column::IGNORED:
            case Column::EMAIL_TYPE:
            case Column::PHONE_TYPE: break;
            case Column::UNKNOWN: {
                const std::string h = lower(col.header), v = lower(value);
                const bool says_nothing = std::any_of(std::begin(EMPTY_VALUES), std::end(EMPTY_VALUES),
                                                      [&](const EmptyValue& e) { return h == e.header && v == e.value; });
                if (!says_nothing) c.extras.push_back({col.header, std::string(value)});
                break;
            }
            case Column::NAME: set_or_keep(name, value, col.header, c); break;
            case Column::GIVEN: given.assign(value); break;
            case Column::MIDDLE: middle.assign(value); break;
            case Column::FAMILY: family.assign(value); break;
            case Column::PREFIX: prefix.assign(value); break;
            case Column::SUFFIX: suffix.assign(value); break;
            case Column::DEPARTMENT: set_or_keep(c.fields[FIELD_DEPARTMENT], value, col.header, c); break;
            case Column::LOCATION:
            case Column::ORGANISATION: set_or_keep(c.fields[FIELD_LOCATION], value, col.header, c); break;
            case Column::EMAIL:
                // An Exchange server's own path to a mailbox (type EX) is no address to
                // write to; the real address is in one of the other columns.
                if (is_exchange_path(value, col.email > 0 && lower(email_types[col.email]) == "ex")) {
                    c.extras.push_back({"Exchange address", std::string(value)});
                    break;
                }
                // Only the web mail's numbered columns put several addresses into one cell.
                if (col.group > 0) {
                    for (const std::string& v : split_values(std::string(value), ":::")) r.add_email(v);
                } else {
                    r.add_email(value);
                }
                break;
            case Column::PHONE_HOME: r.add_phone(value, PhoneKind::HOME, col.header); break;
            case Column::PHONE_WORK: r.add_phone(value, PhoneKind::WORK, col.header); break;
            case Column::PHONE_CELL: r.add_phone(value, PhoneKind::CELL, col.header); break;
            case Column::PHONE_VALUE: {
                const std::string type = phone_types.count(col.group) ? phone_types[col.group] : "";
                const std::string label = type.empty() ? "Phone" : type + " Phone";
                for (const std::string& v : split_values(std::string(value), ":::")) r.add_phone(v, phone_kind_of(type), label);
                break;
            }
            case Column::STREET: part().street.emplace_back(value); break;
            case Column::CITY: part().city.assign(value); break;
            case Column::STATE: part().state.assign(value); break;
            case Column::ZIP: part().zip.assign(value); break;
            case Column::COUNTRY: part().country.assign(value); break;
            case Column::PO_BOX: part().box.assign("PO Box ").append(value); break;
            case Column::EXTENDED: part().extended.assign(value); break;
            case Column::FORMATTED: part().formatted.assign(value); break;
            case Column::CITY_STATE_ZIP: part().city_state_zip.assign(value); break;
            case Column::NOTES: split_lines(value, c.notes); break;
            case Column::LISTS:
                for (std::string& list : split_values(std::string(value), ";"))
                    if (!trim(list).empty()) c.lists.push_back(std::move(list));
                break;
            case Column::GROUPS:
                for (std::string& list : split_values(std::string(value), ":::"))
                    if (!trim(list).empty() && list[0] != '*') c.lists.push_back(std::move(list));  // '*': the web mail's own groups
                break;
            case Column::HIGHLIGHT: {
                bool known = false;
                c.highlight = highlight_of(value, known);
                if (!known) c.extras.push_back({col.header, std::string(value)});
                break;
            }
            case Column::SPARE_A: c.fields[FIELD_SPARE_A].assign(value); break;
            case Column::SPARE_B: c.fields[FIELD_SPARE_B].assign(value); break;
        }
    }

    if (name.empty()) {
        name = prefix;
        for (const std::string* p : {&given, &middle, &family})
            if (!p->empty()) name.append(name.empty() ? "" : " ").append(*p);
        if (!suffix.empty()) name.append(", ").append(suffix);
    }
    c.fields[FIELD_NAME].assign(name);

    bool placed = false;
    for (size_t g = 0; g < r.used; ++g) {
        auto& [group, a] = r.pool[g];
        if (!a.any) continue;
        std::string &street = r.street, &line_two = r.line_two;
        street.clear();
        const auto add_to_street = [&](const std::string& p) {
            if (!p.empty()) street.append(street.empty() ? "" : ", ").append(p);
        };
        add_to_street(a.box);
        add_to_street(a.extended);
        for (const std::string& p : a.street) add_to_street(p);
        if (a.city_state_zip.empty())
            join_city_state_zip_into(a.city, a.state, a.zip, line_two);
        else
            line_two.assign(a.city_state_zip);
        if (street.empty() && line_two.empty() && !a.formatted.empty()) {
            const std::vector<std::string> lines = split_lines(a.formatted);
            street = lines[0];
            for (size_t k = 1; k < lines.size(); ++k) line_two += (k > 1 ? ", " : "") + lines[k];
        }
        if (!placed) {
            placed = true;
            c.fields[FIELD_STREET].assign(street);
            c.fields[FIELD_CITY_STATE_ZIP].assign(line_two);
            if (!a.country.empty()) c.extras.push_back({"Country", a.country});
        } else {
            std::string whole;
            for (const std::string* p : {&street, &line_two, &a.country})
                if (!p->empty()) whole += (whole.empty() ? "" : ", ") + *p;
            c.extras.push_back({group_label(group), whole});
        }
    }

    for (size_t i = 0; i < r.email_count; ++i) {
        if (i == 0)
            c.fields[FIELD_EMAIL].assign(r.emails[i]);
        else
            c.extras.push_back({"E-Mail", r.emails[i]});
    }
    place_phones(std::span<const Phone>(r.phones.data(), r.phone_count), c);
}

bool contact_is_empty(const Contact& c) {
    const bool no_text = std::all_of(c.fields.begin(), c.fields.end(), [](const std::string& f) { return f.empty(); });
    return no_text && c.notes.empty() && c.lists.empty() && c.extras.empty() && c.highlight == 0;
}

}  // namespace

namespace {

// The separator a spreadsheet names on a first line of its own ("sep=;"), or 0.
char named_separator(std::string_view line) {
    if (line.size() == 5 && lower(line.substr(0, 4)) == "sep=" && (line[4] == ',' || line[4] == ';' || line[4] == '\t'))
        return line[4];
    return 0;
}

// The separator of the header row: the one of comma, semicolon and tab it holds most
// often outside quotes (a comma when none).
char separator_of(std::string_view header) {
    size_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (char c : header) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
    }
    if (tabs > commas && tabs >= semicolons) return '\t';
    if (semicolons > commas) return ';';
    return ',';
}

}  // namespace

struct CsvReaderImpl {
    CsvReader* owner = nullptr;
    csv_parser parser{};
    // The cells of the row being read: the first `used` of `fields`, whose strings are
    // kept from row to row so that their room is reused.
    std::vector<std::string> fields;
    size_t used = 0;
    Contact contact;  // kept from row to row so that its room is reused; a sink may move from it
    RowParts parts;   // the same
    std::vector<ColumnInfo> columns;
    bool have_header = false;
    bool header_refused = false;
    bool too_many_columns = false;
    bool in_dropped_field = false;  // lines of a dropped row's quoted field are still coming
    char separator = 0;  // 0 until the first row tells it
    size_t row_bytes = 0;
    std::deque<std::pair<std::string, int>> queue;          // lines waiting to be parsed
    std::vector<std::pair<std::string, int>> record_lines;  // the lines of the row being read
    int line_number = 0;

    CsvReaderImpl() { start_parser(); }
    ~CsvReaderImpl() { csv_free(&parser); }

    void start_parser() {
        csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
        if (separator) csv_set_delim(&parser, static_cast<unsigned char>(separator));
    }

    static void on_field(void* data, size_t length, void* self) {
        CsvReaderImpl& r = *static_cast<CsvReaderImpl*>(self);
        if (r.used >= MAX_CSV_COLUMNS) {
            r.too_many_columns = true;
            return;
        }
        const char* text = static_cast<const char*>(data);
        const size_t n = data ? length : 0;
        if (r.used < r.fields.size())
            r.fields[r.used].assign(text, n);
        else
            r.fields.emplace_back(text, n);
        ++r.used;
    }
    static void on_row(int, void* self) { static_cast<CsvReaderImpl*>(self)->row(); }

    void row() {
        const int line = record_lines.empty() ? line_number : record_lines.front().second;
        const std::span<const std::string> cells(fields.data(), used);
        used = 0;
        if (header_refused) return;
        if (too_many_columns) {
            too_many_columns = false;
            const std::string why = "more than " + std::to_string(MAX_CSV_COLUMNS) + " columns";
            if (!have_header) {
                header_refused = true;
                owner->on_problem({line, "the first row has " + why + "; the file is left out", false});
            } else {
                owner->on_problem({line, "row skipped: " + why});
            }
            return;
        }
        if (!have_header) {
            have_header = true;
            bool known = false;
            for (const std::string& cell : cells) {
                columns.push_back(classify(cell));
                known = known || columns.back().role != Column::UNKNOWN;
            }
            if (!known) {
                header_refused = true;
                owner->on_problem({line, "the first row names no address column (Name, E-Mail, ...); the file is left out", false});
            }
            // Where the organisation has a column of its own (web mail, desktop mail), a
            // "Location" is a place, not the organisation as in our own layout.
            const bool organisation_column = std::any_of(columns.begin(), columns.end(), [](const ColumnInfo& c) {
                return c.role == Column::ORGANISATION || c.role == Column::GROUPS;
            });
            for (ColumnInfo& c : columns)
                if (organisation_column && c.role == Column::LOCATION) {
                    c.role = Column::UNKNOWN;
                    c.header = "Place";
                }
            return;
        }
        contact_of_row(columns, cells, contact, parts);
        contact.line = line;
        if (contact_is_empty(contact)) return;  // an empty row, as spreadsheets leave at the end
        owner->on_contact(std::move(contact));
    }

    // The row that began at the first of record_lines is skipped; reading goes on with the
    // line after that one.
    void skip_row(const std::string& why) {
        const int line = record_lines.front().second;
        owner->on_problem({line, "row skipped: " + why});
        for (size_t i = record_lines.size(); i-- > 1;) queue.push_front(std::move(record_lines[i]));
        record_lines.clear();
        row_bytes = 0;
        used = 0;
        too_many_columns = false;
        csv_free(&parser);
        start_parser();
    }

    // Whether the row being dropped ends inside a quoted field, counting the quotes of its
    // lines and of one more with `quotes`: the lines up to the one that closes it are its own.
    void dropped_field_check(size_t quotes) {
        for (const auto& [text, number] : record_lines) quotes += static_cast<size_t>(std::count(text.begin(), text.end(), '"'));
        in_dropped_field = quotes % 2 == 1;
    }

    // The row being read, and this line, are passed over: too large for any real row.
    void drop_row(int number, const std::string& why) {
        const int line = record_lines.empty() ? number : record_lines.front().second;
        owner->on_problem({line, "row skipped: " + why});
        record_lines.clear();
        row_bytes = 0;
        used = 0;
        too_many_columns = false;
        csv_free(&parser);
        start_parser();
    }

    void drain() {
        while (!queue.empty()) {
            auto [text, number] = std::move(queue.front());
            queue.pop_front();
            line_number = number;
            // Only a dropped row needs its quotes counted.
            const std::string& counted = text;  // a lambda may not take a structured binding
            const auto quotes = [&counted] { return static_cast<size_t>(std::count(counted.begin(), counted.end(), '"')); };
            if (in_dropped_field) {
                // The dropped row goes on to where its quoted field closes.
                in_dropped_field = quotes() % 2 == 0;
                continue;
            }
            if (record_lines.size() >= MAX_CARD_LINES || row_bytes + text.size() > MAX_CARD_TEXT) {
                dropped_field_check(quotes());
                drop_row(number, "larger than " + std::to_string(MAX_CARD_TEXT >> 20) + " MB or " +
                                     std::to_string(MAX_CARD_LINES) + " lines");
                continue;
            }
            row_bytes += text.size();
            const std::string& line = record_lines.emplace_back(std::move(text), number).first;
            const size_t taken = csv_parse(&parser, line.data(), line.size(), on_field, on_row, this);
            if (taken != line.size()) {
                skip_row("a quote out of place (line " + std::to_string(number) + ")");
                continue;
            }
            if (parser.pstate == 0) {  // no row is open
                record_lines.clear();
                row_bytes = 0;
            }
        }
    }

    void finish() {
        drain();
        while (csv_fini(&parser, on_field, on_row, this) != 0) {
            skip_row("a quoted field that is never closed");
            drain();
        }
    }
};

CsvReader::CsvReader() : impl(new CsvReaderImpl) { impl->owner = this; }
CsvReader::~CsvReader() { delete impl; }

void csv_feed_line(CsvReader& reader, std::string_view line, bool cut) {
    CsvReaderImpl& r = *reader.impl;
    ++r.line_number;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (cut && !r.have_header) {
        r.header_refused = r.have_header = true;
        reader.on_problem({r.line_number, "the first row is longer than " + std::to_string(MAX_INPUT_LINE >> 20) +
                                              " MB; the file is left out", false});
        return;
    }
    if (r.header_refused) return;
    if (cut) {
        r.drain();
        if (r.in_dropped_field) {
            r.in_dropped_field = std::count(line.begin(), line.end(), '"') % 2 == 0;
            return;
        }
        r.dropped_field_check(static_cast<size_t>(std::count(line.begin(), line.end(), '"')));
        r.drop_row(r.line_number, "line " + std::to_string(r.line_number) + " is longer than " +
                                      std::to_string(MAX_INPUT_LINE >> 20) + " MB");
        return;
    }
    if (!r.separator && !r.have_header && line.find_first_not_of(" \t") != std::string_view::npos) {
        if (const char named = named_separator(line)) {
            r.separator = named;
            r.start_parser();
            return;
        }
        r.separator = separator_of(line);
        csv_set_delim(&r.parser, static_cast<unsigned char>(r.separator));
    }
    std::string text;
    if (is_utf8(line)) {
        text.reserve(line.size() + 1);  // with room for the line end
        text.assign(line);
    } else {
        text = utf8_or_cp1252(line);
    }
    text += '\n';
    r.queue.emplace_back(std::move(text), r.line_number);
    r.drain();
}

void csv_finish(CsvReader& reader) { reader.impl->finish(); }

namespace {

void cell(std::string& out, std::string_view text, bool first) {
    if (!first) out += ',';
    const size_t start = out.size();
    out.resize(start + text.size() * 2 + 2);
    const size_t n = csv_write(out.data() + start, out.size() - start, text.data(), text.size());
    out.resize(start + n);
}

}  // namespace

void write_csv_header(std::string& out) {
    bool first = true;
    for (const FieldMapping& m : FIELD_MAPPING) {
        if (m.field == FIELD_SPARE_A || m.field == FIELD_SPARE_B) continue;
        cell(out, m.label, first);
        first = false;
    }
    cell(out, NOTES_LABEL, false);
    cell(out, LISTS_LABEL, false);
    cell(out, HIGHLIGHT_LABEL, false);
    cell(out, field_label(FIELD_SPARE_A), false);
    cell(out, field_label(FIELD_SPARE_B), false);
    out += "\r\n";
}

void write_csv_row(const Contact& c, std::string& out) {
    ContactViews views;
    write_csv_row(card_of_contact(c, views), out);
}

void write_csv_row(const CardTexts& c, std::string& out) {
    // A cell's text as UTF-8: the card's own, or made from the code page into `text`.
    std::string text;
    const auto utf8 = [&](std::string_view value) -> std::string_view {
        if (!c.book_text) return value;
        text = book_text_to_utf8(value);
        return text;
    };
    bool first = true;
    for (const FieldMapping& m : FIELD_MAPPING) {
        if (m.field == FIELD_SPARE_A || m.field == FIELD_SPARE_B) continue;
        cell(out, utf8(c.fields[m.field]), first);
        first = false;
    }
    std::string joined;
    for (size_t i = 0; i < c.notes.size(); ++i) (joined += (i ? "\n" : "")) += utf8(c.notes[i]);
    cell(out, joined, false);
    joined.clear();
    for (size_t i = 0; i < c.lists.size(); ++i) (joined += (i ? ";" : "")) += utf8(c.lists[i]);
    cell(out, joined, false);
    cell(out, c.highlight ? std::to_string(c.highlight) : std::string(), false);
    cell(out, utf8(c.fields[FIELD_SPARE_A]), false);
    cell(out, utf8(c.fields[FIELD_SPARE_B]), false);
    out += "\r\n";
}
