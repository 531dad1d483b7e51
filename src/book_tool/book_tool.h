// quillmarker-book: the book's addresses as vCard and CSV, in and out, and the
// address query of a mail client. Everything here works on plain text and on the
// book in memory; it never touches the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/book.h"
#include "platform/fileio.h"
#include "platform/text.h"

// ---------------------------------------------------------------- an address between formats

// A text that has no field of its own in the book: it becomes a note line "Label: text".
struct LabelledText {
    std::string label;
    std::string text;
};

// One address as vCard and CSV carry it, in UTF-8, before it is fitted into the book's
// code page and field widths (or after it was taken out of the book).
struct Contact {
    std::array<std::string, ADDRESS_FIELDS> fields;  // in record order
    std::vector<std::string> notes;                  // note lines of its own
    std::vector<std::string> lists;                  // names of the lists it belongs to
    int highlight = 0;
    std::vector<LabelledText> extras;                // what goes into labelled note lines
    std::vector<std::string> left_out;               // what could not be kept at all (a photo)
    std::string uid;                                 // the id between programs (UID)
    // The kinds another program gave the e-mail address, the phones and the address (the
    // street field's entry), as its TYPE said them; empty: the kind the field stands for.
    std::array<std::string, ADDRESS_FIELDS> types;
    // The structured name and address as another program wrote them (still escaped), when
    // the book's texts alone would not give them back; empty otherwise.
    std::string name_parts, address_parts;
    std::string country;
    int line = 0;                                    // where it starts in its file
};

// A problem with one card or row: its first line, and what is wrong. `card`: a card or row
// was skipped (else only lines outside any card, or the file as a whole).
struct InputProblem {
    int line = 0;
    std::string text;
    bool card = true;
};

using ContactSink = std::function<void(Contact&&)>;
using ProblemSink = std::function<void(InputProblem&&)>;

// An address's texts in the code page as views, and its lists and highlight.
struct AddressView {
    std::array<std::string_view, ADDRESS_FIELDS> texts;
    std::span<const std::string_view> notes;
    uint16_t list_bits = 0;
    uint8_t highlight = 0;
};

// What the writers take: a contact's texts, or an address's straight from the book, as views.
struct LabelledView {
    std::string_view label, text;
};
struct CardTexts {
    // The texts are the book's code page 437 bytes, made UTF-8 as they are written; else UTF-8.
    bool book_text = false;
    std::array<std::string_view, ADDRESS_FIELDS> fields;
    std::array<std::string_view, ADDRESS_FIELDS> types;
    std::span<const std::string_view> notes;
    std::span<const std::string_view> lists;
    std::span<const LabelledView> extras;
    std::string_view name_parts, address_parts, country;
    std::string_view uid;  // UTF-8 in either case
    int highlight = 0;
};
// The views of a contact's texts; `views` holds what has no place of its own in the contact.
struct ContactViews {
    std::vector<std::string_view> notes, lists;
    std::vector<LabelledView> extras;
};
CardTexts card_of_contact(const Contact& contact, ContactViews& views);

// ---------------------------------------------------------------- the field mapping

struct FieldMapping {
    AddressField field;
    const char* label;   // the field's name in note lines, messages and the CSV header
    const char* vcard;   // where a vCard keeps it
};

// Every text of an address, in the order of the CSV columns.
inline constexpr FieldMapping FIELD_MAPPING[] = {
    {FIELD_NAME, "Name", "FN; N split where the last-name sort splits it"},
    {FIELD_DEPARTMENT, "Department", "ORG, its unit (second part)"},
    {FIELD_LOCATION, "Location", "ORG, the organisation (first part)"},
    {FIELD_STREET, "Street", "ADR street; LABEL first line"},
    {FIELD_CITY_STATE_ZIP, "City State Zip", "ADR locality, region, postal code; LABEL second line"},
    {FIELD_EMAIL, "E-Mail", "the first EMAIL"},
    {FIELD_HOME_PHONE, "Home Phone", "TEL;TYPE=HOME"},
    {FIELD_WORK_PHONE, "Work Phone", "TEL;TYPE=WORK"},
    {FIELD_OTHER_PHONE, "Other Phone", "TEL;TYPE=CELL"},
    {FIELD_SPARE_A, "Spare A", "UID (the address's id between programs)"},
    {FIELD_SPARE_B, "Spare B", "X-QUILLMARKER-SPARE-B"},
};
inline constexpr const char* NOTES_LABEL = "Notes";
inline constexpr const char* LISTS_LABEL = "Lists";
inline constexpr const char* HIGHLIGHT_LABEL = "Highlight";
inline constexpr const char* UID_LABEL = "UID";

// The label of a field in note lines and messages ("Name", "Home Phone").
const char* field_label(int field);

// Labelled note lines: "Label: value", a value too long for one line going on over the
// next ones, each of those starting with a blank. Import writes them after the address's
// own note lines; export takes that block back apart, each value whole.
//
// The labels that stand for a vCard property of their own, and how it is written.
struct LabelledProperty {
    const char* label;
    const char* property;  // "EMAIL", "TEL", ...
    const char* type;      // its TYPE, or ""
};
inline constexpr LabelledProperty LABELLED_PROPERTIES[] = {
    {"E-Mail", "EMAIL", "INTERNET"}, {"Home Phone", "TEL", "HOME"}, {"Work Phone", "TEL", "WORK"},
    {"Other Phone", "TEL", "CELL"},  {"Phone", "TEL", ""},          {"Fax", "TEL", "FAX"},
    {"Pager", "TEL", "PAGER"},       {"Organisation", "ORG", ""},   {"Address", "ADR", ""},
    {"Title", "TITLE", ""},          {"Role", "ROLE", ""},          {"Birthday", "BDAY", ""},
    {"Anniversary", "ANNIVERSARY", ""}, {"URL", "URL", ""},         {"Nickname", "NICKNAME", ""},
    {"Chat", "IMPP", ""},            {"Gender", "GENDER", ""},      {"Language", "LANG", ""},
    {"Time zone", "TZ", ""},         {"Position", "GEO", ""},       {"Related", "RELATED", ""},
    {"Member", "MEMBER", ""},        {"Free/busy", "FBURL", ""},    {"Calendar", "CALURI", ""},
};
inline constexpr const char* COUNTRY_LABEL = "Country";
inline constexpr const char* NAME_PARTS_LABEL = "Name parts";
inline constexpr const char* ADDRESS_PARTS_LABEL = "Address parts";
// The property of a label (nullptr when it has none of its own). A label may carry the
// property's TYPE as it came in: "E-Mail (work)", "Fax (WORK,FAX)".
const LabelledProperty* property_of_label(std::string_view label);
// The TYPE a label carries in parentheses, else the property's own; "" when neither.
std::string type_of_label(std::string_view label);
// The label for a value of `base` whose TYPE came in as `type`: the base itself when the type
// says no more than the property's own, else with the type in parentheses.
std::string label_with_type(const char* base, const std::string& type);
// Whether a TYPE says more than `own` (what export writes anyway): VOICE, INTERNET and PREF
// say nothing more.
bool type_says_more(std::string_view type, std::string_view own);
// Whether export writes a labelled value of the card as its property, else as a line of its
// note: one with no property of its own, and a second organisation or address beside empty
// fields, which the reader would take for the address's own.
bool labelled_as_property(const CardTexts& card, std::string_view label);
// The label of the note line that keeps the TYPE of a field's property ("E-Mail type").
std::string type_label(int field);
// Appends the lines of one labelled value.
void add_labelled_lines(std::vector<std::string>& lines, std::string_view label, std::string_view value);
// Where the block of labelled lines at the end of `lines` starts, its values added to `values`
// in order; lines.size() when there is none.
size_t labelled_block(const std::vector<std::string>& lines, std::vector<LabelledText>& values);
// The same over views: a value on one line is a view into it, one that goes on over several
// lines is joined into a string of `joined` (which keeps its room from call to call).
size_t labelled_block(std::span<const std::string_view> lines, std::vector<LabelledView>& values,
                      std::vector<std::string>& joined);

// A telephone number and what kind of number its source says it is.
enum class PhoneKind : int { HOME, WORK, CELL, FAX, PAGER, NONE };
struct Phone {
    std::string number;
    PhoneKind kind = PhoneKind::NONE;
    std::string label;  // for its note line when its field is taken; empty: the field's own label
    std::string type = {};  // its TYPE as it came in
};
// Typed numbers go to their own field (a mobile to the other phone), untyped ones to the
// fields still free; the rest, faxes and pagers become labelled note lines.
void place_phones(std::span<const Phone> phones, Contact& contact);
// Empties a contact but keeps the room its texts had, for the next card or row.
void clear_contact(Contact& contact);

// ---------------------------------------------------------------- text

// Splits a text into pieces of at most `width` bytes, breaking after a blank where one is
// near; joined again they give the text back.
std::vector<std::string> wrap_text(std::string_view text, size_t width);
// The lines of a text broken at CR LF, LF or CR.
std::vector<std::string> split_lines(std::string_view text);
// The same lines added at the end of `lines`.
void split_lines(std::string_view text, std::vector<std::string>& lines);
// Hands each of those lines to `each` as a view into the text. The next LF and the next CR are
// each looked for once, by memchr, and again only when the line end passes them: a note has
// few lines, and most have none.
template <class Each>
void for_each_line(std::string_view text, Each each) {
    const char* const data = text.data();
    const size_t n = text.size();
    const auto next = [&](char c, size_t from) {
        const void* at = from < n ? std::memchr(data + from, c, n - from) : nullptr;
        return at ? static_cast<size_t>(static_cast<const char*>(at) - data) : n;
    };
    size_t start = 0, lf = next('\n', 0), cr = next('\r', 0);
    while (lf < n || cr < n) {
        size_t i = lf < cr ? lf : cr;
        each(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        start = i + 1;
        if (lf < start) lf = next('\n', start);
        if (cr < start) cr = next('\r', start);
    }
    each(text.substr(start));
}

// City, state and zip as one line, and back: the postcode is found by its shape, before
// the city (continental Europe) or after it (UK, Canada, US, the Netherlands); the split is
// used only where joining the parts gives the very same line again, else the whole line is
// the city.
struct CityStateZip {
    std::string city, state, zip;
};
std::string join_city_state_zip(const std::string& city, const std::string& state, const std::string& zip);
// The same into `line`, whose buffer is kept.
void join_city_state_zip_into(std::string_view city, std::string_view state, std::string_view zip, std::string& line);
CityStateZip split_city_state_zip(const std::string& line);
// The same parts as views into the line.
struct CityLine {
    std::string_view city, state, zip;
};
CityLine split_city_line(std::string_view line);

// A name as a vCard's N keeps it: prefixes (Dr.), suffixes (Jr., PhD), family-name particles
// (van der Berg) and the "Family, Given" form are told apart.
struct NameParts {
    std::string family, given, additional, prefix, suffix;
};
NameParts split_name(std::string_view name);
// The same into `parts`, whose room is kept from name to name.
void split_name(std::string_view name, NameParts& parts);
// The form most names have, two words neither of which is a prefix or suffix, as views:
// what split_name gives as given and family name (the other parts empty), without copies.
// False for any other name.
bool split_two_word_name(std::string_view name, std::string_view& given, std::string_view& family);

// ---------------------------------------------------------------- ids
// What an id derived from an address's texts looks like: this prefix and sixteen hex digits.
inline constexpr std::string_view DERIVED_UID_PREFIX = "quillmarker-";
inline constexpr size_t DERIVED_UID_SIZE = DERIVED_UID_PREFIX.size() + 16;

// The id of an address between programs lives in spare_text_a. A UUID (36 characters, or 45
// as a URN) does not fit; it is kept as "~" and a letter for its form and 22 characters of
// base64url. "" when the id has no such form.
std::string compact_uid(std::string_view uid);
// The id kept in spare_text_a as other programs wrote it (a compact form expanded).
std::string expand_uid(std::string_view stored);
// The id of an address that has none: derived from its texts (all but spare_text_a), so
// that every export gives it the same one.
std::string derived_uid(const std::array<std::string_view, ADDRESS_FIELDS>& texts);
void derived_uid(const std::array<std::string_view, ADDRESS_FIELDS>& texts, std::string& out);
// The same in two steps, for several addresses at once: the hash each id is made from, and
// the id of a hash.
void derived_id_hashes(std::span<const AddressView> addresses, uint64_t* hashes);
void derived_uid_of_hash(uint64_t hash, std::string& out);
// The ids already written in one export: a repeated one gets "-2", "-3" added. Only a key
// for each is kept (a large book's ids would take more room than the rest of the export);
// two ids of one key cost a needless suffix, never a repeat.
struct ExportIds {
    std::vector<uint64_t> slots;  // the keys seen; 0 marks a free slot
    size_t count = 0;
    bool zero_seen = false;
    // An id's key: the same for the same text.
    static uint64_t key_of(std::string_view uid);
    // Brings the key's place in the table near, ahead of its make_unique.
    void prefetch(uint64_t key) const;
    // Adds "-2", "-3", ... to uid while it is one already written; key is key_of(uid).
    void make_unique(std::string& uid, uint64_t key);
    bool add(uint64_t key);  // false when the key was there already
    size_t slot_of(uint64_t key) const;
};

// ---------------------------------------------------------------- input bytes to lines

// Sizes no real card or row reaches: what is larger is skipped with a report, so that a
// hostile file costs bounded memory.
inline constexpr size_t MAX_INPUT_LINE = size_t(1) << 20;  // one line as the file has it
inline constexpr size_t MAX_CARD_TEXT = size_t(4) << 20;   // a card's or row's text, binary data left out
inline constexpr size_t MAX_CARD_LINES = 100000;           // content lines of a card, lines of a row
inline constexpr size_t MAX_CSV_COLUMNS = 4096;

enum class InputEncoding : int { UNKNOWN, UTF8, UTF16LE, UTF16BE };
enum class LineEnds : int { UNKNOWN, LF, CR };
enum class InputFault : int { NONE, NUL_BYTE, BOOK_FILE, UTF32, BROKEN_UTF16 };

// An input file's bytes as lines: a byte-order mark or UTF-16 is told by the first bytes,
// the kind of line end by the first one. A line longer than MAX_INPUT_LINE goes on cut to
// that length with `cut` set, and the rest of it is passed over. After a fault nothing
// more goes on.
struct LineSplitter {
    std::function<void(std::string_view line, bool cut)> on_line;
    InputFault fault = InputFault::NONE;
    std::string fault_text;
    InputEncoding encoding = InputEncoding::UNKNOWN;
    LineEnds ends = LineEnds::UNKNOWN;
    long lines = 0;  // handed on so far
    // internal state
    std::string head, undecided, line, odd;
    bool line_cut = false, finishing = false;
    int crs = 0;
    size_t bytes = 0;
};
void split_feed(LineSplitter& splitter, std::string_view bytes);
void split_finish(LineSplitter& splitter);

// UTF-8 where the bytes are well-formed UTF-8, and each byte that is not taken as
// Windows-1252: older programs write that, and a text edited by two programs mixes both.
std::string utf8_or_cp1252(std::string_view text);
// The text with control characters, direction marks, backslashes and bytes that are not
// UTF-8 written as visible escapes (\x1B, \u202E, \\), for reports shown on a terminal.
std::string visible_text(std::string_view text);
// A highlight as a number (0-255, larger ones as 255) or a word: yes, true, x, on as 1;
// no, false, off as 0. `known` is false for anything else (then 0).
int highlight_of(std::string_view text, bool& known);

// ---------------------------------------------------------------- vCard

// A content line of a card as the reader's line pass found it, so that the card is not
// searched again.
struct VcardLine {
    static constexpr uint32_t NO_PARAMETERS = UINT32_MAX;
    size_t offset, length;   // in the card's text
    size_t colon;            // where the value starts, less one (the line has one)
    uint32_t name_at = 0;    // the property's name without its group; empty: not a property
    uint32_t name_length = 0;
    uint32_t semicolon = NO_PARAMETERS;  // where the parameters start, less one
    uint8_t kind = 0;        // the reader's code for the name
};

// What building a contact from a card's lines keeps from card to card, so that their buffers
// are reused; a sink may move from `contact`.
struct VcardBuilder {
    Contact contact;
    std::vector<std::pair<std::string, bool>> emails;  // address, preferred
    std::vector<std::string> email_types;              // their TYPE as it came in
    std::vector<Phone> phones;
    // The parts of one structured value at a time: views into the card, or into `parts_room`
    // where they had to be unescaped.
    std::vector<std::string_view> parts;
    std::string parts_room;
    std::string formatted_name, street, line_two, label, note;
    std::vector<std::string_view> label_lines;  // into `label`
    NameParts name_parts;
};

// A card as the line pass handed it over: its content lines one after the other, and where
// each is; `line`: where the card starts in its file.
using CardSink = std::function<void(std::string_view text, std::span<const VcardLine> lines, int line)>;

// Reads vCard 2.1, 3.0 and 4.0 a line at a time (lines without their line break).
struct VcardReader {
    ContactSink on_contact;
    ProblemSink on_problem;
    // When set, each whole card goes here as the line pass found it instead of being built:
    // vcard_build_card builds it later, perhaps on another thread, in order with the problems.
    CardSink on_card;
    // internal state
    size_t pending_start = 0;   // a logical line being unfolded: the end of card_text from here
    int pending_line = 0;
    bool pending_qp = false;    // the pending line is quoted-printable and ended with a soft break
    bool pending_binary = false;  // the pending line is data (a photo): its value is not kept
    bool pending_skip = false;    // the pending line's continuation lines are passed over
    bool pending_overlong = false;  // the pending line is longer than any card's
    // Where the pending line's colon, first ';' and group's '.' are and its name's kind, when
    // its first line told them for sure (no quote before the colon).
    bool pending_head = false;
    size_t head_colon = 0, head_semicolon = 0, head_dot = 0, head_name_at = 0, head_name_length = 0;
    uint8_t head_kind = 0;
    bool agent_expected = false;  // an empty AGENT line: the agent's card follows
    int agent_depth = 0;          // inside the agent's card (and cards nested in it)
    std::string agent_name;
    int line_number = 0;
    bool in_card = false;
    bool card_bad = false;
    std::string card_problem;
    int card_line = 0;
    std::string card_text;             // the card's content lines, one after the other
    std::vector<VcardLine> card_lines;
    VcardBuilder builder;
};
// Builds the contact of a card the line pass handed over and gives it to `on_contact`, or
// the card's problem to `on_problem`.
void vcard_build_card(VcardBuilder& builder, std::string_view text, std::span<const VcardLine> lines, int line,
                      const ContactSink& on_contact, const ProblemSink& on_problem);
// The same into `contact` (emptied first, its room kept); false with the card's problem.
bool vcard_build_card(VcardBuilder& builder, std::string_view text, std::span<const VcardLine> lines, int line,
                      Contact& contact, InputProblem& problem);
// `cut`: the line was longer than MAX_INPUT_LINE and this is its head.
void vcard_feed_line(VcardReader& reader, std::string_view line, bool cut = false);
void vcard_finish(VcardReader& reader);
// One vCard 3.0 card (CRLF line ends, folded at 75 octets) appended to out.
void write_vcard(const Contact& contact, std::string& out);
void write_vcard(const CardTexts& card, std::string& out);
// The same written at `used` into an output whose bytes past it are room, whatever they hold:
// `out` grows as needed and is never cut back, so that a long export does not clear each
// card's room first. Returns where the card ends.
size_t write_vcard(const CardTexts& card, std::string& out, size_t used);

// ---------------------------------------------------------------- CSV

struct CsvReaderImpl;
// Reads RFC 4180 CSV a line at a time; the first row names the columns, and the separator
// (comma, semicolon or tab) is the one it uses most; a first line "sep=;" names it.
// Text that is not UTF-8 is read as Windows-1252.
struct CsvReader {
    ContactSink on_contact;
    ProblemSink on_problem;
    CsvReaderImpl* impl = nullptr;
    CsvReader();
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;
};
// `cut`: the line was longer than MAX_INPUT_LINE and this is its head.
void csv_feed_line(CsvReader& reader, std::string_view line, bool cut = false);
void csv_finish(CsvReader& reader);
// Our own columns: the texts in FIELD_MAPPING order without the spares, Notes, Lists,
// Highlight, then the two spare texts (kept for a faithful round trip).
void write_csv_header(std::string& out);
void write_csv_row(const Contact& contact, std::string& out);
void write_csv_row(const CardTexts& card, std::string& out);

// ---------------------------------------------------------------- the book

// The contact of a record: its texts, note lines, named lists and highlight, in UTF-8.
// With `whole_values`, the labelled lines give back what they hold: a text the field holds
// only the start of comes whole, the other values become extras (for vCard); without, the
// texts and note lines are as stored (for CSV, which has a column for every note line).
Contact contact_of_record(const AddressRecord& record, bool whole_values = true);
// The same as views into the record (texts in the code page), with no Contact made: what the
// views need besides the record is kept in `scratch`, which one export uses for every address.
struct RecordTexts {
    CardTexts card;
    std::vector<std::string_view> notes, lists;  // notes: those of a record
    std::vector<LabelledView> values, extras;
    std::vector<std::string> joined;  // labelled values that go on over several lines
    std::string uid;
    // The hash of the address's derived id, where the caller has it already (derived_id_hashes),
    // and whether uid is that id.
    bool derived_id_known = false;
    uint64_t derived_id = 0;
    bool uid_derived = false;
    std::string cleaned;  // texts with a 0 byte, with a blank in its place
    std::vector<std::string_view> clean_notes;
    AddressView clean;
};
CardTexts& card_of_record(const AddressRecord& record, RecordTexts& scratch, bool whole_values = true);
CardTexts& card_of_address(const AddressView& address, RecordTexts& scratch, bool whole_values = true);
// Fits a contact into a new address at the end of the book. Named lists are found by name
// (letter case ignored) or made in a free named slot. Every change made to fit is added
// to `changes`.
// The address is not made when it would hold more note lines than the file can count, or
// when memory ran out.
enum class Fitted : int { ADDED, TOO_MANY_NOTE_LINES, OUT_OF_MEMORY };
Fitted add_contact_to_book(const Contact& contact, std::vector<std::string>& changes);

// ---------------------------------------------------------------- the book file (adapter)

enum class BookOpen : int { LOADED, MISSING, UNREADABLE, NOT_A_BOOK, DAMAGED };

// Prepares the program state for working without a terminal (once, before the first command).
void start_headless_book();
// Why a file could not be used, for the command's messages, is a text with static storage
// (`why` below): the program's own file error, or the C library's where the command
// called it itself.

// Takes the book's lock, as the program does for its saves, for a whole read-change-write: the
// book is read under it, so that what another writer saved just before is not lost. Waits a few
// seconds for another writer; false with why when it kept the lock. A book that cannot be locked
// at all (a directory in its place, no such directory) is left to the reading and writing to report.
bool lock_book(const std::string& path, FileLock& lock, const char*& why);
// Loads a book file into the (emptied) book; `why` says why for MISSING and UNREADABLE.
// DAMAGED: the reader stopped on an error; what was read stays in the book.
BookOpen load_book_file(const std::string& path, const char*& why);
// BOOK: the book's own order (the file is read whole); STORED: as the file lists them, last
// address first, holding only a small part of the file at a time.
enum class WalkOrder : int { BOOK, STORED };
// Walks a book file address by address without building the chain: the list table and the
// sort key are loaded, each address is handed over in turn (its notes only when asked for).
BookOpen walk_book_file(const std::string& path, WalkOrder order, bool with_notes,
                        const std::function<void(const AddressRecord&)>& each, const char*& why);
// The same walk handing over views into its own buffers (valid during the call), with no
// record made: for export and query, which only read each address once.
BookOpen walk_book_views(const std::string& path, WalkOrder order, bool with_notes,
                         const std::function<void(const AddressView&)>& each, const char*& why);
// The walk in the book's order, handing over the addresses a few at a time (views valid
// during the call): for export, which works on several at once. At most `most` at a time
// (fewer where the book's stretch held in memory ends).
inline constexpr size_t WALK_BATCH = 16;
BookOpen walk_book_batches(const std::string& path, bool with_notes,
                           const std::function<void(std::span<const AddressView>)>& each, const char*& why,
                           size_t most = WALK_BATCH);
// An empty book as a new file starts.
void new_empty_book();
// Writes the book atomically (temporary file, fsync, rename, mode kept); false with why.
bool save_book_file(const std::string& path, const char*& why);
// nullptr when the book file can be written (or created), else why it could not.
const char* check_book_target(const std::string& path);
// Addresses already laid out in the file's form and taken out of memory, in slices in
// chain order, each slice listing its addresses from the last to the first.
struct SealedAddresses {
    std::vector<std::string> slices;
    long count = 0;
};
// Lays out every address now in the chain as the writer would and empties the chain.
void seal_addresses(SealedAddresses& sealed);
// Writes the book (the sealed addresses, then those still in the chain) atomically; false with why.
// Under lock_book only: it takes temporary files of the book's name for leftovers of killed saves.
bool save_sealed_book(const std::string& path, SealedAddresses& sealed, const char*& why);
// The bytes the book would be saved as.
std::string encoded_book();
// The file's bytes, for comparing; false with errno.
bool read_whole_file(const std::string& path, std::string& bytes, int& err);

// ---------------------------------------------------------------- the command

// Runs `quillmarker-book` with its arguments (argv[0] is the program) after start_headless_book;
// returns the exit status.
int run_book_tool(int argc, char** argv, FILE* out, FILE* err);
