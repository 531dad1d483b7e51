// The real quillmarker-book on hostile input and on outputs it must not or cannot write:
// each run is a child process whose peak resident size (as wait4 reports it) is
// held to a bound, whatever the size of the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Result of one run: status stays -1 and peak_kb 0 when fork or wait4 fails, and out is filled
// only when standard output went to the directory's own .stdout file.
struct Child {
    int status = -1;
    long peak_kb = 0;  // VmHWM of the child
    std::string out, err;
};

// A file that cannot be opened yields an empty string; run_book relies on that to tell that no
// peak was written.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The peak that wait4 reports for a child includes the pages it had before its exec: a
// child forked straight from this test binary, grown by the tests before, would report the
// binary's size. So a small program starts the tool from a fresh process of its own and
// tells its peak (its own start-up size, a few megabytes, is the floor of what it tells).
constexpr const char* PEAK_OF = R"(import os, sys
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
open(sys.argv[1], "w").write(str(usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))
)";

// Runs the tool with `args`; its standard output goes to `out_path` ("" for a file of ours).
Child run_book(const std::string& dir, std::vector<std::string> args, std::string out_path = "") {
    // All three files sit in the test directory and are truncated by each run, so a result never
    // mixes with the run before.
    const std::string out_file = dir + "/.stdout", err_file = dir + "/.stderr", peak_file = dir + "/.peak";
    if (out_path.empty()) out_path = out_file;
    // The command becomes: env python3 -c PEAK_OF peak_file binary args...; under -c, sys.argv[1]
    // is the peak file and sys.argv[2:] the tool's own argv.
    args.insert(args.begin(), {"/usr/bin/env", "python3", "-c", PEAK_OF, peak_file, QM_BOOK_BINARY});
    std::vector<char*> argv;
    // The pointers point into the strings of args, which is not touched again, so they stay valid
    // until execv.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    // Between fork and execv the child only calls open, dup2, execv and _exit; standard input is
    // /dev/null so the tool can never wait on the terminal.
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = open("/dev/null", O_RDONLY);
        // 127 is the exit code a shell gives when a command cannot be started.
        if (out < 0 || err < 0 || none < 0) _exit(127);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Child c;
    int status = 0;
    struct rusage usage {};
    // A death by signal is mapped to 128 plus the signal, the same mapping the Python wrapper uses
    // for the tool, so the tool's status comes through either way.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        const std::string peak = slurp(peak_file);
        // An empty peak file means the wrapper ended before writing it; the wrapper's own peak is
        // used instead.
        c.peak_kb = peak.empty() ? usage.ru_maxrss : std::stol(peak);
    }
    // With another output path, such as /dev/full, out stays empty.
    if (out_path == out_file) c.out = slurp(out_file);
    c.err = slurp(err_file);
    return c;
}

// Each test gets its own fresh directory under the system temp directory, removed with everything
// in it after the test.
class BookToolLimits : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm_limits_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer itself, which is why the string's data is
        // passed.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Writes a file piece by piece, so that the test itself stays small too.
    void make(const std::string& name, const std::function<void(std::ofstream&)>& write) const {
        // Binary mode keeps every '\n' a single byte, so the sizes below are exact.
        std::ofstream f(path(name), std::ios::binary);
        write(f);
    }
    // A minimal valid card with LF line ends, appended after hostile cards to show that reading
    // goes on past them.
    std::string good_card(const std::string& name) const { return "BEGIN:VCARD\nFN:" + name + "\nEND:VCARD\n"; }
};

// Memory stays at one block of at most 1024 pieces, written over and over, with the last write cut
// short. For example, 70000 pieces give 68 full writes and one of 70000 - 69632 = 368 pieces.
void repeat(std::ofstream& f, const std::string& piece, size_t times) {
    std::string block;
    for (size_t i = 0; i < 1024 && i < times; ++i) block += piece;
    for (size_t done = 0; done < times; done += 1024) f.write(block.data(), static_cast<std::streamsize>(std::min<size_t>(1024, times - done) * piece.size()));
}

TEST_F(BookToolLimits, HostileInputsCostBoundedMemoryAndTheGoodCardsAreImported) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow and its quarantine of freed blocks (256 MB) come on top; the
    // bound still stops the gigabytes an unbounded reader takes.
    const long bound_kb = 640 * 1024;
#else
    // 48 MB is well under the sizes of the inputs below, so a reader that holds a whole line,
    // field or card fails.
    const long bound_kb = 48 * 1024;
#endif
    // status is the expected exit code; imported is the count the summary must give, with 0
    // meaning that no book file may exist.
    struct Case {
        const char* what;
        const char* file;
        std::function<void(std::ofstream&)> write;
        int status;
        const char* report;  // a piece of what stderr says
        int imported;
    };
    const std::string good = good_card("Good");
    const Case cases[] = {
        {"a 100 MB line", "line.vcf",
         [&](std::ofstream& f) {
             f << "BEGIN:VCARD\nFN:Huge\nNOTE:";
             repeat(f, std::string(1024, 'x'), 100 * 1024);
             f << "\nEND:VCARD\n" << good;
         },
         1, "card skipped: line 3 is longer than", 1},
        {"a 50 MB note folded over many lines", "folded.vcf",
         [&](std::ofstream& f) {
             f << "BEGIN:VCARD\nFN:Folded\nNOTE:x\n";
             repeat(f, " " + std::string(74, 'y') + "\n", (50u << 20) / 76);
             f << "END:VCARD\n" << good;
         },
         1, "card skipped: line 3 is longer than", 1},
        {"70,000 note lines", "notes.vcf",
         [&](std::ofstream& f) {
             f << "BEGIN:VCARD\nFN:Notes\nNOTE:";
             // Each piece is the three bytes a, backslash, n: an escaped line break, so one
             // physical line holds 70000 note lines.
             repeat(f, "a\\n", 70000);
             f << "\nEND:VCARD\n" << good;
         },
         1, "card skipped: more than 65535 note lines", 1},
        {"60,000 unknown properties", "props.vcf",
         [&](std::ofstream& f) {
             f << "BEGIN:VCARD\nFN:Props\n";
             // Unknown properties below the line limit are kept (status 0) and reported as moved
             // into a note, so both cards are counted.
             for (int i = 0; i < 60000; ++i) f << "X-P" << i << ":v\n";
             f << "END:VCARD\n" << good;
         },
         0, "X-P59999 in a note", 2},
        {"200,000 properties in one card", "lines.vcf",
         [&](std::ofstream& f) {
             f << "BEGIN:VCARD\nFN:Lines\n";
             // 200000 short lines: no line is long, only the count exceeds the limit.
             repeat(f, "X-A:1\n", 200000);
             f << "END:VCARD\n" << good;
         },
         1, "card skipped: more than 100000 lines", 1},
        {"a 40 MB photo", "photo.vcf",
         [&](std::ofstream& f) {
             f << "BEGIN:VCARD\nFN:Photo\nPHOTO;ENCODING=b:";
             // No good card follows this time; the one imported address is Photo itself, kept
             // without its photo.
             repeat(f, std::string(1024, 'Q'), 40 * 1024);
             f << "\nEND:VCARD\n";
         },
         0, "photo left out", 1},
        {"a million junk lines", "junk.vcf", [&](std::ofstream& f) { repeat(f, "junk\n", 1000000); f << good; }, 1,
         "junk.vcf:1: not a vCard line, left out (1000000 like it in all", 1},
        {"200,000 unknown CSV columns", "cols.csv",
         [&](std::ofstream& f) {
             f << "Name";
             // 200000 header columns on one header line, followed by a single data row.
             for (int i = 0; i < 200000; ++i) f << ",C" << i;
             f << "\nA\n";
         },
         1, "the file is left out", 0},
        {"a CSV row of 900,000 cells", "cells.csv",
         [&](std::ofstream& f) {
             f << "Name,E-mail\nA,a@x";
             // 900000 commas make a row of 900002 cells; the rows around it must still import.
             repeat(f, ",", 900000);
             f << "\nB,b@x\n";
         },
         1, "row skipped: more than 4096 columns", 1},
        {"a quoted CSV field of 300,000 lines", "field.csv",
         [&](std::ofstream& f) {
             f << "Name,Notes\nA,\"";
             // 300000 line breaks inside one quoted field, so the row spans many physical lines.
             repeat(f, "line\n", 300000);
             f << "\"\nB,ok\n";
         },
         1, "row skipped: larger than", 1},
    };
    const char* preload = std::getenv("LD_PRELOAD");
    // Valgrind is recognised by its preload library in LD_PRELOAD.
    const bool under_valgrind = preload != nullptr && std::string_view(preload).find("vgpreload") != std::string_view::npos;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(c.file, c.write);
        // Each case gets its own book path, so one case's book never counts in another's summary.
        const std::string book_path = path(std::string(c.file) + ".LST");
        const Child r = run_book(dir, {"import", path(c.file), "--into", book_path});
        EXPECT_EQ(r.status, c.status) << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err.substr(0, 2000);
        // Under valgrind the child is forked from the much larger valgrind process, and the peak
        // the kernel reports includes what it had before it ran the command.
        if (!under_valgrind) {
            EXPECT_LT(r.peak_kb, bound_kb);
        }
        // The summary is one line; the report of the faults a few.
        EXPECT_LT(std::count(r.err.begin(), r.err.end(), '\n'), 5) << r.err.substr(0, 2000);
        // The summary starts at the last "quillmarker-book: " in stderr.
        const std::string summary = r.err.substr(r.err.rfind("quillmarker-book: "));
        if (c.imported > 0)
            EXPECT_NE(summary.find("now holds " + std::to_string(c.imported) + " address"), std::string::npos) << summary;
        else
            EXPECT_FALSE(fs::exists(book_path)) << summary;
        // Inputs are up to 100 MB, so each is removed before the next is made.
        fs::remove(path(c.file));
    }
}

TEST_F(BookToolLimits, ExportRefusesTheBookAndAnyBookAndSaysWhenItCannotWrite) {
    const std::string card = "BEGIN:VCARD\nFN:Ann\nEMAIL:ann@example.org\nEND:VCARD\n";
    std::ofstream(path("in.vcf")) << card;
    // Both books come from the same card. hard.vcf will share BOOK.LST's file, while OTHER.LST is
    // a separate file.
    ASSERT_EQ(run_book(dir, {"import", path("in.vcf"), "--into", path("BOOK.LST")}).status, 0);
    ASSERT_EQ(run_book(dir, {"import", path("in.vcf"), "--into", path("OTHER.LST")}).status, 0);
    const std::string book = slurp(path("BOOK.LST")), other = slurp(path("OTHER.LST"));
    ASSERT_EQ(symlink(path("BOOK.LST").c_str(), path("link.vcf").c_str()), 0);
    ASSERT_EQ(link(path("BOOK.LST").c_str(), path("hard.vcf").c_str()), 0);
    fs::create_directory(path("folder"));
    // A file with content already there, for the case where export replaces it.
    std::ofstream(path("old.vcf")) << "old";

    struct Case {
        const char* what;
        std::string output;
        int status;
        const char* report;
    };
    const Case cases[] = {
        {"the book itself", path("BOOK.LST"), 2, "it is the book being exported"},
        {"a link to the book", path("link.vcf"), 2, "it is the book being exported"},
        {"a hard link to the book", path("hard.vcf"), 2, "it is the book being exported"},
        {"another book", path("OTHER.LST"), 2, "it is a Quillmarker book"},
        {"a directory", path("folder"), 2, "it is a directory"},
        {"a full disk", "/dev/full", 2, "No space left on device"},
        {"a directory that does not exist", path("nowhere/out.vcf"), 2, "No such file or directory"},
        {"a new file", path("new.vcf"), 0, ""},
        {"a file replaced", path("old.vcf"), 0, ""},
        {"standard output", "-", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Child r = run_book(dir, {"export", path("BOOK.LST"), "--output", c.output});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
        // No export, refused or not, may change either book.
        EXPECT_EQ(slurp(path("BOOK.LST")), book);
        EXPECT_EQ(slurp(path("OTHER.LST")), other);
        if (c.status == 0) {
            const std::string written = c.output == "-" ? r.out : slurp(c.output);
            // rfind with position 0 is a starts-with check: the output begins with a card with
            // CRLF line ends.
            EXPECT_EQ(written.rfind("BEGIN:VCARD\r\n", 0), 0u);
        }
    }
    // Refusing the link leaves it a symlink and does not replace it with a file.
    EXPECT_TRUE(fs::is_symlink(path("link.vcf")));

    // Every command whose standard output is a full disk says so and fails.
    const std::vector<std::vector<std::string>> to_full = {
        {"export", path("BOOK.LST")}, {"query", "ann", path("BOOK.LST")}, {"check", path("BOOK.LST")}, {"--help"}};
    for (const auto& args : to_full) {
        SCOPED_TRACE(args[0]);
        // Writing to /dev/full fails with ENOSPC, which each command must report.
        const Child r = run_book(dir, args, "/dev/full");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    }
}

TEST_F(BookToolLimits, ImportSaysWhatAFileIsWhenItIsNoCardsAndMakesNoBookOfNothing) {
    std::ofstream(path("in.vcf")) << good_card("Ann");
    ASSERT_EQ(run_book(dir, {"import", path("in.vcf"), "--into", path("BOOK.LST")}).status, 0);
    std::ofstream(path("nul.vcf"), std::ios::binary) << std::string("BEGIN:VCARD\nFN:A\0B\nEND:VCARD\n", 28);
    // Eight bytes starting with the UTF-32 little-endian byte order mark.
    std::ofstream(path("u32.vcf"), std::ios::binary) << std::string("\xFF\xFE\0\0B\0\0\0", 8);
    // Terminal escape bytes in the name and non-ASCII bytes in the note; the report must show them
    // as text.
    std::ofstream(path("evil.vcf"), std::ios::binary) << "BEGIN:VCARD\nFN:\x1B]0;owned\x07" "Eve\nNOTE:\xE2\x80\xAE\nEND:VCARD\n";
    // A file of zero bytes.
    std::ofstream(path("empty.vcf")) << "";

    struct Case {
        const char* what;
        std::string input;
        int status;
        std::string report;
    };
    const Case cases[] = {
        {"a book", path("BOOK.LST"), 2, "is a Quillmarker book, not a vCard or CSV file: open it in Quillmarker, or export it"},
        {"a NUL byte", path("nul.vcf"), 2, "is not a text file (a NUL byte on line 2)"},
        {"UTF-32", path("u32.vcf"), 2, "UTF-32, which is not read"},
        {"nothing in it", path("empty.vcf"), 0, "no address to import; " + path("NEW.LST") + " not created"},
        {"escapes in a name", path("evil.vcf"), 0, "\\x1B]0;owned\\x07" "Eve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Child r = run_book(dir, {"import", c.input, "--into", path("NEW.LST")});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
        // In no case may a raw ESC byte reach stderr.
        EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
        // The escapes case is last and may create NEW.LST, so the earlier checks for no NEW.LST
        // are not affected by it.
        if (c.status != 0 || c.input == path("empty.vcf")) {
            EXPECT_FALSE(fs::exists(path("NEW.LST")));
        }
    }
}

}  // namespace
