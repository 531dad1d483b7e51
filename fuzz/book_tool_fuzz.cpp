// Build: make fuzz (CMake with -DQM_FUZZ=ON and clang; the target is fuzz_targets).
//
// The first byte picks what the rest is:
//   0: a vCard file; 1: a CSV file, both read through the splitter as the import reads
//      files (byte-order marks, UTF-16, every kind of line end). Whatever arrives, the readers must not crash or hang;
//      every address they make fits the book's widths, and the address the book now holds
//      goes out as a vCard and as a CSV row and comes back with every text, note line, list
//      and its highlight.
//   2: the body of a book file. Walking it address by address must give exactly the
//      addresses, lists and sort key that the program's reader builds.
//   3: any bytes to the splitter, whole and in pieces whose sizes the bytes pick: the same
//      fault, and without one the same lines, both ways; the mixed decoding gives UTF-8, and a report's escapes
//      leave no control character.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "model/book.h"
#include "book_tool/book_tool.h"
#include "model/book_file.h"
#include "model/lists.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

struct Lines {
    std::vector<std::string> text;
    std::vector<bool> cut;
    InputFault fault = InputFault::NONE;
    bool operator==(const Lines&) const = default;
};

// The lines of the bytes as the import splits them, given in pieces of the sizes in `steps`
// (whole when there are none).
Lines lines_of(std::string_view body, std::string_view steps = {}) {
    Lines lines;
    LineSplitter splitter;
    splitter.on_line = [&](std::string_view line, bool cut) {
        lines.text.emplace_back(line);
        lines.cut.push_back(cut);
    };
    size_t step = 0;
    for (size_t at = 0; at < body.size();) {
        const size_t n = steps.empty() ? body.size() : 1 + static_cast<unsigned char>(steps[step++ % steps.size()]) % 16;
        split_feed(splitter, body.substr(at, n));
        at += n;
    }
    split_finish(splitter);
    lines.fault = splitter.fault;
    return lines;
}

void check_splitter(std::string_view data) {
    // The first bytes say how the rest is cut into pieces.
    if (data.empty()) return;
    const size_t n = std::min<size_t>(static_cast<unsigned char>(data[0]) % 8, data.size() - 1);
    const std::string_view steps = data.substr(1, n), body = data.substr(std::min(data.size(), n + 1));
    const Lines whole = lines_of(body), pieces = lines_of(body, steps);
    // After a fault the import reads nothing of the file, so only the fault must agree.
    require(pieces.fault == whole.fault);
    if (whole.fault == InputFault::NONE) require(pieces == whole);
    for (const std::string& line : whole.text) require(line.size() <= MAX_INPUT_LINE);
    const std::string decoded = utf8_or_cp1252(body);
    require(is_utf8(decoded));
    if (is_utf8(body)) require(decoded == body);
    for (unsigned char c : visible_text(body)) require(c >= 0x20 && c != 0x7F);
}

std::vector<Contact> read_vcards(std::string_view text) {
    std::vector<Contact> contacts;
    VcardReader reader;
    reader.on_contact = [&](Contact&& c) { contacts.push_back(std::move(c)); };
    reader.on_problem = [](InputProblem&&) {};
    const Lines lines = lines_of(text);
    for (size_t i = 0; i < lines.text.size(); ++i) vcard_feed_line(reader, lines.text[i], lines.cut[i]);
    vcard_finish(reader);
    return contacts;
}

std::vector<Contact> read_csv(std::string_view text) {
    std::vector<Contact> contacts;
    CsvReader reader;
    reader.on_contact = [&](Contact&& c) { contacts.push_back(std::move(c)); };
    reader.on_problem = [](InputProblem&&) {};
    const Lines lines = lines_of(text);
    for (size_t i = 0; i < lines.text.size(); ++i) csv_feed_line(reader, lines.text[i], lines.cut[i]);
    csv_finish(reader);
    return contacts;
}

// A vCard carries the reserved text as the address's UID, which the reader keeps apart from
// the fields until the address is fitted into the book; a CSV row carries it as a column.
enum class IdCarrier { UID, COLUMN };

bool same_address(const Contact& a, const Contact& b, IdCarrier id) {
    std::array<std::string, ADDRESS_FIELDS> fa = a.fields, fb = b.fields;
    if (id == IdCarrier::UID) {
        if (a.uid != b.uid) return false;
        fa[FIELD_SPARE_A].clear();
        fb[FIELD_SPARE_A].clear();
    }
    return fa == fb && a.notes == b.notes && a.lists == b.lists && a.highlight == b.highlight;
}

void check_round_trips(const Contact& kept) {
    std::string card;
    write_vcard(kept, card);
    const std::vector<Contact> back = read_vcards(card);
    require(back.size() == 1 && same_address(back[0], kept, IdCarrier::UID));

    // A CSV cell cannot tell one blank note line from none, nor a ';' inside a list name.
    bool csv_can = !(kept.notes.size() == 1 && kept.notes[0].empty());
    for (const std::string& list : kept.lists) csv_can = csv_can && list.find(';') == std::string::npos;
    std::string csv;
    write_csv_header(csv);
    write_csv_row(kept, csv);
    const std::vector<Contact> rows = read_csv(csv);
    const bool empty = kept.fields == Contact{}.fields && kept.notes.empty() && kept.lists.empty() && !kept.highlight;
    if (csv_can && !empty) require(rows.size() == 1 && same_address(rows[0], kept, IdCarrier::COLUMN));
}

void fit_and_check(std::vector<Contact> contacts) {
    for (const Contact& c : contacts) {
        std::vector<std::string> changes;
        const Fitted fitted = add_contact_to_book(c, changes);
        if (fitted == Fitted::TOO_MANY_NOTE_LINES) continue;
        require(fitted == Fitted::ADDED);
        const AddressRecord& record = book.addresses.back();
        for (int field = 0; field < ADDRESS_FIELDS; ++field)
            require(field_text(record, field).size() <= static_cast<size_t>(field_limit(field)));
        for (std::string_view line : NoteLines(record)) require(line.size() <= static_cast<size_t>(NOTE_TEXT));
        check_round_trips(contact_of_record(record));
    }
}

struct Snapshot {
    std::vector<std::string> texts;
    std::vector<uint16_t> bits;
    std::vector<int> highlights;
    std::string lists;
    int sort_key = 0;
    bool operator==(const Snapshot&) const = default;
};

void add_record(Snapshot& s, const AddressRecord& r) {
    std::string t;
    for (int field = 0; field < ADDRESS_FIELDS; ++field) t += std::string(field_text(r, field)) + '\x01';
    for (std::string_view line : NoteLines(r)) (t += line) += '\x02';
    s.texts.push_back(t);
    s.bits.push_back(r.list_bits);
    s.highlights.push_back(r.highlight);
}

void finish_snapshot(Snapshot& s) {
    for (int k = 1; k <= LIST_SLOTS; ++k) s.lists += std::to_string(lists.slots[k].mask) + lists.slots[k].name + '\x03';
    s.sort_key = sorting.sort_key;
}

void check_walk(std::string_view body) {
    static const std::string path = "/tmp/book_tool_fuzz-" + std::to_string(getpid()) + ".LST";
    FILE* f = std::fopen(path.c_str(), "wb");
    require(f != nullptr);
    const std::string header("\x09Quillmarker 1.0\x1A\x00", BOOK_HEADER_SIZE);
    std::fwrite(header.data(), 1, header.size(), f);
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);

    const char* why = "";
    Snapshot read, walked, streamed;
    require(load_book_file(path, why) == BookOpen::LOADED);
    for (const AddressRecord& r : book.addresses) add_record(read, r);
    finish_snapshot(read);
    require(walk_book_file(path, WalkOrder::BOOK, true, [&](const AddressRecord& r) { add_record(walked, r); }, why) ==
            BookOpen::LOADED);
    finish_snapshot(walked);
    require(walked == read);
    require(walk_book_file(path, WalkOrder::STORED, true, [&](const AddressRecord& r) { add_record(streamed, r); }, why) ==
            BookOpen::LOADED);
    finish_snapshot(streamed);
    std::reverse(streamed.texts.begin(), streamed.texts.end());
    std::reverse(streamed.bits.begin(), streamed.bits.end());
    std::reverse(streamed.highlights.begin(), streamed.highlights.end());
    require(streamed == read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bool started = (start_headless_book(), true);
    (void)started;
    new_empty_book();
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0: fit_and_check(read_vcards(body)); break;
        case 1: fit_and_check(read_csv(body)); break;
        case 2: check_walk(body); break;
        default: check_splitter(body); break;
    }
    return 0;
}
