// The address-book file: an 18-byte header, the settings, the sixteen list
// slots, the month memos, then the addresses from the last to the first with
// their note lines. Little-endian throughout, texts as length byte (or word)
// and bytes with no terminator, no count of addresses and no end marker.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "model/book_file.h"

#include "model/arena.h"
#include "model/book.h"
#include "model/calendar.h"
#include "model/lists.h"
#include "platform/fileio.h"
#include "platform/text.h"
#include "model/display.h"

namespace {

constexpr std::string_view HEADER{"\x09Quillmarker 1.0\x1A\x00", BOOK_HEADER_SIZE};
constexpr int COUNT_LIMIT = 0xFFFF;
constexpr int RESCUE_ATTEMPTS = 100;

// ---------------------------------------------------------------- writing

// The book goes out through a buffer of this size: a large book is never held
// a second time in memory, and a crash handler can write it with no allocation.
constexpr size_t WRITE_CHUNK = 16 * 1024;
// What a save lays out at a time when a thread of its own writes the buffers.
constexpr size_t SAVE_CHUNK = 256 * 1024;

struct Writer {
    std::array<char, WRITE_CHUNK> buffer;
    char* data = buffer.data();  // the buffer being filled, of `room` bytes
    size_t room = WRITE_CHUNK;
    size_t used = 0;
    FileOut file;                    // where a full buffer goes,
    std::string* into = nullptr;     // or the text it is added to,
    WriterThread* handoff = nullptr;  // or the thread that writes it (`data` is then `handed`'s)
    std::string handed;
    BookProgress progress = nullptr;  // called for every item
    bool as_seen = false;         // the text in edit replaces the stored one (a rescue)
    bool failed = false;

    void busy() {
        if (progress) progress();
    }

    void flush() {
        // After a failure the bytes are dropped: the buffer must still take the rest.
        if (failed) used = 0;
        if (used == 0) return;
        if (into)
            into->append(data, used);
        else if (handoff)
            hand_on();
        else
            failed = !file.write(data, used);
        used = 0;
    }
    void hand_on() {
        handoff->send(handed, used);
        if (handed.size() < SAVE_CHUNK) handed.resize(SAVE_CHUNK);
        data = handed.data();
        room = handed.size();
        failed = handoff->error() != 0;
    }
    void bytes(const char* from, size_t n) {
        while (n > 0) {
            if (used == room) flush();
            const size_t step = std::min(n, room - used);
            std::memcpy(data + used, from, step);
            used += step;
            from += step;
            n -= step;
        }
    }
    void byte(unsigned value) {
        if (used == room) flush();
        data[used++] = static_cast<char>(value & 0xFF);
    }
    void word(unsigned value) {
        byte(value);
        byte(value >> 8);
    }
    // A text cut to the limit its length field can carry back, so the file always reads back.
    // Length and text go into the buffer in one piece (a length byte counts at most 255).
    void short_text(std::string_view text, int limit) {
        const size_t n = std::min(text.size(), static_cast<size_t>(limit));
        if (room - used < 1 + n) flush();
        data[used] = static_cast<char>(n);
        if (n > 0) std::memcpy(data + used + 1, text.data(), n);  // an empty view may hold no pointer
        used += 1 + n;
    }
};

// The whole book in the file layout; the writer is flushed at the end. Touches
// nothing but the book and the writer, so that it can run in a crash handler.
void encode_into(Writer& w) {
    w.busy();
    w.bytes(HEADER.data(), HEADER.size());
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
    const TextInEdit& edit = text_in_edit;
    const bool overlay = w.as_seen && edit.buffer;
    for (const MemoRecord& memo : memos.chain) {
        if (memos_left-- == 0 || w.failed) break;
        w.busy();
        w.byte(memo.reserved);
        w.byte(memo.month);
        w.word(static_cast<uint16_t>(memo.year));
        w.word(0);
        const std::string_view text = overlay && edit.memo == &memo ? text_in_edit_now() : std::string_view(memo.text);
        const size_t n = std::min(text.size(), static_cast<size_t>(MEMO_TEXT_MAX));
        w.word(static_cast<unsigned>(n));
        w.bytes(text.data(), n);
    }

    std::array<int, ADDRESS_FIELDS> limits;
    for (size_t field = 0; field < limits.size(); ++field) limits[field] = field_limit(static_cast<int>(field));
    // The chain is written from its end, and once sorted its records lie anywhere in
    // memory: each record and its blocks are asked for a few addresses ahead (the
    // record twice as far, since its blocks are found through it), so that the memory
    // fetches them while the addresses before are laid out.
    constexpr int AHEAD = 8;
    auto record_ahead = book.addresses.rbegin(), blocks_ahead = record_ahead;
    for (int k = 0; k < 2 * AHEAD && record_ahead != book.addresses.rend(); ++k) {
        __builtin_prefetch(&*record_ahead);
        ++record_ahead;
        if (k >= AHEAD) ++blocks_ahead;
    }
    for (auto a = book.addresses.rbegin(); a != book.addresses.rend() && !w.failed; ++a) {
        if (record_ahead != book.addresses.rend()) {
            __builtin_prefetch(&*record_ahead);
            ++record_ahead;
        }
        if (blocks_ahead != book.addresses.rend()) {
            // Read once: fetched so as not to push the chain's links out of the cache.
            const char* block = blocks_ahead->block.get();
            __builtin_prefetch(block, 0, 0);
            __builtin_prefetch(block + 64, 0, 0);
            __builtin_prefetch(block + 128, 0, 0);
            __builtin_prefetch(block + 192, 0, 0);
            ++blocks_ahead;
        }
        w.busy();
        const AddressRecord& record = *a;
        const bool edited = overlay && edit.record == &record;
        std::array<uint16_t, ADDRESS_FIELDS> ends;
        const std::string_view texts = joined_texts(record, ends);
        for (size_t field = 0, from = 0; field < ends.size(); from = ends[field++]) {
            const int f = static_cast<int>(field);
            w.short_text(edited && edit.field == f ? text_in_edit_now() : texts.substr(from, ends[field] - from), limits[field]);
        }
        w.byte(0);
        w.word(record.list_bits);
        w.byte(record.highlight);
        w.word(0);
        // A record never holds more lines than the count can say.
        w.word(static_cast<unsigned>(std::min(note_count(record), COUNT_LIMIT)));
        const NoteLines lines(record);
        for (auto line = lines.begin(); line != lines.end(); ++line) {
            w.busy();
            w.word(0);
            w.short_text(edited && edit.note == line.index ? text_in_edit_now() : *line, NOTE_TEXT);
        }
    }
    w.flush();
}

// ---------------------------------------------------------------- reading

struct Reader {
    ByteStream& stream;
    BookProgress progress = nullptr;
    bool stream_error = false;
    bool memory_error = false;
    long long part_start = 0;  // where the part being read (settings, a list slot, a memo, an address) began
    BookShortage shortage = BookShortage::NONE;

    void busy() {
        if (progress) progress();
    }
    void short_of(BookShortage what) {
        memory_error = true;
        shortage = what;
    }
    bool at_end() const { return stream_at_end(stream); }
    long long position() const { return stream.base + static_cast<long long>(stream.pos); }
    void part() { part_start = position(); }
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
        part();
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
            part();
            uint16_t mask = 0;
            if (word(mask)) lists.slots[slot].mask = mask;
            const int length = length_byte();
            text(length, MAX_LIST_NAME, lists.slots[slot].name);
        }
    }

    void memo_block() {
        if (at_end()) return;
        part();
        uint16_t count = 0;
        word(count);
        while (count > 0 && !at_end() && !flags_set()) {
            --count;
            busy();
            part();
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

    // The lines of one record are gathered here and given to it in one block.
    std::string note_texts = {};
    std::vector<size_t> note_ends = {};
    std::vector<std::string_view> note_views = {};

    void note_lines(AddressRecord& record) {
        uint16_t count = 0;
        word(count);
        note_texts.clear();
        note_ends.clear();
        while (count > 0 && !at_end() && !memory_error) {
            --count;
            busy();
            // The same probe as a line made by hand.
            if (!make_note_line()) {
                short_of(BookShortage::NOTE);
                break;
            }
            if (!at_end()) skip(2);
            int length = 0;
            if (!at_end()) length = length_byte();
            char buffer[NOTE_TEXT];
            note_texts.append(text(length, NOTE_TEXT, buffer));
            note_ends.push_back(note_texts.size());
        }
        note_views.clear();
        size_t start = 0;
        for (size_t end : note_ends) {
            note_views.emplace_back(note_texts.data() + start, end - start);
            start = end;
        }
        set_all_notes(record, note_views);
        // As if each line had been added after the one before: the cursor on the last.
        record.current_note = note_count(record) - 1;
    }

    // An address is read straight from the stream's buffer when the whole of it, notes
    // and all, lies there (nearly always): the same records and probes as below, with no
    // copy of a text before it reaches its record. False, with nothing read, otherwise.
    static constexpr size_t WHOLE_ADDRESS_WINDOW = 16 * 1024;
    std::vector<std::string_view> whole_notes = {};

    bool whole_address() {
        const size_t have = stream_window(stream, WHOLE_ADDRESS_WINDOW);
        const char* start = stream.data.data() + stream.pos;
        const char* end = start + have;
        const char* at = start;
        std::array<std::string_view, ADDRESS_FIELDS> texts{};
        for (int field = 0; field < ADDRESS_FIELDS; ++field) {
            if (at == end) return false;
            const int length = static_cast<int8_t>(*at++);
            if (length <= 0) continue;
            if (end - at < length) return false;
            texts[static_cast<size_t>(field)] = std::string_view(at, static_cast<size_t>(std::min(length, field_limit(field))));
            at += length;
        }
        constexpr int TRAILER = 6, COUNT = 2, NOTE_HEAD = 3;
        if (end - at < TRAILER + COUNT) return false;
        const auto byte_at = [](const char* p) { return static_cast<unsigned>(static_cast<unsigned char>(*p)); };
        const uint16_t bits = static_cast<uint16_t>(byte_at(at + 1) | byte_at(at + 2) << 8);
        const uint8_t highlight = static_cast<uint8_t>(byte_at(at + 3));
        at += TRAILER;
        const unsigned count = byte_at(at) | byte_at(at + 1) << 8;
        at += COUNT;
        const char* notes = at;
        for (unsigned line = 0; line < count; ++line) {
            if (end - at < NOTE_HEAD) return false;
            const int length = static_cast<int8_t>(at[2]);
            at += NOTE_HEAD;
            if (length <= 0) continue;
            if (end - at < length) return false;
            at += length;
        }

        const char* read_to = start + 1;  // the first length byte, read before the record is made
        if (insert_address()) {
            AddressRecord& record = *book.current;
            record.list_bits = bits;
            record.highlight = highlight;
            read_to = notes;
            whole_notes.clear();
            for (unsigned line = 0; line < count; ++line) {
                busy();
                // The same probe as a line made by hand (the record has none yet: the texts
                // and lines are given to it together below).
                if (!make_note_line()) {
                    short_of(BookShortage::NOTE);
                    break;
                }
                const int length = static_cast<int8_t>(read_to[2]);
                read_to += NOTE_HEAD;
                whole_notes.emplace_back(read_to, static_cast<size_t>(std::clamp(length, 0, NOTE_TEXT)));
                read_to += std::max(length, 0);
            }
            set_texts_and_notes(record, texts, whole_notes);
            // As if each line had been added after the one before: the cursor on the last.
            record.current_note = static_cast<int>(whole_notes.size()) - 1;  // a 16-bit count: never past the most
        } else {
            short_of(BookShortage::ADDRESS);
        }
        stream_skip(stream, static_cast<size_t>(read_to - start));
        if (!stream_error) stream_error = stream.error;
        return true;
    }

    void addresses() {
        while (!at_end() && !flags_set()) {
            busy();
            part();
            if (whole_address()) continue;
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

// Where a rescue may go, in order of preference: beside the book's own file, so
// that it is found where the book was looked for; then the current directory, the home
// directory, $TMPDIR and /tmp. The places are put together in fixed buffers from parts
// taken at start-up, because a crash handler may need them.
struct RescuePlaces {
    char directory[PATH_MAX] = "";  // the current directory, absolute
    char home[PATH_MAX] = "";
    char temporary[PATH_MAX] = "";  // $TMPDIR
    char pid[24] = "";
};
RescuePlaces rescue_places;

enum RescuePlace : int { BESIDE_BOOK, IN_DIRECTORY, IN_HOME, IN_TMPDIR, IN_TMP, RESCUE_PLACES };

// Appends text to the buffer of `size` bytes holding `used`; false when it does not fit.
bool append(char* out, size_t size, size_t& used, const char* text, size_t n) {
    if (used + n + 1 > size) return false;
    std::memcpy(out + used, text, n);
    used += n;
    out[used] = '\0';
    return true;
}
bool append(char* out, size_t size, size_t& used, const char* text) { return append(out, size, used, text, std::strlen(text)); }

// The decimal digits of a non-negative number, NUL-terminated.
void format_decimal(long value, char* out) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 23);
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
}

// The directory of a place, absolute, into out ("" for the root); false when the place does not
// apply. Async-signal-safe: reads the current file's name, writes only into `out`.
bool place_directory(const std::string& book_path, int place, char* out, size_t size) {
    size_t used = 0;
    out[0] = '\0';
    const RescuePlaces& r = rescue_places;
    switch (place) {
        case BESIDE_BOOK: {
            if (book_path.empty()) return false;
            const char* name = book_path.c_str();
            const char* slash = std::strrchr(name, '/');
            if (name[0] != '/' && !append(out, size, used, r.directory)) return false;
            if (!slash) return true;
            if (name[0] != '/' && !append(out, size, used, "/")) return false;
            return append(out, size, used, name, static_cast<size_t>(slash - name));
        }
        case IN_DIRECTORY: return r.directory[0] != '\0' && append(out, size, used, r.directory);
        case IN_HOME: return r.home[0] != '\0' && append(out, size, used, r.home);
        case IN_TMPDIR: return r.temporary[0] != '\0' && append(out, size, used, r.temporary);
        case IN_TMP: return append(out, size, used, "/tmp");
        default: return false;
    }
}

// Whether an earlier place was the same directory (the book in the current directory ...).
bool tried_before(const std::string& book_path, int place, const char* directory) {
    char earlier[RESCUE_PATH_BYTES];
    for (int p = 0; p < place; ++p)
        if (place_directory(book_path, p, earlier, sizeof earlier) && std::strcmp(earlier, directory) == 0) return true;
    return false;
}

// A rescue file shows whatever the book showed: the book's own mode, or owner-only for a book
// that has no file (yet, or any more).
mode_t rescue_mode(const std::string& book_path) {
    struct stat st {};
    if (!book_path.empty() && stat(book_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
    return 0600;
}

// Writes the book into a hidden file in the directory, then gives it the first free name
// RESCUE<n>.LST there without ever replacing a file of that name (another program's rescue
// written at the same moment). The path goes to out. Async-signal-safe and allocation-free
// when the writer is.
bool rescue_into(const char* directory, mode_t mode, Writer& w, char* out, size_t size) {
    static char part[RESCUE_PATH_BYTES];
    size_t used = 0;
    if (!append(part, sizeof part, used, directory) || !append(part, sizeof part, used, "/.RESCUE-") ||
        !append(part, sizeof part, used, rescue_places.pid) || !append(part, sizeof part, used, ".part"))
        return false;
    unlink(part);  // our own, left by an earlier try of this process
    const int fd = open(part, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    w.used = 0;
    w.data = w.buffer.data();
    w.room = w.buffer.size();
    w.file = FileOut{fd};
    w.into = nullptr;
    w.handoff = nullptr;
    w.failed = false;
    encode_into(w);
    // The mode is set whole, past the umask: a book that others may read gives a rescue they may read.
    bool ok = !w.failed && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    for (int n = 1; ok && n <= RESCUE_ATTEMPTS; ++n) {
        char number[24];
        format_decimal(n, number);
        used = 0;
        if (!append(out, size, used, directory) || !append(out, size, used, "/") ||
            !append(out, size, used, RESCUE_STEM) ||
            !append(out, size, used, number) || !append(out, size, used, ".LST"))
            break;
        if (link(part, out) == 0) {
            unlink(part);
            return true;
        }
        if (errno == EEXIST) continue;
        // A file system without hard links: the name is taken only when nothing has it.
        struct stat st {};
        if (lstat(out, &st) == 0) continue;
        if (rename(part, out) == 0) return true;
        break;
    }
    unlink(part);
    out[0] = '\0';
    return false;
}

bool write_rescue(const std::string& book_path, Writer& w, char* written_to, size_t size) {
    static char directory[RESCUE_PATH_BYTES];
    const mode_t mode = rescue_mode(book_path);
    for (int place = 0; place < RESCUE_PLACES; ++place) {
        if (!place_directory(book_path, place, directory, sizeof directory)) continue;
        if (tried_before(book_path, place, directory)) continue;
        if (rescue_into(directory, mode, w, written_to, size)) return true;
    }
    written_to[0] = '\0';
    return false;
}

// The writer a crash handler uses: it must not be made while the program is failing.
Writer crash_writer;

}  // namespace

bool is_book_header(const std::string& first_bytes) {
    if (first_bytes.size() < HEADER.size()) return false;
    // Compared as texts ending at their first NUL: byte 17 must be that NUL.
    const std::string_view text(first_bytes.data(), strnlen(first_bytes.data(), HEADER.size()));
    return compare_text(text, HEADER.substr(0, HEADER.size() - 1), 1) == 0;
}

std::string encode_book(BookProgress progress) {
    std::string bytes;
    Writer w;
    w.into = &bytes;
    w.progress = progress;
    encode_into(w);
    return bytes;
}

bool save_book_file(const std::string& path, BookProgress progress) {
    Writer w;
    w.progress = progress;
    FileError err = FileError::NONE;
    return save_file_atomically(
        path,
        [&](int fd) {
            w.file.fd = fd;
            // The book is laid out here while a thread of its own copies the buffer before into
            // the file; without one the same bytes are written here, a small buffer at a time.
            WriterThread writer;
            if (!writer.start(w.file, SAVE_CHUNK)) {
                encode_into(w);
                return !w.failed;
            }
            w.handoff = &writer;
            w.handed.resize(SAVE_CHUNK);
            w.data = w.handed.data();
            w.room = w.handed.size();
            encode_into(w);
            const int error = writer.finish();
            w.handoff = nullptr;
            if (error != 0) errno = error;
            return error == 0 && !w.failed;
        },
        err);
}

BookReadResult decode_book(ByteStream& stream, BookProgress progress) {
    Reader r{stream, progress};
    r.busy();
    r.settings();
    r.list_slots();
    r.memo_block();
    // The texts of a book read from a file take about as much room as the rest of the file.
    if (struct stat st {}; stream.fd >= 0 && fstat(stream.fd, &st) == 0 && S_ISREG(st.st_mode))
        arena_expect(static_cast<size_t>(std::max<long long>(0, st.st_size - stream.base - static_cast<long long>(stream.pos))));
    r.addresses();
    arena_expected();
    // A read error inside the settings or the lists is reported too.
    if (stream.error) r.stream_error = true;
    // The end of the file between two parts just ends the book; inside one, it leaves
    // bytes that are no whole part: something appended (a print job, say) or a file cut short.
    const bool cut_off = stream.eof && r.position() > r.part_start && !r.stream_error && r.shortage == BookShortage::NONE;
    close_stream(stream);
    return BookReadResult{.stream_failed = r.stream_error, .shortage = r.shortage, .cut_off = cut_off};
}

void prepare_rescue_places() {
    rescue_places = RescuePlaces{};
    if (!getcwd(rescue_places.directory, sizeof rescue_places.directory)) rescue_places.directory[0] = '\0';
    // The root directory is "/" on its own; the names are joined with a '/'.
    if (std::strcmp(rescue_places.directory, "/") == 0) rescue_places.directory[0] = '\0';
    const auto take = [](const char* variable, char* into, size_t size) {
        const char* value = std::getenv(variable);
        if (value && *value == '/' && std::strlen(value) < size) std::strcpy(into, value);
        // "/tmp/" and "/tmp" are the same place.
        for (size_t n = std::strlen(into); n > 1 && into[n - 1] == '/'; --n) into[n - 1] = '\0';
    };
    take("HOME", rescue_places.home, sizeof rescue_places.home);
    take("TMPDIR", rescue_places.temporary, sizeof rescue_places.temporary);
    format_decimal(getpid(), rescue_places.pid);
}

std::string write_rescue_file(const std::string& book_path) {
    prepare_rescue_places();
    std::string path(RESCUE_PATH_BYTES, '\0');
    Writer w;
    w.as_seen = true;
    if (!write_rescue(book_path, w, path.data(), path.size())) return {};
    path.resize(std::strlen(path.c_str()));
    return path;
}

bool write_rescue_file_after_crash(const std::string& book_path, char* written_to, size_t size) {
    Writer& w = crash_writer;
    w.progress = nullptr;
    w.as_seen = true;
    return write_rescue(book_path, w, written_to, size);
}

void rescue_places_tried(const std::string& book_path, char* out, size_t size) {
    static char directory[RESCUE_PATH_BYTES];
    size_t used = 0;
    out[0] = '\0';
    for (int place = 0; place < RESCUE_PLACES; ++place) {
        if (!place_directory(book_path, place, directory, sizeof directory)) continue;
        if (tried_before(book_path, place, directory)) continue;
        if (used > 0 && !append(out, size, used, ", ")) return;
        if (!append(out, size, used, directory[0] ? directory : "/")) return;
    }
}

bool is_rescue_file_name(std::string_view name) {
    constexpr std::string_view stem = RESCUE_STEM, extension = ".LST";
    if (name.size() <= stem.size() + extension.size() || !name.starts_with(stem) || !name.ends_with(extension)) return false;
    const std::string_view number = name.substr(stem.size(), name.size() - stem.size() - extension.size());
    return number[0] != '0' && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}
