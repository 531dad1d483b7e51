// The address-book file: an 18-byte header, the settings, the sixteen list
// slots, the month memos, then the addresses from the last to the first with
// their note lines. Little-endian throughout, texts as length byte (or word)
// and bytes with no terminator, no count of addresses and no end marker.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "files/book_file.h"

#include "book/book.h"
#include "calendar/calendar.h"
#include "files/lists.h"
#include "platform/fileio.h"
#include "print/display.h"
#include "ui/ui.h"

namespace {

constexpr std::string_view HEADER = BOOK_HEADER;
constexpr int COUNT_LIMIT = 0xFFFF;
constexpr int RESCUE_ATTEMPTS = 100;

// ---------------------------------------------------------------- writing

struct Writer {
    std::string out;
    BookProgress progress = nullptr;

    void busy() {
        if (progress) progress();
    }
    void byte(unsigned value) { out += static_cast<char>(value & 0xFF); }
    void word(unsigned value) {
        byte(value);
        byte(value >> 8);
    }
    // A text cut to the limit its length field can carry back, so the file always reads back.
    void short_text(std::string_view text, int limit) {
        const size_t n = std::min(text.size(), static_cast<size_t>(limit));
        byte(static_cast<unsigned>(n));
        out.append(text.substr(0, n));
    }
};

// The file's exact size, so that the bytes of a large book are laid out in one allocation.
size_t book_file_size() {
    size_t size = HEADER.size() + 6 + 2;
    for (int slot = 1; slot <= LIST_SLOTS; ++slot) size += 3 + std::min<size_t>(lists.slots[slot].name.size(), MAX_LIST_NAME);
    for (const MemoRecord& memo : memos.chain) size += 8 + std::min<size_t>(memo.text.size(), MEMO_TEXT_MAX);
    for (const AddressRecord& record : book.addresses) {
        size += ADDRESS_FIELDS + 8;
        for (int field = 0; field < ADDRESS_FIELDS; ++field)
            size += std::min<size_t>(field_text(record, field).size(), static_cast<size_t>(field_limit(field)));
        for (const NoteLine& line : record.notes) size += 3 + std::min<size_t>(line.text.size(), NOTE_TEXT);
    }
    return size;
}

std::string build_book_bytes(BookProgress progress) {
    Writer w;
    w.progress = progress;
    w.out.reserve(book_file_size());
    w.busy();
    w.out.append(HEADER);
    w.byte(static_cast<uint8_t>(static_cast<int8_t>(sorting.sort_key)));
    w.byte(static_cast<unsigned>(lists.active));
    w.word(0);
    w.word(print_state.display_switches);

    for (int slot = 1; slot <= LIST_SLOTS; ++slot) {
        w.busy();
        w.word(lists.slots[slot].mask);
        w.short_text(lists.slots[slot].name, MAX_LIST_NAME);
    }

    // The count is capped, so only the counted records may follow or the file would not read back.
    const int memo_count = static_cast<int>(std::min<size_t>(memos.chain.size(), COUNT_LIMIT));
    w.word(static_cast<unsigned>(memo_count));
    int memos_left = memo_count;
    for (const MemoRecord& memo : memos.chain) {
        if (memos_left-- == 0) break;
        w.busy();
        w.byte(memo.reserved);
        w.byte(memo.month);
        w.word(static_cast<uint16_t>(memo.year));
        w.word(0);
        const size_t n = std::min(memo.text.size(), static_cast<size_t>(MEMO_TEXT_MAX));
        w.word(static_cast<unsigned>(n));
        w.out.append(memo.text, 0, n);
    }

    for (auto a = book.addresses.rbegin(); a != book.addresses.rend(); ++a) {
        w.busy();
        const AddressRecord& record = *a;
        for (int field = 0; field < ADDRESS_FIELDS; ++field)
            w.short_text(field_text(record, field), field_limit(field));
        w.byte(0);
        w.word(record.list_bits);
        w.byte(record.highlight);
        w.word(0);
        const int note_count = static_cast<int>(std::min<size_t>(record.notes.size(), COUNT_LIMIT));
        w.word(static_cast<unsigned>(note_count));
        int notes_left = note_count;
        for (const NoteLine& line : record.notes) {
            if (notes_left-- == 0) break;
            w.busy();
            w.word(0);
            w.short_text(line.text, NOTE_TEXT);
        }
    }
    return std::move(w.out);
}

// ---------------------------------------------------------------- reading

struct Reader {
    ByteStream& stream;
    BookProgress progress = nullptr;
    bool stream_error = false;
    bool memory_error = false;
    BookShortage shortage = BookShortage::NONE;

    void busy() {
        if (progress) progress();
    }
    void short_of(BookShortage what) {
        memory_error = true;
        shortage = what;
    }
    bool at_end() const { return stream_at_end(stream); }
    bool flags_set() const { return stream_error || memory_error; }

    bool byte(uint8_t& value) { return stream_read(stream, &value, 1); }
    // Lengths are signed: a stored length counts only when above 0.
    int length_byte() {
        uint8_t value = 0;
        byte(value);
        return static_cast<int8_t>(value);
    }
    bool word(uint16_t& value) {
        uint8_t bytes[2];
        if (!stream_read(stream, bytes, 2)) return false;
        value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
        return true;
    }
    void skip(size_t n) { stream_skip(stream, n); }

    // Reads a text of the stored length cut to its limit, passing over the surplus so
    // that the next item is read from its own place. A text cut off by the end of the
    // file is not kept.
    void text(int length, int limit, std::string& into) {
        if (length <= 0 || at_end()) return;
        const int kept = std::min(length, limit);
        std::string value(static_cast<size_t>(kept), '\0');
        if (!stream_read(stream, value.data(), value.size())) return;
        into = std::move(value);
        if (length > kept) skip(static_cast<size_t>(length - kept));
    }
    // The same for a text kept in the caller's buffer (room for `limit` bytes): the
    // bytes read, or an empty view where the text above would have been left alone.
    std::string_view text(int length, int limit, char* buffer) {
        if (length <= 0 || at_end()) return {};
        const int kept = std::min(length, limit);
        if (!stream_read(stream, buffer, static_cast<size_t>(kept))) return {};
        if (length > kept) skip(static_cast<size_t>(length - kept));
        return std::string_view(buffer, static_cast<size_t>(kept));
    }

    void settings() {
        uint8_t value = 0;
        if (!at_end() && byte(value)) sorting.sort_key = static_cast<int8_t>(value);
        if (!at_end()) skip(1);  // the list that was active when it was written
        if (!at_end()) skip(2);  // reserved
        if (!at_end()) skip(2);  // the display switches of the writer
        // A loaded book always starts on the Entire List with everything shown.
        lists.active = 0;
        set_all_display_switches(1);
    }

    void list_slots() {
        for (int slot = 1; slot <= LIST_SLOTS && !at_end(); ++slot) {
            busy();
            uint16_t mask = 0;
            if (word(mask)) lists.slots[slot].mask = mask;
            const int length = length_byte();
            text(length, MAX_LIST_NAME, lists.slots[slot].name);
        }
    }

    void memo_block() {
        if (at_end()) return;
        uint16_t count = 0;
        word(count);
        while (count > 0 && !at_end() && !flags_set()) {
            --count;
            busy();
            if (!create_memo(0)) {
                short_of(BookShortage::MEMO);
                break;
            }
            MemoRecord& memo = *memos.current;
            uint8_t head[4];
            if (stream_read(stream, head, sizeof head)) {
                memo.reserved = head[0];
                memo.month = head[1];
                memo.year = static_cast<int16_t>(head[2] | head[3] << 8);
            }
            if (!at_end()) skip(2);
            uint16_t length = 0;
            word(length);
            text(static_cast<int16_t>(length), MEMO_TEXT_MAX, memo.text);
            // Only a month with text has a memo, and a memo for a month the calendar cannot
            // reach could never be seen, changed or removed. Either record becomes the
            // calendar month's so that the ordinary removal takes it out again.
            const bool reachable = memo.month >= 1 && memo.month <= 12 && memo.year >= FIRST_YEAR && memo.year <= LAST_YEAR;
            if (memo.text.empty() || !reachable) {
                memo.month = static_cast<uint8_t>(calendar.month);
                memo.year = static_cast<int16_t>(calendar.year);
                delete_month_memo();
            }
            if (!stream_error) stream_error = stream.error;
        }
    }

    void note_lines(AddressRecord& record) {
        uint16_t count = 0;
        word(count);
        while (count > 0 && !at_end() && !memory_error) {
            --count;
            busy();
            if (!insert_note_line(0)) {
                short_of(BookShortage::NOTE);
                break;
            }
            NoteLine& line = *record.current_note;
            if (!at_end()) skip(2);
            int length = 0;
            if (!at_end()) length = length_byte();
            text(length, NOTE_TEXT, line.text);
        }
    }

    void addresses() {
        while (!at_end() && !flags_set()) {
            busy();
            uint8_t first = 0;
            if (!byte(first)) break;
            // Each new address goes before the one read last: the file lists them backwards.
            if (!insert_address()) {
                short_of(BookShortage::ADDRESS);
                break;
            }
            AddressRecord& record = *book.current;
            // The texts are gathered first so that the record gets them in one allocation;
            // the ones read before an early end of the file are kept as they would be singly.
            std::array<char, ADDRESS_FIELDS * LONG_TEXT> buffer;
            std::array<std::string_view, ADDRESS_FIELDS> texts{};
            size_t used = 0;
            for (int field = 0; field < ADDRESS_FIELDS && !memory_error && !at_end(); ++field) {
                const int length = field == 0 ? static_cast<int8_t>(first) : length_byte();
                texts[static_cast<size_t>(field)] = text(length, field_limit(field), buffer.data() + used);
                used += texts[static_cast<size_t>(field)].size();
            }
            set_all_fields(record, texts);
            if (!memory_error && !at_end()) {
                skip(1);  // an always-empty twelfth text
                uint16_t bits = 0;
                if (word(bits)) record.list_bits = bits;
                uint8_t highlight = 0;
                if (byte(highlight)) record.highlight = highlight;
                if (!at_end()) skip(2);
            }
            if (!memory_error && !at_end()) note_lines(record);
            if (!stream_error) stream_error = stream.error;
        }
    }
};

std::string absolute_path(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::string cwd(4096, '\0');
    if (!getcwd(cwd.data(), cwd.size())) return path;
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd == "/" ? "/" + path : cwd + "/" + path;
}

// Where a rescue may go, in order of preference: beside the book's own file, so
// that it is found where the book was looked for; then the current directory;
// then the home directory.
std::vector<std::string> rescue_stems(const std::string& book_path) {
    const std::string pid = std::to_string(getpid());
    std::vector<std::string> stems;
    if (!book_path.empty()) {
        const std::string file = absolute_path(book_path);
        const size_t slash = file.rfind('/');
        const size_t dot = file.rfind('.');
        const bool has_extension = dot != std::string::npos && dot > slash + 1;
        stems.push_back((has_extension ? file.substr(0, dot) : file) + ".rescue-" + pid);
    }
    stems.push_back(absolute_path("QUILLMARKER-RESCUE-" + pid));
    if (const char* home = std::getenv("HOME"); home && *home)
        stems.push_back(std::string(home) + "/QUILLMARKER-RESCUE-" + pid);
    return stems;
}

}  // namespace

bool is_book_header(const std::string& first_bytes) {
    if (first_bytes.size() < HEADER.size()) return false;
    // Compared as texts ending at their first NUL: byte 17 must be that NUL.
    const std::string_view text(first_bytes.data(), strnlen(first_bytes.data(), HEADER.size()));
    return compare_text(text, HEADER.substr(0, HEADER.size() - 1), 1) == 0;
}

std::string encode_book(BookProgress progress) { return build_book_bytes(progress); }

BookReadResult decode_book(ByteStream& stream, BookProgress progress) {
    Reader r{stream, progress};
    r.busy();
    r.settings();
    r.list_slots();
    r.memo_block();
    r.addresses();
    // A read error inside the settings or the lists is reported too.
    if (stream.error) r.stream_error = true;
    close_stream(stream);
    return BookReadResult{.stream_failed = r.stream_error, .shortage = r.shortage};
}

std::string write_rescue_file(const std::string& book_path) {
    const std::string bytes = build_book_bytes(nullptr);
    for (const std::string& stem : rescue_stems(book_path)) {
        for (int attempt = 0; attempt < RESCUE_ATTEMPTS; ++attempt) {
            const std::string path = stem + (attempt ? "-" + std::to_string(attempt) : "") + ".LST";
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0) continue;  // never replace an earlier rescue
            FileError err = FileError::NONE;
            if (save_file_atomically(path, bytes, err)) return path;
            break;
        }
    }
    return {};
}
