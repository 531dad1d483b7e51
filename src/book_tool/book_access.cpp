// The only place the command meets the program's book-file codec and the file layer.
// The codec reports instead of drawing, and file errors arrive as FileError; each has
// its text here, which the command's messages use. Only where the command calls the
// C library itself does the reason come from errno.
//
// Export and query look at one address at a time, and a mail client runs the query
// at every completion: building the whole chain for them costs a large book most of
// its time and memory. They walk the file's bytes instead, with the reader's own rules
// (signed lengths, texts cut to their limits with the surplus passed over, the end of
// the file ending the book quietly); a test and the fuzz target hold the walk to
// the reader. Import builds its addresses in slices and lets the writer lay out each
// slice, so that the whole new book is never in memory twice.
#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "model/book.h"
#include "model/calendar.h"

#include "book_tool/book_tool.h"
#include "model/book_file.h"
#include "model/lists.h"
#include "platform/fileio.h"
#include "platform/platform.h"
#include "model/display.h"

namespace {

struct FileErrorText {
    FileError error;
    const char* text;
};
// In the order of FileError, in the words the C library uses for the same failures.
constexpr FileErrorText FILE_ERROR_TEXTS[] = {
    {FileError::NONE, ""},
    {FileError::NOT_FOUND, "No such file or directory"},
    {FileError::NOT_A_DIRECTORY, "Not a directory"},
    {FileError::NAME_TOO_LONG, "File name too long"},
    {FileError::LINK_LOOP, "Too many levels of symbolic links"},
    {FileError::ACCESS_DENIED, "Permission denied"},
    {FileError::READ_ONLY, "Read-only file system"},
    {FileError::IS_DIRECTORY, "Is a directory"},
    {FileError::NOT_A_FILE, "Not a regular file"},
    {FileError::NO_SPACE, "No space left on device"},
    {FileError::LOCKED, "Locked by another program"},
    {FileError::OTHER, "Input/output error"},
};
constexpr bool in_enum_order() {
    for (size_t i = 0; i < std::size(FILE_ERROR_TEXTS); ++i)
        if (static_cast<size_t>(FILE_ERROR_TEXTS[i].error) != i) return false;
    return std::size(FILE_ERROR_TEXTS) == static_cast<size_t>(FileError::OTHER) + 1;
}
static_assert(in_enum_order(), "one text per FileError, in its order");

const char* text_of(FileError error) { return FILE_ERROR_TEXTS[static_cast<size_t>(error)].text; }

}  // namespace

void start_headless_book() {
    use_headless_backend();
    new_empty_book();
}

void new_empty_book() {
    free_all_addresses();
    free_all_memos();
    reset_lists();
    set_all_display_switches(1);
    reset_page(1);
    reset_sorting();
    book.book_modified = false;
}

namespace {

BookOpen open_book_stream(const std::string& path, ByteStream& stream, const char*& why) {
    why = "";
    // Every book starts from the state a loaded book starts from.
    new_empty_book();
    FileError error = FileError::NONE;
    if (!open_read_stream(path, stream, error)) {
        why = text_of(error);
        return error == FileError::NOT_FOUND ? BookOpen::MISSING : BookOpen::UNREADABLE;
    }
    std::string header(BOOK_HEADER_SIZE, '\0');
    if (!stream_read(stream, header.data(), header.size()) || !is_book_header(header)) {
        if (stream.error) {
            why = text_of(FileError::OTHER);
            return BookOpen::UNREADABLE;
        }
        return BookOpen::NOT_A_BOOK;
    }
    return BookOpen::LOADED;
}

// The longest text of each field.
const std::array<int, ADDRESS_FIELDS>& field_limits() {
    static const std::array<int, ADDRESS_FIELDS> LIMITS = [] {
        std::array<int, ADDRESS_FIELDS> limits{};
        for (int field = 0; field < ADDRESS_FIELDS; ++field) limits[static_cast<size_t>(field)] = field_limit(field);
        return limits;
    }();
    return LIMITS;
}

// The file walked item by item as the reader walks it.
struct Walk {
    explicit Walk(ByteStream& stream) : s(stream) {}
    ByteStream& s;
    // The stream holds the whole file (and is never refilled): the texts and note lines are
    // handed over as views into it, valid until the walk ends.
    bool whole_file = false;
    // The address's note lines while it is read: their bytes one after the other, where each ends.
    std::string note_bytes;
    std::vector<size_t> note_ends;
    std::vector<std::string_view> notes;

    bool at_end() const { return stream_at_end(s); }
    // The bytes already in the buffer are taken here, without a call per byte; only the
    // buffer's end goes to the stream, which refills it and sets its indicators.
    bool read(void* out, size_t n) {
        if (!s.eof && s.data.size() - s.pos >= n) {
            std::memcpy(out, s.data.data() + s.pos, n);
            s.pos += n;
            return true;
        }
        return stream_read(s, out, n);
    }
    bool skip(size_t n) {
        if (!s.eof && s.data.size() - s.pos >= n) {
            s.pos += n;
            return true;
        }
        return stream_skip(s, n);
    }
    bool byte(uint8_t& value) { return read(&value, 1); }
    int length_byte() {
        uint8_t value = 0;
        byte(value);
        return static_cast<int8_t>(value);
    }
    bool word(uint16_t& value) {
        uint8_t bytes[2];
        if (!read(bytes, 2)) return false;
        value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
        return true;
    }
    // A text of the stored length cut to the limit, into buffer (room for limit bytes); with
    // the whole file in the stream, a view into it instead.
    std::string_view text(int length, int limit, char* buffer) {
        if (length <= 0 || at_end()) return {};
        const int kept = std::min(length, limit);
        if (whole_file) {
            // What the file does not hold whole is read as nothing, as a failed read gives.
            const std::string_view view(s.data.data() + s.pos, static_cast<size_t>(kept));
            if (!skip(view.size())) return {};
            if (length > kept) skip(static_cast<size_t>(length - kept));
            return view;
        }
        if (!read(buffer, static_cast<size_t>(kept))) return {};
        if (length > kept) skip(static_cast<size_t>(length - kept));
        return std::string_view(buffer, static_cast<size_t>(kept));
    }

    void settings() {
        uint8_t value = 0;
        if (!at_end() && byte(value)) sorting.sort_key = static_cast<int8_t>(value);
        for (size_t n : {1, 2, 2})
            if (!at_end()) skip(n);
    }
    void list_slots() {
        char buffer[MAX_LIST_NAME];
        for (int slot = 1; slot <= LIST_SLOTS && !at_end(); ++slot) {
            uint16_t mask = 0;
            if (word(mask)) lists.slots[slot].mask = mask;
            const int length = length_byte();
            const std::string_view name = text(length, MAX_LIST_NAME, buffer);
            if (!name.empty()) lists.slots[slot].name = name;
        }
    }
    void memo_block() {
        if (at_end()) return;
        uint16_t count = 0;
        word(count);
        char buffer[MEMO_TEXT_MAX];
        while (count > 0 && !at_end()) {
            --count;
            uint8_t head[4];
            read(head, sizeof head);
            if (!at_end()) skip(2);
            uint16_t length = 0;
            word(length);
            text(static_cast<int16_t>(length), MEMO_TEXT_MAX, buffer);
        }
    }
    // The next address into `address`, its texts in `text_bytes` and its note lines in
    // `note_bytes` (notes only when wanted; `keep` false: only its end is wanted); false at
    // the end of the book. With the whole file, the texts are views into it and the note
    // lines are added to `notes`, which the caller empties.
    std::array<char, ADDRESS_FIELDS * LONG_TEXT> text_bytes;
    AddressView address;
    bool next(bool with_notes, bool keep = true) {
        if (at_end()) return false;
        uint8_t first = 0;
        if (!byte(first)) return false;
        const std::array<int, ADDRESS_FIELDS>& limits = field_limits();
        std::array<std::string_view, ADDRESS_FIELDS>& texts = address.texts;
        texts = {};
        size_t used = 0;
        for (int field = 0; field < ADDRESS_FIELDS && !at_end(); ++field) {
            const int length = field == 0 ? static_cast<int8_t>(first) : length_byte();
            if (!keep) {
                if (length > 0 && !at_end()) skip(static_cast<size_t>(length));
                continue;
            }
            texts[static_cast<size_t>(field)] = text(length, limits[static_cast<size_t>(field)], text_bytes.data() + used);
            used += texts[static_cast<size_t>(field)].size();
        }
        address.list_bits = 0;
        address.highlight = 0;
        note_bytes.clear();
        note_ends.clear();
        if (!at_end()) {
            skip(1);
            uint16_t bits = 0;
            if (word(bits)) address.list_bits = bits;
            uint8_t highlight = 0;
            if (byte(highlight)) address.highlight = highlight;
            if (!at_end()) skip(2);
        }
        if (!at_end()) {
            uint16_t count = 0;
            word(count);
            note_lines(count, with_notes);
        }
        if (!keep || whole_file) return true;
        notes.clear();
        for (size_t i = 0, start = 0; i < note_ends.size(); start = note_ends[i++])
            notes.push_back(std::string_view(note_bytes).substr(start, note_ends[i] - start));
        address.notes = notes;
        return true;
    }
    // The address's last `count` note lines (passed over unless wanted).
    void note_lines(uint16_t count, bool with_notes) {
        char note[NOTE_TEXT];
        while (count > 0 && !at_end()) {
            --count;
            if (!at_end()) skip(2);
            int length = 0;
            if (!at_end()) length = length_byte();
            if (!with_notes) {
                if (length > 0 && !at_end()) skip(static_cast<size_t>(length));
                continue;
            }
            const std::string_view line = text(length, NOTE_TEXT, note);
            if (whole_file) {
                notes.push_back(line);
            } else {
                note_bytes.append(line);
                note_ends.push_back(note_bytes.size());
            }
        }
    }
    // The next address as next() reads it; false at the end of the book. While the buffer
    // surely holds the address's fixed part and the next note line at their longest, the
    // lengths are taken straight from the bytes (texts only as views: with the whole file).
    bool next_in_place(bool with_notes, bool keep = true) {
        constexpr size_t FIXED_MOST = ADDRESS_FIELDS * 128 + 8;  // texts with their lengths, the bytes after, the count
        constexpr size_t NOTE_MOST = 3 + 127;
        if ((keep && !whole_file) || s.eof || s.data.size() - s.pos < FIXED_MOST) return next(with_notes, keep);
        const auto* const bytes = reinterpret_cast<const unsigned char*>(s.data.data());
        const size_t size = s.data.size();
        size_t at = s.pos;
        const std::array<int, ADDRESS_FIELDS>& limits = field_limits();
        const auto view = [&](size_t from, int length, int limit) {
            return length > 0 ? std::string_view(s.data.data() + from, static_cast<size_t>(std::min(length, limit)))
                              : std::string_view();
        };
        for (size_t field = 0; field < ADDRESS_FIELDS; ++field) {
            const int length = static_cast<int8_t>(bytes[at++]);
            if (keep) address.texts[field] = view(at, length, limits[field]);
            if (length > 0) at += static_cast<size_t>(length);
        }
        if (keep) {
            address.list_bits = static_cast<uint16_t>(bytes[at + 1] | bytes[at + 2] << 8);
            address.highlight = bytes[at + 3];
        }
        at += 6;  // a byte, the list bits, the highlight, two bytes
        auto count = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        for (; count > 0 && size - at >= NOTE_MOST; --count) {
            const int length = static_cast<int8_t>(bytes[at + 2]);
            if (with_notes) notes.push_back(view(at + 3, length, NOTE_TEXT));
            at += 3 + (length > 0 ? static_cast<size_t>(length) : 0);
        }
        s.pos = at;
        note_lines(count, with_notes);
        return true;
    }
};

}  // namespace

BookOpen walk_book_views(const std::string& path, WalkOrder order, bool with_notes,
                         const std::function<void(const AddressView&)>& each, const char*& why) {
    if (order == WalkOrder::BOOK) {
        return walk_book_batches(
            path, with_notes,
            [&](std::span<const AddressView> batch) {
                for (const AddressView& address : batch) each(address);
            },
            why);
    }
    ByteStream stream;
    if (const BookOpen opened = open_book_stream(path, stream, why); opened != BookOpen::LOADED) return opened;
    Walk walk(stream);
    walk.settings();
    walk.list_slots();
    walk.memo_block();
    while (!stream.error && walk.next(with_notes)) each(walk.address);
    return stream.error ? BookOpen::DAMAGED : BookOpen::LOADED;
}

namespace {

// How much of the file the second walk of a large book holds at a time.
constexpr size_t WALK_WINDOW = size_t(1) << 20;

// Opens the book for walk_book_batches as reading it whole would (the same errors): a plain
// file is read as it is walked, through `stream`; anything else (a pipe, a device) is read
// whole into it. NOT_A_BOOK or an error, else LOADED with the stream after the header.
BookOpen open_for_batches(const std::string& path, ByteStream& stream, const char*& why) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        const int err = errno;
        why = std::strerror(err);
        return err == ENOENT ? BookOpen::MISSING : BookOpen::UNREADABLE;
    }
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) stream.fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
    std::fclose(f);
    if (stream.fd < 0) {
        if (int err = 0; !read_whole_file(path, stream.data, err)) {
            why = std::strerror(err);
            return err == ENOENT ? BookOpen::MISSING : BookOpen::UNREADABLE;
        }
    }
    std::string header(BOOK_HEADER_SIZE, '\0');
    const bool read = stream_read(stream, header.data(), header.size());
    if (stream.error) {
        why = std::strerror(EIO);
        return BookOpen::UNREADABLE;
    }
    return read && is_book_header(header) ? BookOpen::LOADED : BookOpen::NOT_A_BOOK;
}

}  // namespace

BookOpen walk_book_batches(const std::string& path, bool with_notes,
                           const std::function<void(std::span<const AddressView>)>& each, const char*& why,
                           size_t most) {
    why = "";
    most = std::max<size_t>(most, 1);
    new_empty_book();
    ByteStream stream;
    if (const BookOpen opened = open_for_batches(path, stream, why); opened != BookOpen::LOADED) return opened;
    const bool whole = stream.fd < 0;
    // The file lists the addresses from the last to the first: a first walk finds where
    // each starts, and the second hands them over from the first, reading the stretches of
    // the file they lie in from the last stretch to the first (or all of it, read whole).
    Walk walk(stream);
    walk.settings();
    walk.list_slots();
    walk.memo_block();
    std::vector<size_t> starts;
    const auto offset = [&] { return static_cast<size_t>(stream.base) + stream.pos; };
    for (size_t at = offset(); walk.next_in_place(false, false); at = offset()) starts.push_back(at);
    if (stream.error) {
        why = std::strerror(EIO);
        return BookOpen::UNREADABLE;
    }
    const size_t book_end = static_cast<size_t>(stream.base) + stream.data.size();
    ByteStream window;
    ByteStream& source = whole ? stream : window;
    Walk place(source);
    place.whole_file = true;
    std::vector<AddressView> batch(most);
    std::vector<size_t> note_starts(most + 1);
    // `next`: the file's index of the next address in the book's order.
    for (size_t next = starts.size(); next > 0;) {
        size_t low = 0, source_start = 0;
        if (!whole) {
            const size_t stretch_end = next < starts.size() ? starts[next] : book_end;
            low = next - 1;
            while (low > 0 && stretch_end - starts[low - 1] <= WALK_WINDOW) --low;
            source_start = starts[low];
            window.data.resize(stretch_end - source_start);
            size_t got = 0;
            while (got < window.data.size()) {
                const ssize_t n = pread(stream.fd, window.data.data() + got, window.data.size() - got,
                                        static_cast<off_t>(source_start + got));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    // A read that fails half way must not pass for a book that ends there.
                    why = std::strerror(errno);
                    return BookOpen::UNREADABLE;
                }
                if (n == 0) break;
                got += static_cast<size_t>(n);
            }
            window.data.resize(got);  // a file cut short meanwhile ends where it now ends
        }
        while (next > low) {
            const size_t n = std::min(most, next - low);
            place.notes.clear();
            for (size_t k = 0; k < n; ++k) {
                source.pos = std::min(starts[next - 1 - k] - source_start, source.data.size());
                source.eof = false;
                note_starts[k] = place.notes.size();
                place.next_in_place(with_notes);
                batch[k] = place.address;
            }
            note_starts[n] = place.notes.size();
            // The note lines of the whole batch are in one vector, which no longer grows.
            for (size_t k = 0; k < n; ++k)
                batch[k].notes =
                    std::span<const std::string_view>(place.notes).subspan(note_starts[k], note_starts[k + 1] - note_starts[k]);
            each(std::span<const AddressView>(batch.data(), n));
            next -= n;
        }
    }
    return BookOpen::LOADED;
}

BookOpen walk_book_file(const std::string& path, WalkOrder order, bool with_notes,
                        const std::function<void(const AddressRecord&)>& each, const char*& why) {
    AddressRecord record;
    return walk_book_views(
        path, order, with_notes,
        [&](const AddressView& address) {
            set_all_fields(record, address.texts);
            record.list_bits = address.list_bits;
            record.highlight = address.highlight;
            set_all_notes(record, address.notes);
            each(record);
        },
        why);
}

BookOpen load_book_file(const std::string& path, const char*& why) {
    ByteStream stream;
    const BookOpen opened = open_book_stream(path, stream, why);
    if (opened != BookOpen::LOADED) return opened;
    const bool stopped = decode_book(stream).failed();
    book.book_modified = false;
    return stopped ? BookOpen::DAMAGED : BookOpen::LOADED;
}

bool lock_book(const std::string& path, FileLock& lock, const char*& why) {
    const FileError error = lock_file(path, lock);
    why = text_of(error);
    return error != FileError::LOCKED;
}

const char* check_book_target(const std::string& path) {
    const FileError error = check_save_target(path);
    return error == FileError::NONE ? nullptr : text_of(error);
}

std::string encoded_book() { return encode_book(); }

bool save_book_file(const std::string& path, const char*& why) {
    FileError error = FileError::NONE;
    const bool saved = save_file_atomically(path, encode_book(), error);
    why = text_of(error);
    return saved;
}

namespace {

// The writer's layout of everything before the addresses (header, settings, lists, memos).
std::string book_prefix() {
    AddressChain kept;
    kept.splice(kept.end(), book.addresses);
    std::string prefix = encode_book();
    book.addresses.splice(book.addresses.end(), kept);
    book.current = book.addresses.end();
    return prefix;
}

}  // namespace

void seal_addresses(SealedAddresses& sealed) {
    if (book.addresses.empty()) return;
    const size_t prefix = book_prefix().size();
    std::string bytes = encode_book();
    sealed.count += static_cast<long>(book.addresses.size());
    // The slice keeps the writer's buffer: moving the addresses to its front costs less
    // than copying them out, and the room left over at its end is never touched.
    bytes.erase(0, prefix);
    sealed.slices.push_back(std::move(bytes));
    free_all_addresses();
}

bool save_sealed_book(const std::string& path, SealedAddresses& sealed, const char*& why) {
    seal_addresses(sealed);
    const std::string prefix = book_prefix();
    // The pieces go to the file one after the other; joining them first would hold the
    // whole new book a second time.
    auto body = [&](int fd) {
        if (!write_fully(fd, prefix.data(), prefix.size())) return false;
        // The file lists the addresses from the last to the first.
        for (auto slice = sealed.slices.rbegin(); slice != sealed.slices.rend(); ++slice) {
            if (!write_fully(fd, slice->data(), slice->size())) return false;
            std::string().swap(*slice);
        }
        return true;
    };
    FileError error = FileError::NONE;
    // Only ever under the book's lock: a temporary file of its name is a killed save's leftover.
    remove_save_leftovers(path);
    const bool saved = save_file_atomically(path, body, error);
    sealed.slices.clear();
    why = text_of(error);
    return saved;
}

bool read_whole_file(const std::string& path, std::string& bytes, int& err) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        err = errno;
        return false;
    }
    bytes.clear();
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) err = EIO;
    return !failed;
}
