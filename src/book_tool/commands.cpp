// The commands of quillmarker-book: export, import, query and check.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "book_tool/book_tool.h"
#include "book_tool/sync.h"
#include "model/calendar.h"
#include "model/book_file.h"
#include "model/lists.h"
#include "platform/fileio.h"

namespace {

enum ExitStatus : int { EXIT_DONE = 0, EXIT_PARTLY = 1, EXIT_FAILED = 2 };
enum class Format : int { DETECT, VCARD, CSV };

constexpr const char* PROGRAM = "quillmarker-book";

struct CommandHelp {
    const char* command;
    const char* text;
};

constexpr const char* USAGE =
    "Usage: quillmarker-book COMMAND ...\n"
    "Addresses of a Quillmarker book as vCard and CSV, and a mail client's address query.\n"
    "\n"
    "  quillmarker-book export BOOK.LST [--format vcard|csv] [--output FILE]\n"
    "  quillmarker-book import FILE... --into BOOK.LST [--format vcard|csv] [--dry-run]\n"
    "  quillmarker-book query TEXT BOOK.LST...\n"
    "  quillmarker-book check BOOK.LST\n"
    "  quillmarker-book sync BOOK.LST VDIR [--dry-run] [--force]\n"
    "  quillmarker-book --help | COMMAND --help\n";

constexpr CommandHelp HELP[] = {
    {"export",
     "Usage: quillmarker-book export BOOK.LST [--format vcard|csv] [--output FILE]\n"
     "Writes every address of the book, in the book's order: vCard 3.0 (the default) or CSV with\n"
     "a header row, UTF-8, to standard output or to FILE (replaced only once it is complete).\n"},
    {"import",
     "Usage: quillmarker-book import FILE... --into BOOK.LST [--format vcard|csv] [--dry-run]\n"
     "Adds the addresses of vCard or CSV files (the format is told by the content when not given;\n"
     "'-' reads standard input) at the end of the book, creating it when missing. What does not fit\n"
     "the book is kept in labelled note lines and reported on standard error, one line per address.\n"
     "Cards or rows that cannot be read are reported and skipped (exit status 1). An unreadable\n"
     "input or book, or a failed write, changes nothing (exit status 2). --dry-run writes nothing.\n"},
    {"query",
     "Usage: quillmarker-book query TEXT BOOK.LST...\n"
     "For a mail client's query command: a first line of text, then EMAIL<TAB>NAME<TAB>DEPARTMENT\n"
     "for each address with an e-mail whose name, e-mail, department or location holds TEXT,\n"
     "ignoring case and accents. Exit status 0 with matches, 1 without.\n"},
    {"check",
     "Usage: quillmarker-book check BOOK.LST\n"
     "Reads the book and says what it holds and what is wrong with it (exit status 1 when\n"
     "something is).\n"},
    {"sync",
     "Usage: quillmarker-book sync BOOK.LST VDIR [--dry-run] [--force]\n"
     "Keeps the book and VDIR (a directory of .vcf files, one card each, as vdirsyncer keeps in step\n"
     "with a CardDAV server) in step both ways: new, changed and deleted addresses and cards go\n"
     "across. A card is changed only in the properties of what the book changed. A field changed on\n"
     "both sides takes the card's value; the book's goes into a \"Conflict:\" note line. The state of\n"
     "the last sync is kept in VDIR/.quillmarker-sync. A sync that would delete more than half of\n"
     "either side needs --force. --dry-run says what would change and writes nothing.\n"
     "Exit status 0 when in step, 1 when something was in conflict or left alone (reported on\n"
     "standard error), 2 when nothing was done.\n"},
};

struct Io {
    FILE* out;
    FILE* err;
};

void say(FILE* to, const std::string& text) { std::fputs(text.c_str(), to); }

// A line of a report: what came from a file or the command line may hold control
// characters, which are shown, not sent to the terminal.
void tell(const Io& io, const std::string& line) { say(io.err, visible_text(line) + "\n"); }

int usage_error(const Io& io, const std::string& text) {
    tell(io, std::string(PROGRAM) + ": " + text);
    say(io.err, USAGE);
    return EXIT_FAILED;
}

// Standard output, written and flushed: a full disk or a closed pipe is a failure.
int finish_output(const Io& io, int status) {
    if (std::fflush(io.out) != 0 || std::ferror(io.out)) {
        const int err = errno;
        tell(io, std::string(PROGRAM) + ": cannot write the output: " + std::strerror(err ? err : EIO));
        return EXIT_FAILED;
    }
    return status;
}

bool parse_format(const std::string& word, Format& format) {
    if (word == "vcard" || word == "vcf") {
        format = Format::VCARD;
        return true;
    }
    if (word == "csv") {
        format = Format::CSV;
        return true;
    }
    return false;
}

// The error of a book that could not be used, said the same way by every command.
int book_error(const Io& io, const std::string& path, BookOpen result, const char* why) {
    switch (result) {
        case BookOpen::MISSING:
        case BookOpen::UNREADABLE: tell(io, std::string(PROGRAM) + ": cannot read " + path + ": " + why); break;
        case BookOpen::NOT_A_BOOK: tell(io, std::string(PROGRAM) + ": " + path + " is not a Quillmarker book"); break;
        case BookOpen::DAMAGED: tell(io, std::string(PROGRAM) + ": reading " + path + " stopped on an error"); break;
        case BookOpen::LOADED: break;
    }
    return EXIT_FAILED;
}

// ---------------------------------------------------------------- output

// What the export's writer thread is handed at a time.
constexpr size_t EXPORT_BUFFER = 1024 * 1024;

// Where export writes: standard output a chunk at a time, or an open file (the temporary
// file of an atomic save).
struct Output {
    FILE* stream = nullptr;
    FileOut file;
    int err = 0;

    void write(const char* bytes, size_t n) {
        if (n == 0 || err) return;
        if (file.fd < 0) {
            if (std::fwrite(bytes, 1, n, stream) != n) err = errno ? errno : EIO;
        } else if (!file.write(bytes, n)) {
            err = errno ? errno : EIO;
        }
    }
};

// The cards of a run of addresses, each with its id as the address gives it (not yet made
// unique in the export) and where its card ends in `bytes`.
struct CardRun {
    std::span<const AddressView> addresses;
    std::string bytes;
    size_t used = 0;  // the cards start at the `used` given and end here
    std::vector<uint64_t> keys;
    std::vector<size_t> ends;
    RecordTexts scratch;
    std::array<uint64_t, WALK_BATCH> hashes;
};

// The card of an address whose derived id hashes to `hash` (derived_id_hashes), in `scratch`;
// the key of its id as it stands, before it is made unique in the export.
uint64_t card_with_key(const AddressView& address, uint64_t hash, RecordTexts& scratch) {
    scratch.derived_id_known = true;
    scratch.derived_id = hash;
    card_of_address(address, scratch);
    // A derived id's key is its hash (what key_of reads back from it).
    return scratch.uid_derived ? hash : ExportIds::key_of(scratch.uid);
}

void make_cards(CardRun& run) {
    run.keys.clear();
    run.ends.clear();
    for (size_t at = 0; at < run.addresses.size(); at += WALK_BATCH) {
        const std::span<const AddressView> few = run.addresses.subspan(at, std::min(WALK_BATCH, run.addresses.size() - at));
        derived_id_hashes(few, run.hashes.data());
        for (size_t k = 0; k < few.size(); ++k) {
            RecordTexts& scratch = run.scratch;
            run.keys.push_back(card_with_key(few[k], run.hashes[k], scratch));
            scratch.card.uid = scratch.uid;
            run.used = write_vcard(scratch.card, run.bytes, run.used);
            run.ends.push_back(run.used);
        }
    }
}

// A thread that makes the cards of one run at a time while the export makes those of
// another: card making is most of an export's work, and each card is a function of its
// address alone. Only the ids are a matter of order (a repeated one gets a number), and
// those the export settles after both runs, in the book's order.
struct CardMaker {
    std::mutex mutex;
    std::condition_variable moved;
    CardRun* run = nullptr;  // the run to make, until it is made
    bool ended = false;

    void start(CardRun& next) {
        std::lock_guard lock(mutex);
        run = &next;
        moved.notify_all();
    }
    // Waits for the run to be made; true when it was made already.
    bool wait() {
        std::unique_lock lock(mutex);
        const bool early = run == nullptr;
        moved.wait(lock, [&] { return run == nullptr; });
        return early;
    }
    void end() {
        std::lock_guard lock(mutex);
        ended = true;
        moved.notify_all();
    }
    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            moved.wait(lock, [&] { return run != nullptr || ended; });
            if (!run) return;
            lock.unlock();
            make_cards(*run);
            lock.lock();
            run = nullptr;
            moved.notify_all();
        }
    }
};

void* run_card_maker(void* maker) {
    static_cast<CardMaker*>(maker)->serve();
    return nullptr;
}

// Addresses a batch must hold before it is shared between two threads, and how many the walk
// hands over at a time when it is.
constexpr size_t SHARED_BATCH_LEAST = 256;
constexpr size_t SHARED_BATCH = 8192;

bool several_cores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;
}

// The platform's error as the C library would word it.
const char* file_error_text(FileError error) {
    switch (error) {
        case FileError::NONE: return "no error";
        case FileError::NOT_FOUND: return std::strerror(ENOENT);
        case FileError::NOT_A_DIRECTORY: return std::strerror(ENOTDIR);
        case FileError::NAME_TOO_LONG: return std::strerror(ENAMETOOLONG);
        case FileError::LINK_LOOP: return std::strerror(ELOOP);
        case FileError::ACCESS_DENIED: return std::strerror(EACCES);
        case FileError::READ_ONLY: return std::strerror(EROFS);
        case FileError::IS_DIRECTORY: return std::strerror(EISDIR);
        case FileError::NOT_A_FILE: return "not a regular file";
        case FileError::NO_SPACE: return std::strerror(ENOSPC);
        case FileError::LOCKED: return "locked by another program";
        case FileError::OTHER: break;
    }
    return "input/output error";
}

// Why the export must not write to `output`, or nullptr: a vCard or CSV in the place of the
// book being exported, or of any other book, would lose its memos and sort key for good.
const char* output_refusal(const std::string& book_path, const std::string& output) {
    struct stat target {}, book_file {};
    if (output.empty() || output == "-" || stat(output.c_str(), &target) != 0) return nullptr;
    if (S_ISDIR(target.st_mode)) return "it is a directory";
    if (stat(book_path.c_str(), &book_file) == 0 && book_file.st_dev == target.st_dev && book_file.st_ino == target.st_ino)
        return "it is the book being exported (give another file)";
    if (!S_ISREG(target.st_mode)) return nullptr;
    std::string head(BOOK_HEADER.size(), '\0');
    FILE* f = std::fopen(output.c_str(), "rb");
    if (!f) return nullptr;  // what writing it says is clearer
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    if (is_book_header(head)) return "it is a Quillmarker book, which an export would replace (give another file)";
    return nullptr;
}

int export_book(const Io& io, const std::vector<std::string>& args) {
    std::string book_path, output_path;
    Format format = Format::VCARD;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--format" && i + 1 < args.size()) {
            if (!parse_format(args[++i], format)) return usage_error(io, "unknown format '" + args[i] + "'");
        } else if ((args[i] == "--output" || args[i] == "-o") && i + 1 < args.size()) {
            output_path = args[++i];
        } else if (book_path.empty() && (args[i] == "-" || args[i][0] != '-')) {
            book_path = args[i];
        } else {
            return usage_error(io, "export: unexpected '" + args[i] + "'");
        }
    }
    if (book_path.empty()) return usage_error(io, "export: which book?");
    if (output_path == "-") output_path.clear();
    if (const char* refusal = output_refusal(book_path, output_path)) {
        tell(io, std::string(PROGRAM) + ": will not write " + output_path + ": " + refusal);
        return EXIT_FAILED;
    }
    // /dev/stdout, a terminal, a named pipe: there is no file to replace, and it is written as it is.
    FILE* device = nullptr;
    struct stat target {};
    if (!output_path.empty() && stat(output_path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) &&
        !S_ISDIR(target.st_mode)) {
        const int fd = ::open(output_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        device = fd < 0 ? nullptr : fdopen(fd, "wb");
        if (!device) {
            tell(io, std::string(PROGRAM) + ": cannot write " + output_path + ": " + std::strerror(errno));
            if (fd >= 0) close(fd);
            return EXIT_FAILED;
        }
    }

    Output output;
    output.stream = device ? device : io.out;
    // The bytes not yet written: the first `used` of chunk (the cards leave room after them).
    std::string chunk;
    size_t used = 0;
    // Larger pieces for the writer's thread, so that the two sides seldom meet.
    size_t chunk_limit = size_t(1) << 16;
    // Into a file, the cards are made into one buffer while a thread of its own has the kernel
    // copy the one before into the page cache.
    WriterThread* writer = nullptr;  // while it runs
    // Writes the first n bytes of `bytes`, which may be replaced by an empty buffer.
    const auto hand_on = [&](std::string& bytes, size_t n) {
        if (writer)
            writer->send(bytes, n);
        else
            output.write(bytes.data(), n);
    };
    const auto flush = [&] {
        hand_on(chunk, used);
        used = 0;
    };
    bool header = format == Format::CSV;
    ExportIds ids;
    // The cards are written from views into the addresses as the walk hands them over, a
    // batch at a time: each batch's ids are hashed side by side and their places in the
    // table of ids fetched before the cards are written. What the views need besides is
    // kept from batch to batch.
    std::array<RecordTexts, WALK_BATCH> scratch;
    std::array<uint64_t, WALK_BATCH> hashes;
    std::array<uint64_t, WALK_BATCH> keys;
    CardMaker* maker = nullptr;  // while the maker's thread runs
    CardRun first, later;
    // The maker's part of a batch, in 256ths: the export walks the book and settles the ids
    // besides, so the maker is given more while it keeps up.
    size_t maker_share = 128;
    // The batch's cards made in two runs side by side: the first part here, straight after
    // what `chunk` holds, and the later part by the maker. Their ids are then settled in the
    // book's order; from the first that was written already on, the cards are made again one
    // at a time as below, since a repeated id changes the card. What is left to make so.
    const auto shared = [&](std::span<const AddressView> batch) -> std::span<const AddressView> {
        const size_t half = batch.size() - batch.size() * maker_share / 256;
        later.addresses = batch.subspan(half);
        later.used = 0;
        maker->start(later);
        first.addresses = batch.first(half);
        std::swap(first.bytes, chunk);
        first.used = used;
        make_cards(first);
        std::swap(first.bytes, chunk);
        if (maker->wait())
            maker_share = std::min<size_t>(maker_share + 4, 224);
        else
            maker_share = std::max<size_t>(maker_share - 4, 32);
        constexpr size_t AHEAD = 8;
        const auto key = [&](size_t k) { return k < half ? first.keys[k] : later.keys[k - half]; };
        for (size_t k = 0; k < std::min(AHEAD, batch.size()); ++k) ids.prefetch(key(k));
        size_t k = 0;
        for (; k < batch.size(); ++k) {
            if (k + AHEAD < batch.size()) ids.prefetch(key(k + AHEAD));
            if (!ids.add(key(k))) break;
        }
        if (k < half) {
            used = k == 0 ? used : first.ends[k - 1];
        } else {
            used = first.used;
            flush();
            std::swap(chunk, later.bytes);
            used = k == half ? 0 : later.ends[k - half - 1];
            if (k == batch.size()) flush();
        }
        return batch.subspan(k);
    };
    // A few cards at a time, each with its id made unique as it is written.
    const auto in_turn = [&](std::span<const AddressView> batch) {
        derived_id_hashes(batch, hashes.data());
        for (size_t k = 0; k < batch.size(); ++k) {
            keys[k] = card_with_key(batch[k], hashes[k], scratch[k]);
            ids.prefetch(keys[k]);
        }
        for (size_t k = 0; k < batch.size(); ++k) {
            ids.make_unique(scratch[k].uid, keys[k]);
            scratch[k].card.uid = scratch[k].uid;
            used = write_vcard(scratch[k].card, chunk, used);
            if (used >= chunk_limit) flush();
        }
    };
    auto each = [&](std::span<const AddressView> batch) {
        if (format == Format::CSV) {
            for (const AddressView& address : batch) {
                if (header) {
                    write_csv_header(chunk);
                    header = false;
                }
                write_csv_row(card_of_address(address, scratch[0], false), chunk);
                used = chunk.size();
                if (used >= chunk_limit) {
                    flush();
                    chunk.clear();
                }
            }
            return;
        }
        if (maker && batch.size() >= SHARED_BATCH_LEAST) batch = shared(batch);
        for (size_t at = 0; at < batch.size(); at += WALK_BATCH) in_turn(batch.subspan(at, std::min(WALK_BATCH, batch.size() - at)));
    };
    const char* why = "";
    BookOpen opened = BookOpen::LOADED;
    // The whole export is one walk of the book; into a file it runs inside the atomic save,
    // so the old file stays as it was unless the new one is complete and on disk.
    auto walk = [&] {
        CardMaker making;
        pthread_t thread;
        if (format == Format::VCARD && several_cores() && pthread_create(&thread, nullptr, run_card_maker, &making) == 0)
            maker = &making;
        // Without a maker the cards are all made here, and the batches need not be large.
        opened = walk_book_batches(book_path, true, each, why, maker ? SHARED_BATCH : WALK_BATCH);
        if (maker) {
            maker->end();
            pthread_join(thread, nullptr);
            maker = nullptr;
        }
        if (opened != BookOpen::LOADED && opened != BookOpen::DAMAGED) return false;
        if (header) {
            write_csv_header(chunk);
            used = chunk.size();
        }
        flush();
        return true;
    };
    FileError saved = FileError::NONE;
    if (output_path.empty() || device) {
        walk();
        if (!output.err && std::fflush(output.stream) != 0) output.err = errno ? errno : EIO;
        if (device && std::fclose(device) != 0 && !output.err) output.err = errno ? errno : EIO;
    } else {
        if (const FileError unwritable = check_save_target(output_path); unwritable != FileError::NONE) {
            tell(io, std::string(PROGRAM) + ": cannot write " + output_path + ": " + file_error_text(unwritable));
            return EXIT_FAILED;
        }
        save_file_atomically(
            output_path,
            [&](int fd) {
                output.file.fd = fd;
                WriterThread threaded;
                // Room for a full buffer and the card that went over.
                if (threaded.start(output.file, EXPORT_BUFFER + EXPORT_BUFFER / 4)) {
                    writer = &threaded;
                    chunk_limit = EXPORT_BUFFER;
                    chunk.reserve(EXPORT_BUFFER + EXPORT_BUFFER / 4);
                }
                // Without a thread the same buffers are written here, one after the other.
                const bool made = walk();
                if (writer) {
                    if (const int err = writer->finish(); err != 0 && output.err == 0) output.err = err;
                    writer = nullptr;
                }
                if (made && output.err == 0) return true;
                errno = output.err ? output.err : errno ? errno : EIO;
                return false;
            },
            saved);
    }
    if (opened != BookOpen::LOADED && opened != BookOpen::DAMAGED) return book_error(io, book_path, opened, why);
    if (opened == BookOpen::DAMAGED)
        tell(io, std::string(PROGRAM) + ": reading " + book_path + " stopped on an error; what was read is written");
    if (output.err || saved != FileError::NONE) {
        tell(io, std::string(PROGRAM) + ": cannot write " + (output_path.empty() ? "the output" : output_path) + ": " +
                     (output.err ? std::strerror(output.err) : file_error_text(saved)));
        return EXIT_FAILED;
    }
    return opened == BookOpen::DAMAGED ? EXIT_PARTLY : EXIT_DONE;
}

// ---------------------------------------------------------------- import

struct ImportTally {
    long read = 0, imported = 0, changed = 0, skipped = 0, left_out = 0;
    bool out_of_memory = false;
    SealedAddresses* sealed = nullptr;
};

constexpr size_t IMPORT_SLICE = 4096;

bool starts_vcard(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // A group may stand before the name: "item1.BEGIN:VCARD".
    if (const size_t dot = line.find('.'); dot != std::string_view::npos && dot < line.find(':')) line.remove_prefix(dot + 1);
    if (line.size() < 11) return false;
    std::string head(line.substr(0, 11));
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return head == "BEGIN:VCARD";
}

// A file whose name says vCard is read as one even when it starts with something else.
bool named_vcard(const std::string& path) {
    std::string ending = path.substr(path.rfind('.') == std::string::npos ? path.size() : path.rfind('.'));
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".vcf" || ending == ".vcard";
}

// The problems of one file, said once each kind: a file of junk gives a line per kind of
// fault with its count, not a line per line of junk.
struct ProblemReport {
    struct Kind {
        std::string first;  // the first one's text
        int first_line = 0;
        long count = 0;
        std::vector<int> more;  // the lines of the next few
        int last_line = 0;
    };
    std::vector<Kind> kinds;
    std::unordered_map<std::string, size_t> index;  // by the text with its numbers taken out
    static constexpr size_t LISTED = 5;

    void add(const InputProblem& p) {
        std::string key;
        for (char c : p.text)
            if (c < '0' || c > '9') key += c;
        auto [it, added] = index.try_emplace(key, kinds.size());
        if (added) kinds.push_back({p.text, p.line, 0, {}, 0});
        Kind& k = kinds[it->second];
        if (k.count++ == 0) return;
        if (k.more.size() < LISTED) k.more.push_back(p.line);
        k.last_line = p.line;
    }
    void tell_all(const Io& io, const std::string& name) const {
        for (const Kind& k : kinds) {
            std::string line = name + ":" + std::to_string(k.first_line) + ": " + k.first;
            if (k.count > 1) {
                line += " (" + std::to_string(k.count) + " like it in all; also at line";
                line += k.count > 2 ? "s " : " ";
                for (size_t i = 0; i < k.more.size(); ++i) line += (i ? ", " : "") + std::to_string(k.more[i]);
                if (static_cast<long>(k.more.size()) + 1 < k.count)
                    line += (static_cast<long>(k.more.size()) + 2 < k.count ? ", ..., " : ", ") + std::to_string(k.last_line);
                line += ")";
            }
            tell(io, line);
        }
    }
};

// What the reading of a file hands on to the book, in the file's order: cards as the vCard
// line pass found them, contacts of CSV rows, and problems. Many go at once, so that the
// reading and the book's side meet seldom.
struct ImportBatch {
    enum class What : uint8_t { CARD, CONTACT, PROBLEM };
    struct Item {
        What what;
        int line;         // where a card starts
        size_t at, size;  // a card's text in `text`; a contact's or a problem's index
        size_t lines_at, lines;  // a card's lines in `lines`
    };
    static constexpr size_t TEXT = size_t(1) << 16, ITEMS = 512;
    std::vector<Item> items;
    std::string text;
    std::vector<VcardLine> lines;
    // The first contact_count are this batch's; the others keep their room for the next.
    std::vector<Contact> contacts;
    size_t contact_count = 0;
    std::vector<InputProblem> problems;
    size_t weight = 0;  // the bytes of the cards and rows in it, built or not

    bool full() const { return weight >= TEXT || items.size() >= ITEMS; }
    // Where the next contact goes, its room kept from an earlier batch; add_contact counts it.
    Contact& next_contact() {
        if (contact_count == contacts.size()) contacts.emplace_back();
        return contacts[contact_count];
    }
    void add_contact(size_t bytes) {
        items.push_back({What::CONTACT, 0, contact_count++, 0, 0, 0});
        weight += bytes;
    }
    void add_card(std::string_view card, std::span<const VcardLine> card_lines, int line) {
        items.push_back({What::CARD, line, text.size(), card.size(), lines.size(), card_lines.size()});
        text.append(card);
        lines.insert(lines.end(), card_lines.begin(), card_lines.end());
        weight += card.size();
    }
    void clear() {
        items.clear();
        text.clear();
        lines.clear();
        contact_count = 0;
        problems.clear();
        // What a card far larger than the rest left behind is given back, so that a few such
        // cards cost their room once, not once in every batch and every contact kept for reuse.
        if (weight > 4 * TEXT) {
            contacts.clear();
            std::string().swap(text);
            std::vector<VcardLine>().swap(lines);
        }
        weight = 0;
    }
};

// About the bytes a contact's texts take, for the weight of a batch.
size_t contact_bytes(const Contact& c) {
    size_t bytes = c.name_parts.size() + c.address_parts.size() + c.uid.size();
    for (const std::string& text : c.fields) bytes += text.size();
    for (const std::string& line : c.notes) bytes += line.size() + 1;
    for (const LabelledText& extra : c.extras) bytes += extra.label.size() + extra.text.size() + 2;
    return bytes;
}

// The batches between the reading, on a thread of its own, and the book's side. At most a
// few are under way, so that a large file is never held whole; without a thread, each batch
// goes to the book's side as soon as it is full.
struct ImportPipe {
    static constexpr size_t WAITING = 2;  // full batches the book's side has not taken yet
    std::function<void(ImportBatch&)> consume;  // the book's side, when there is no thread
    bool threaded = false;
    std::mutex mutex;
    std::condition_variable moved;  // a batch was handed on or given back, or the reading ended
    std::deque<ImportBatch*> full;
    std::vector<ImportBatch*> spare;
    std::vector<std::unique_ptr<ImportBatch>> batches;
    bool ended = false;
    std::atomic<size_t> waiting{0};  // full.size(), read without the lock

    // Whether the book's side has batches it has not taken yet: the reading then builds cards
    // itself, so that neither side waits for the other.
    bool behind() const { return threaded && waiting.load(std::memory_order_relaxed) > 0; }

    ImportBatch* fresh() {
        if (!spare.empty()) {
            ImportBatch* b = spare.back();
            spare.pop_back();
            return b;
        }
        batches.push_back(std::make_unique<ImportBatch>());
        return batches.back().get();
    }
    // The first batch to fill.
    ImportBatch* start() {
        std::lock_guard lock(mutex);
        return fresh();
    }
    // Hands a batch on; the next one to fill.
    ImportBatch* send(ImportBatch* b) {
        if (!threaded) {
            consume(*b);
            b->clear();
            return b;
        }
        std::unique_lock lock(mutex);
        moved.wait(lock, [&] { return full.size() < WAITING; });
        full.push_back(b);
        waiting.store(full.size(), std::memory_order_relaxed);
        ImportBatch* next = fresh();
        moved.notify_all();
        return next;
    }
    void end(ImportBatch* last) {
        if (!threaded) {
            consume(*last);
            last->clear();
            return;
        }
        std::lock_guard lock(mutex);
        full.push_back(last);
        waiting.store(full.size(), std::memory_order_relaxed);
        ended = true;
        moved.notify_all();
    }
    // The next batch in the file's order; nullptr when the reading has ended and all were taken.
    ImportBatch* receive() {
        std::unique_lock lock(mutex);
        moved.wait(lock, [&] { return !full.empty() || ended; });
        if (full.empty()) return nullptr;
        ImportBatch* b = full.front();
        full.pop_front();
        waiting.store(full.size(), std::memory_order_relaxed);
        moved.notify_all();
        return b;
    }
    void give_back(ImportBatch* b) {
        b->clear();
        std::lock_guard lock(mutex);
        spare.push_back(b);
    }
};

// The reading of one file: its bytes to lines, the lines to cards or rows.
struct ImportReading {
    FILE* in = nullptr;
    std::string path;
    Format format = Format::DETECT;
    ImportPipe* pipe = nullptr;
    LineSplitter splitter;
    bool failed = false;  // the file could not be read
    int read_error = 0;
};

void read_import(ImportReading& rd) {
    ImportPipe& pipe = *rd.pipe;
    ImportBatch* batch = pipe.start();
    using What = ImportBatch::What;
    const auto added = [&] {
        if (batch->full()) batch = pipe.send(batch);
    };
    VcardReader vcard;
    CsvReader csv;
    const ContactSink contact = [&](Contact&& c) {
        // Swapped in: the one it gets back is emptied by the reader that fills it next.
        const size_t bytes = contact_bytes(c);
        std::swap(batch->next_contact(), c);
        batch->add_contact(bytes);
        added();
    };
    const ProblemSink problem = [&](InputProblem&& p) {
        batch->items.push_back({What::PROBLEM, 0, batch->problems.size(), 0, 0, 0});
        batch->problems.push_back(std::move(p));
        added();
    };
    // Building a card gives the same contact on either side: the card goes where there is time.
    VcardBuilder builder;
    vcard.on_card = [&](std::string_view text, std::span<const VcardLine> lines, int line) {
        if (pipe.behind()) {
            InputProblem skipped;
            if (!vcard_build_card(builder, text, lines, line, batch->next_contact(), skipped)) return problem(std::move(skipped));
            batch->add_contact(text.size());
            return added();
        }
        batch->add_card(text, lines, line);
        added();
    };
    vcard.on_problem = problem;
    csv.on_contact = contact;
    csv.on_problem = problem;

    Format& format = rd.format;
    bool first = true;
    LineSplitter& splitter = rd.splitter;
    splitter.on_line = [&](std::string_view line, bool cut) {
        if (first) {
            if (line.find_first_not_of(" \t") == std::string_view::npos && format == Format::DETECT) {
                // Blank lines before the content tell nothing yet; they still count.
                vcard_feed_line(vcard, line);
                csv_feed_line(csv, line);
                return;
            }
            first = false;
            if (format == Format::DETECT) format = starts_vcard(line) || named_vcard(rd.path) ? Format::VCARD : Format::CSV;
        }
        if (format == Format::VCARD)
            vcard_feed_line(vcard, line, cut);
        else
            csv_feed_line(csv, line, cut);
    };
    std::vector<char> buffer(size_t(1) << 16);
    size_t got = 0;
    while (splitter.fault == InputFault::NONE && (got = std::fread(buffer.data(), 1, buffer.size(), rd.in)) > 0)
        split_feed(splitter, std::string_view(buffer.data(), got));
    rd.failed = std::ferror(rd.in) != 0;
    rd.read_error = errno;
    if (!rd.failed) {
        split_finish(splitter);
        if (splitter.fault == InputFault::NONE) {
            if (format == Format::VCARD)
                vcard_finish(vcard);
            else
                csv_finish(csv);
        }
    }
    pipe.end(batch);
}

void* read_import_thread(void* reading) {
    read_import(*static_cast<ImportReading*>(reading));
    return nullptr;
}

// Reads one input file into the book; false when the file cannot be read or is not text.
// The file is read and taken apart into cards on a thread of its own while the book's side
// builds each card's address and fits it into the book, in the file's order.
bool import_file(const Io& io, const std::string& path, Format format, ImportTally& tally) {
    FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    const std::string name = path == "-" ? "(standard input)" : path;
    if (!in) {
        tell(io, std::string(PROGRAM) + ": cannot read " + name + ": " + std::strerror(errno));
        return false;
    }
    ProblemReport problems;
    const ContactSink take = [&](Contact&& c) {
        ++tally.read;
        if (tally.out_of_memory) return;
        std::vector<std::string> changes;
        const Fitted fitted = add_contact_to_book(c, changes);
        if (fitted == Fitted::TOO_MANY_NOTE_LINES) {
            ++tally.skipped;
            problems.add({c.line, "card or row skipped: more than " + std::to_string(MAX_NOTE_LINES) + " note lines"});
            return;
        }
        if (fitted == Fitted::OUT_OF_MEMORY) {
            tally.out_of_memory = true;
            return;
        }
        ++tally.imported;
        if (book.addresses.size() >= IMPORT_SLICE) seal_addresses(*tally.sealed);
        if (changes.empty()) return;
        ++tally.changed;
        std::string line = name + ":" + std::to_string(c.line) + ": " + c.fields[FIELD_NAME] + ": ";
        for (size_t i = 0; i < changes.size(); ++i) line += (i ? "; " : "") + changes[i];
        tell(io, line);
    };
    const ProblemSink problem = [&](InputProblem&& p) {
        ++(p.card ? tally.skipped : tally.left_out);
        problems.add(p);
    };
    VcardBuilder builder;
    using What = ImportBatch::What;
    const auto consume = [&](ImportBatch& b) {
        for (const ImportBatch::Item& item : b.items) {
            if (item.what == What::CARD)
                vcard_build_card(builder, std::string_view(b.text).substr(item.at, item.size),
                                 std::span<const VcardLine>(b.lines).subspan(item.lines_at, item.lines), item.line, take,
                                 problem);
            else if (item.what == What::CONTACT)
                take(std::move(b.contacts[item.at]));
            else
                problem(std::move(b.problems[item.at]));
        }
    };

    ImportPipe pipe;
    pipe.consume = consume;
    ImportReading reading;
    reading.in = in;
    reading.path = path;
    reading.format = format;
    reading.pipe = &pipe;
    pthread_t reader;
    // Told before the thread starts, which reads it at once.
    pipe.threaded = true;
    if (pthread_create(&reader, nullptr, read_import_thread, &reading) != 0) pipe.threaded = false;
    if (pipe.threaded) {
        while (ImportBatch* b = pipe.receive()) {
            consume(*b);
            pipe.give_back(b);
        }
        pthread_join(reader, nullptr);
    } else {
        read_import(reading);  // each batch goes to the book's side as it fills
    }
    if (in != stdin) std::fclose(in);
    if (reading.failed) {
        tell(io, std::string(PROGRAM) + ": cannot read " + name + ": " + std::strerror(reading.read_error));
        return false;
    }
    const LineSplitter& splitter = reading.splitter;
    switch (splitter.fault) {
        case InputFault::NONE: break;
        case InputFault::BOOK_FILE:
            tell(io, std::string(PROGRAM) + ": " + name + " is " + splitter.fault_text +
                         ": open it in Quillmarker, or export it (quillmarker-book export " + name +
                         " --output FILE.vcf) and import that");
            return false;
        case InputFault::NUL_BYTE:
            tell(io, std::string(PROGRAM) + ": " + name + " is not a text file (" + splitter.fault_text + ")");
            return false;
        case InputFault::UTF32:
        case InputFault::BROKEN_UTF16:
            tell(io, std::string(PROGRAM) + ": " + name + ": " + splitter.fault_text);
            return false;
    }
    problems.tell_all(io, name);
    return true;
}

std::string count_text(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

int import_books(const Io& io, const std::vector<std::string>& args) {
    std::vector<std::string> inputs;
    std::string book_path;
    Format format = Format::DETECT;
    bool dry_run = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--format" && i + 1 < args.size()) {
            if (!parse_format(args[++i], format)) return usage_error(io, "unknown format '" + args[i] + "'");
        } else if (args[i] == "--into" && i + 1 < args.size()) {
            book_path = args[++i];
        } else if (args[i] == "--dry-run") {
            dry_run = true;
        } else if (args[i] == "-" || args[i][0] != '-') {
            inputs.push_back(args[i]);
        } else {
            return usage_error(io, "import: unexpected '" + args[i] + "'");
        }
    }
    if (book_path.empty()) return usage_error(io, "import: which book? (--into BOOK.LST)");
    if (inputs.empty()) return usage_error(io, "import: which files?");

    const char* why = "";
    // Another writer (the program's F2, a second import) saving between our read and our write
    // would lose its addresses: the whole read-change-write goes under the book's lock.
    FileLock lock;
    if (!dry_run && !lock_book(book_path, lock, why)) {
        say(io.err, std::string(PROGRAM) + ": cannot lock " + book_path + ": " + why + "; nothing imported, " +
                        book_path + " is unchanged\n");
        return EXIT_FAILED;
    }
    const BookOpen opened = load_book_file(book_path, why);
    const bool creating = opened == BookOpen::MISSING;
    if (creating) {
        new_empty_book();
    } else if (opened != BookOpen::LOADED) {
        book_error(io, book_path, opened, why);
        tell(io, std::string(PROGRAM) + ": nothing imported; " + book_path + " is unchanged");
        return EXIT_FAILED;
    }
    if (!dry_run) {
        if (const char* target = check_book_target(book_path)) {
            tell(io, std::string(PROGRAM) + ": cannot write " + book_path + ": " + target);
            return EXIT_FAILED;
        }
    }
    // Large imports are laid out slice by slice so that the new book is never held twice.
    SealedAddresses sealed;
    seal_addresses(sealed);

    ImportTally tally;
    tally.sealed = &sealed;
    for (const std::string& input : inputs) {
        if (!import_file(io, input, format, tally)) {
            tell(io, std::string(PROGRAM) + ": nothing imported; " + book_path + (creating ? " not created" : " is unchanged"));
            return EXIT_FAILED;
        }
    }
    if (tally.out_of_memory) {
        tell(io, std::string(PROGRAM) + ": out of memory; nothing imported, " + book_path + " is unchanged");
        return EXIT_FAILED;
    }
    // New named lists take their place in name order, as the Link menu keeps them.
    sort_lists();

    std::string details;
    if (tally.changed) details += "; " + count_text(tally.changed, "address", "addresses") + " fitted with changes (listed above)";
    if (tally.skipped) details += "; " + count_text(tally.skipped, "card or row", "cards or rows") + " skipped (listed above)";
    if (tally.left_out) details += "; " + count_text(tally.left_out, "line", "lines") + " left out (listed above)";
    std::string summary = std::string(PROGRAM) + ": " + count_text(tally.imported, "address", "addresses") +
                          (dry_run ? " would be imported into " : " imported into ") + book_path +
                          (creating ? " (a new book)" : "") + ", which " + (dry_run ? "would hold " : "now holds ") +
                          count_text(sealed.count + static_cast<long>(book.addresses.size()), "address", "addresses") + details;
    // An import that brings nothing makes no book.
    if (creating && tally.imported == 0 && !dry_run)
        summary = std::string(PROGRAM) + ": no address to import; " + book_path + " not created" + details;
    if (dry_run) summary += "; nothing written (--dry-run)";

    if (!dry_run && tally.imported > 0) {
        if (!save_sealed_book(book_path, sealed, why)) {
            tell(io, std::string(PROGRAM) + ": cannot write " + book_path + ": " + why + "; nothing imported, " + book_path +
                         (creating ? " not created" : " is unchanged"));
            return EXIT_FAILED;
        }
    }
    tell(io, summary);
    return tally.skipped || tally.left_out ? EXIT_PARTLY : EXIT_DONE;
}

// ---------------------------------------------------------------- query

// Whether the folded needle occurs in the text, folding the text as it is compared: the
// code page bytes are looked at as they are, and only where one folds to the needle's first
// letter is the rest compared.
struct FoldedNeedle {
    std::string text;
    std::array<bool, 256> starts{};  // the bytes that fold to its first letter

    explicit FoldedNeedle(std::string folded) : text(std::move(folded)) {
        if (!text.empty())
            for (int b = 0; b < 256; ++b) starts[static_cast<size_t>(b)] = fold_cp437(static_cast<unsigned char>(b)) == static_cast<unsigned char>(text[0]);
    }
    bool in(std::string_view hay) const {
        if (text.empty()) return true;
        if (hay.size() < text.size()) return false;
        const size_t last = hay.size() - text.size();
        for (size_t i = 0; i <= last; ++i) {
            if (!starts[static_cast<unsigned char>(hay[i])]) continue;
            size_t k = 1;
            while (k < text.size() && fold_cp437(static_cast<unsigned char>(hay[i + k])) == static_cast<unsigned char>(text[k])) ++k;
            if (k == text.size()) return true;
        }
        return false;
    }
};

int query_books(const Io& io, const std::vector<std::string>& args) {
    if (args.size() < 2) return usage_error(io, "query: what, and in which books?");
    std::vector<std::string> ignored;
    const FoldedNeedle needle(fold_text(utf8_to_book_text(args[0], ignored)));

    std::string lines;
    long found = 0;
    bool failed = false;
    // Kept from address to address.
    std::vector<std::string_view> emails;
    std::vector<LabelledView> values;
    std::vector<std::string> joined;
    for (size_t i = 1; i < args.size(); ++i) {
        const char* why = "";
        auto each = [&](const AddressView& address) {
            static constexpr int FIELDS[] = {FIELD_NAME, FIELD_EMAIL, FIELD_DEPARTMENT, FIELD_LOCATION};
            std::array<std::string_view, 4> texts;
            for (size_t k = 0; k < texts.size(); ++k) texts[k] = address.texts[static_cast<size_t>(FIELDS[k])];
            // Without an e-mail address in its field or in a note line there is nothing to offer.
            const bool has_notes = !address.notes.empty();
            if (texts[1].empty() && !has_notes) return;
            // The labelled note lines hold what did not fit: the whole name or e-mail address,
            // and the second and third addresses.
            emails.clear();
            if (!texts[1].empty()) emails.push_back(texts[1]);
            if (has_notes) {
                values.clear();
                labelled_block(address.notes, values, joined);
                std::array<bool, 4> whole{};
                for (const LabelledView& v : values) {
                    for (size_t k = 0; k < texts.size(); ++k)
                        if (!whole[k] && v.label == field_label(FIELDS[k]) && v.text.starts_with(texts[k])) {
                            if (k == 1 && texts[1].empty()) emails.push_back(v.text);
                            texts[k] = v.text;
                            whole[k] = true;
                        }
                    if (v.label == field_label(FIELD_EMAIL) && std::find(emails.begin(), emails.end(), v.text) == emails.end())
                        emails.push_back(v.text);
                }
            }
            if (emails.empty()) return;
            bool match = std::any_of(texts.begin(), texts.end(), [&](std::string_view t) { return needle.in(t); });
            for (std::string_view e : emails) match = match || needle.in(e);
            if (!match) return;
            const std::string rest = "\t" + book_text_to_utf8(texts[0]) + "\t" + book_text_to_utf8(texts[2]) + "\n";
            for (std::string_view e : emails) {
                ++found;
                lines += book_text_to_utf8(e) + rest;
            }
        };
    // The order of the matches is the mail client's business; the file's is the cheapest.
        const BookOpen opened = walk_book_views(args[i], WalkOrder::STORED, true, each, why);
        if (opened != BookOpen::LOADED && opened != BookOpen::DAMAGED) {
            book_error(io, args[i], opened, why);
            failed = true;
        }
    }
    say(io.out, (found ? count_text(found, "address", "addresses") + " found" : "No address found") + "\n");
    std::fwrite(lines.data(), 1, lines.size(), io.out);
    if (failed) return finish_output(io, EXIT_FAILED);
    return finish_output(io, found ? EXIT_DONE : EXIT_PARTLY);
}

// ---------------------------------------------------------------- check

int check_book(const Io& io, const std::vector<std::string>& args) {
    if (args.size() != 1) return usage_error(io, "check: which book?");
    const std::string& path = args[0];
    const char* why = "";
    const BookOpen opened = load_book_file(path, why);
    if (opened != BookOpen::LOADED && opened != BookOpen::DAMAGED) return book_error(io, path, opened, why);

    long with_email = 0, highlighted = 0, note_lines = 0, empty = 0, stray_bits = 0;
    uint16_t named_masks = 0;
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k)
        if (!lists.slots[k].name.empty()) named_masks = static_cast<uint16_t>(named_masks | lists.slots[k].mask);
    std::vector<long> members(MAX_NAMED_LISTS + 1, 0);
    for (const AddressRecord& r : book.addresses) {
        with_email += !field_text(r, FIELD_EMAIL).empty();
        highlighted += r.highlight != 0;
        note_lines += note_count(r);
        bool any_text = false;
        for (int f = 0; f < ADDRESS_FIELDS; ++f) any_text = any_text || !field_text(r, f).empty();
        empty += !any_text && note_count(r) == 0;
        stray_bits += (r.list_bits & ~named_masks) != 0;
        for (int k = 1; k <= MAX_NAMED_LISTS; ++k) members[static_cast<size_t>(k)] += (r.list_bits & lists.slots[k].mask) != 0;
    }

    std::string report = visible_text(path) + ": a Quillmarker book\n";
    report += "  addresses:   " + std::to_string(book.addresses.size()) + " (" + std::to_string(with_email) +
              " with an e-mail address, " + std::to_string(highlighted) + " highlighted)\n";
    report += "  note lines:  " + std::to_string(note_lines) + "\n";
    std::string named;
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k) {
        if (lists.slots[k].name.empty()) continue;
        named += (named.empty() ? "" : ", ") + book_text_to_utf8(lists.slots[k].name) + " (" +
                 count_text(members[static_cast<size_t>(k)], "address", "addresses") + ")";
    }
    report += "  named lists: " + (named.empty() ? std::string("none") : named) + "\n";
    report += "  month memos: " + std::to_string(memos.chain.size()) + "\n";
    report += "  sort key:    " + std::to_string(sorting.sort_key) + "\n";

    std::vector<std::string> wrong;
    if (opened == BookOpen::DAMAGED) wrong.push_back("reading stopped on an error; the addresses above are those read before it");
    if (sorting.sort_key < 1) wrong.push_back("the sort key is below 1: the book is never sorted");
    if (sorting.sort_key > 13) wrong.push_back("the sort key is above 13: sorting leaves every address where it is");
    if (empty) wrong.push_back(count_text(empty, "address holds", "addresses hold") + " no text and no note");
    if (stray_bits) wrong.push_back(count_text(stray_bits, "address belongs", "addresses belong") + " to a list that has no name");
    for (int k = MAX_NAMED_LISTS + 1; k <= LIST_SLOTS; ++k)
        if (!lists.slots[k].name.empty())
            wrong.push_back("list slot " + std::to_string(k) + " is named '" + book_text_to_utf8(lists.slots[k].name) +
                            "' but only slots 1 and 2 are shown");
    if (!lists.slots[1].name.empty() && lists.slots[1].name == lists.slots[2].name)
        wrong.push_back("both named lists are called '" + book_text_to_utf8(lists.slots[1].name) + "'");
    // Anything the reader passed over or cut shows as a difference from what saving writes.
    std::string bytes;
    if (int err = 0; read_whole_file(path, bytes, err)) {
        const std::string saved = encoded_book();
        if (saved != bytes) {
            const auto diff = std::mismatch(saved.begin(), saved.end(), bytes.begin(), bytes.end());
            wrong.push_back("the file is " + std::to_string(bytes.size()) + " bytes, saving it would write " +
                            std::to_string(saved.size()) + "; they differ from byte " +
                            std::to_string(diff.first - saved.begin()) +
                            " (cut off, overlong texts, empty memos, or written by another program)");
        }
    }
    if (wrong.empty()) {
        report += "  nothing wrong found\n";
    } else {
        for (const std::string& w : wrong) report += "  wrong: " + w + "\n";
    }
    say(io.out, report);
    return finish_output(io, wrong.empty() ? EXIT_DONE : EXIT_PARTLY);
}

struct Command {
    const char* name;
    int (*run)(const Io&, const std::vector<std::string>&);
};
int sync_books(const Io& io, const std::vector<std::string>& args) { return run_sync(args, io.out, io.err); }

constexpr Command COMMANDS[] = {{"export", export_book},
                                {"import", import_books},
                                {"query", query_books},
                                {"check", check_book},
                                {"sync", sync_books}};

}  // namespace

int run_book_tool(int argc, char** argv, FILE* out, FILE* err) {
    const Io io{out, err};
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    if (args.empty()) return usage_error(io, "which command?");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        say(out, USAGE);
        return finish_output(io, EXIT_DONE);
    }
    for (const Command& command : COMMANDS) {
        if (args[0] != command.name) continue;
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
            for (const CommandHelp& help : HELP)
                if (args[0] == help.command) say(out, help.text);
            return finish_output(io, EXIT_DONE);
        }
        return command.run(io, rest);
    }
    return usage_error(io, "unknown command '" + args[0] + "'");
}
