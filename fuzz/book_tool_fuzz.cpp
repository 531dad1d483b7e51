// Build: make fuzz (CMake with -DQM_FUZZ=ON and clang; the target is fuzz_targets).
//
// The first byte picks what the rest is:
//   0: a vCard file; 1: a CSV file. Whatever arrives, the readers must not crash or hang;
//      every address they make fits the book's widths, and the address the book now holds
//      goes out as a vCard and as a CSV row and comes back with every text, note line, list
//      and its highlight.
//   2: the body of a book file. Walking it address by address must give exactly the
//      addresses, lists and sort key that the program's reader builds.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "book_tool/book_tool.h"
#include "files/book_file.h"
#include "files/lists.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::string_view> lines_of(std::string_view body) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i <= body.size(); ++i)
        if (i == body.size() || body[i] == '\n') {
            lines.push_back(body.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

std::vector<Contact> read_vcards(std::string_view text) {
    std::vector<Contact> contacts;
    VcardReader reader;
    reader.on_contact = [&](Contact&& c) { contacts.push_back(std::move(c)); };
    reader.on_problem = [](InputProblem&&) {};
    for (std::string_view line : lines_of(text)) vcard_feed_line(reader, line);
    vcard_finish(reader);
    return contacts;
}

std::vector<Contact> read_csv(std::string_view text) {
    std::vector<Contact> contacts;
    CsvReader reader;
    reader.on_contact = [&](Contact&& c) { contacts.push_back(std::move(c)); };
    reader.on_problem = [](InputProblem&&) {};
    for (std::string_view line : lines_of(text)) csv_feed_line(reader, line);
    csv_finish(reader);
    return contacts;
}

bool same_address(const Contact& a, const Contact& b) {
    return a.fields == b.fields && a.notes == b.notes && a.lists == b.lists && a.highlight == b.highlight;
}

void check_round_trips(const Contact& kept) {
    std::string card;
    write_vcard(kept, card);
    const std::vector<Contact> back = read_vcards(card);
    require(back.size() == 1 && same_address(back[0], kept));

    // A CSV cell cannot tell one blank note line from none, nor a ';' inside a list name.
    bool csv_can = !(kept.notes.size() == 1 && kept.notes[0].empty());
    for (const std::string& list : kept.lists) csv_can = csv_can && list.find(';') == std::string::npos;
    std::string csv;
    write_csv_header(csv);
    write_csv_row(kept, csv);
    const std::vector<Contact> rows = read_csv(csv);
    const bool empty = kept.fields == Contact{}.fields && kept.notes.empty() && kept.lists.empty() && !kept.highlight;
    if (csv_can && !empty) require(rows.size() == 1 && same_address(rows[0], kept));
}

void fit_and_check(std::vector<Contact> contacts) {
    for (const Contact& c : contacts) {
        std::vector<std::string> changes;
        require(add_contact_to_book(c, changes));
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
    switch (data[0] % 3) {
        case 0: fit_and_check(read_vcards(body)); break;
        case 1: fit_and_check(read_csv(body)); break;
        default: check_walk(body); break;
    }
    return 0;
}
