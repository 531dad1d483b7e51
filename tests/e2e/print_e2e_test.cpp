// Printing from the real binary in tmux: the Print menu opened with P, a label
// and a paper feed sent to file ports, and an address sheet through a real
// CUPS spooler.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cups.h"
#include "support/tmux.h"

namespace {

using namespace e2e;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (up to `seconds`) until the file holds `text`; returns what it holds then.
std::string wait_for_file(const std::string& path, const std::string& text, int seconds = 10) {
    std::string got;
    for (int i = 0; i < seconds * 10; ++i) {
        got = read_all(path);
        if (got.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return got;
}

// Starts the program past its title screen with the ports set by `exports`.
void start(Tmux& t) {
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
}

// Types one address with only a name; the menu bar has the keyboard afterwards.
void type_address(Tmux& t, const std::string& name) {
    t.keys("e");
    ASSERT_TRUE(t.wait_for("Name:")) << t.screen();
    t.keys("-l '" + name + "'");
    t.keys("Enter Enter Enter Enter Enter Enter Enter Enter Enter");
    ASSERT_TRUE(t.wait_for("ORIGINAL")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for("ESC-Menu")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
}

TEST(PrintEndToEnd, POpensThePrintMenuAndALabelGoesToAFilePort) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t("export QUILLMARKER_LPT1=label.prn; " + wrapped());
    start(t);
    type_address(t, "Ada Lovelace");
    t.keys("p");
    ASSERT_TRUE(t.wait_for("Calendar   Options   Exit")) << t.screen();
    EXPECT_NE(t.row(4).find("Envelope   Address   Label   Calendar   Options   Exit"), std::string::npos) << t.screen();
    t.keys("l");
    EXPECT_EQ(wait_for_file(t.dir() + "/label.prn", "\r\n\r\n\r\n\r\n"), "\r\n\r\n Ada Lovelace\r\n\r\n\r\n\r\n");
}

TEST(PrintEndToEnd, OptionsStepThePortAndFeedThePaperThere) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t("export QUILLMARKER_LPT1=one.prn QUILLMARKER_LPT2=two.prn; " + wrapped());
    start(t);
    t.keys("p");
    ASSERT_TRUE(t.wait_for("Options")) << t.screen();
    t.keys("o");
    ASSERT_TRUE(t.wait_for("Line Feed")) << t.screen();
    EXPECT_NE(t.row(8).find("Port LPT1"), std::string::npos) << t.screen();
    t.keys("p");
    ASSERT_TRUE(t.wait_for("LPT2")) << t.screen();
    t.keys("l");
    EXPECT_EQ(wait_for_file(t.dir() + "/two.prn", "\n"), "\n");
    EXPECT_FALSE(std::filesystem::exists(t.dir() + "/one.prn"));
}

// A destination that never takes the job: what the program shows meanwhile, and what it
// says once the user stops the job.
struct BlockingPort {
    const char* what;
    const char* port;       // QUILLMARKER_LPT1
    const char* setup;      // run in the scratch directory before the program starts
    const char* waiting;    // on the screen while the job waits
    const char* reason;     // on the message row after ESC and Yes; "" for none
    bool reader_first;      // a first label goes to a reader, which then leaves
};

const std::vector<BlockingPort> BLOCKING_PORTS = {
    {"a FIFO nobody reads", "port.fifo", "mkfifo port.fifo", "NOT CONNECTED", "port.fifo: nothing reads from it", false},
    {"a FIFO whose reader left", "port.fifo", "mkfifo port.fifo; (cat port.fifo > first.txt; echo left > reader.left) &", "NOT CONNECTED",
     "port.fifo: nothing reads from it", true},
    {"a command that never ends", "|sleep 1000 & echo $! > sleeper.pid; wait", "", "Printing", "", false},
    {"the book itself", "BOOK.LST", "", "NOT CONNECTED", "BOOK.LST is an address book, not a printer", false},
};

// Whether the process is gone (one that has ended but waits to be reaped counts as gone).
bool process_gone(const std::string& pid) {
    return run_command("ps -o stat= -p " + pid + " 2>/dev/null | grep -qv '^Z' || echo gone").find("gone") !=
           std::string::npos;
}

// The scratch directory's book with Ada, loaded; Grace Hopper typed and not yet saved;
// a label of her sent to the port, which now keeps the job waiting.
void wait_on_port(Tmux& t, const BlockingPort& c) {
    std::ofstream(t.dir() + "/people.vcf") << "BEGIN:VCARD\nVERSION:3.0\nFN:Ada Lovelace\nEND:VCARD\n";
    int status = -1;
    const std::string made = run_command("cd " + t.dir() + " && " + BOOK_BIN + " import people.vcf --into BOOK.LST 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    ASSERT_TRUE(load_from_title(t, "BOOK.LST", "Ada Lovelace")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    // Edit opens on Ada; New makes a record before her, and the name goes into it.
    t.keys("e");
    ASSERT_TRUE(t.wait_for("\"ORIGINAL\"")) << t.screen();
    t.keys("n");
    ASSERT_TRUE(t.wait_for("\"NEW\"")) << t.screen();
    t.keys("-l 'Grace Hopper'");
    t.keys("Enter Enter Enter Enter Enter Enter Enter Enter Enter");
    ASSERT_TRUE(t.wait_for("\"ORIGINAL\"")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    t.keys("p");
    ASSERT_TRUE(t.wait_for("Calendar   Options   Exit")) << t.screen();
    if (c.reader_first) {
        t.keys("l");
        ASSERT_NE(t.wait_for_file("first.txt", "Grace Hopper").find("Grace Hopper"), std::string::npos) << t.screen();
        // The reader ends once the label is all there; only then is the FIFO without one.
        ASSERT_EQ(t.wait_for_file("reader.left", "left"), "left\n");
    }
    t.keys("l");
    ASSERT_TRUE(t.wait_for_row(1, c.waiting)) << t.screen();
}

std::string program_with_pid(const BlockingPort& c) {
    return std::string(c.setup) + "\nexport QUILLMARKER_LPT1='" + c.port + "'; stty -g > before; bash -c 'echo $$ > pid; exec " +
           BIN + "'; echo EXIT=$? > exit; stty -g > after; echo AFTER-RUN; sleep 60";
}

TEST(PrintEndToEnd, APortThatNeverTakesTheJobLeavesEscAndF2Working) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    for (const BlockingPort& c : BLOCKING_PORTS) {
        SCOPED_TRACE(c.what);
        Tmux t(program_with_pid(c));
        wait_on_port(t, c);
        if (HasFatalFailure()) return;

        t.keys("F2");
        EXPECT_NE(t.wait_for_file("BOOK.LST", "Grace Hopper").find("Grace Hopper"), std::string::npos) << t.screen();
        EXPECT_TRUE(t.wait_for_row(1, c.waiting)) << "still waiting after the save\n" << t.screen();

        const std::string sleeper = t.file("sleeper.pid");
        t.keys("Escape");
        ASSERT_TRUE(t.wait_for("Do you wish to stop printing?")) << t.screen();
        t.keys("y");
        if (*c.reason) {
            EXPECT_TRUE(t.wait_for_row(1, c.reason)) << t.screen();
        }
        EXPECT_TRUE(t.wait_for_row(25, "ESC-")) << t.screen();
        if (!sleeper.empty()) {
            // The command's own children go with it.
            bool gone = false;
            for (int i = 0; i < 100 && !(gone = process_gone(sleeper.substr(0, sleeper.find('\n')))); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(gone) << "sleep " << sleeper << " outlived the stopped job";
        }
        EXPECT_EQ(t.file("exit"), "") << "the program is still running";
    }
}

TEST(PrintEndToEnd, APortThatNeverTakesTheJobLeavesTheRescueOnSigterm) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    for (const BlockingPort& c : BLOCKING_PORTS) {
        SCOPED_TRACE(c.what);
        Tmux t(program_with_pid(c));
        wait_on_port(t, c);
        if (HasFatalFailure()) return;
        const std::string pid = t.file("pid");
        ASSERT_FALSE(pid.empty());
        kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
        ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
        EXPECT_EQ(t.file("exit"), "EXIT=" + std::to_string(128 + SIGTERM) + "\n");
        // The rescue file is the one book beside BOOK.LST that holds the unsaved address.
        std::string rescued;
        for (const auto& e : std::filesystem::directory_iterator(t.dir())) {
            std::string extension = e.path().extension().string();
            for (char& ch : extension) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (e.path().filename() != "BOOK.LST" && extension == ".LST" &&
                read_all(e.path().string()).find("Grace Hopper") != std::string::npos)
                rescued = e.path().filename().string();
        }
        EXPECT_FALSE(rescued.empty()) << "no rescue file in " << t.dir();
        EXPECT_EQ(read_all(t.dir() + "/BOOK.LST").find("Grace Hopper"), std::string::npos) << "the book was not saved";
    }
}

// Through a real spooler: a server of the test's own (no root, no system queue) with a
// text printer whose device is a file.
TEST(PrintEndToEnd, AnAddressSheetThroughTheCupsSpooler) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    PrivateCups cups;
    if (!cups.ready()) GTEST_SKIP() << cups.why();
    const std::string path = cups.add_queue("qmtest", "-m drv:///cupsfilters.drv/textonly.ppd");
    ASSERT_FALSE(path.empty()) << cups.why();

    const std::string name = "Ada Spooled";
    Tmux t("export CUPS_SERVER='" + cups.socket() + "' QUILLMARKER_LPT1='|lp -d qmtest'; " + wrapped());
    start(t);
    type_address(t, name);
    t.keys("p");
    ASSERT_TRUE(t.wait_for("Options")) << t.screen();
    t.keys("a");
    const std::string printed = wait_for_file(path, name, 30);
    EXPECT_NE(printed.find(name), std::string::npos) << "the job did not reach " << path << ":\n" << printed;
    EXPECT_EQ(t.row(1).find("Printer error"), std::string::npos) << t.screen();
}

// The PDF route: a queue named PDF that makes PDF files, reached with `|lp -d PDF`, and
// Print, Options saying where LPT2 goes.
TEST(PrintEndToEnd, ALabelBecomesAPdfThroughLpToAPdfQueue) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    if (run_command("command -v pdfinfo pdftoppm").empty()) GTEST_SKIP() << "poppler-utils not installed";
    if (run_command("command -v tesseract").empty()) GTEST_SKIP() << "tesseract-ocr not installed";
    PrivateCups cups;
    if (!cups.ready()) GTEST_SKIP() << cups.why();
    const std::string pdf = cups.add_pdf_queue("PDF");
    ASSERT_FALSE(pdf.empty()) << cups.why();

    Tmux t("export CUPS_SERVER='" + cups.socket() + "' QUILLMARKER_LPT2='|lp -d PDF'; " + wrapped());
    start(t);
    type_address(t, "Ada Lovelace");
    t.keys("p");
    ASSERT_TRUE(t.wait_for("Options")) << t.screen();
    t.keys("o");
    ASSERT_TRUE(t.wait_for_row(1, "LPT1: ")) << t.screen();
    t.keys("p");
    ASSERT_TRUE(t.wait_for_row(1, "LPT2: |lp -d PDF")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for_row(4, "Envelope")) << t.screen();
    t.keys("l");
    EXPECT_NE(wait_for_file(pdf, "%%EOF", 30).find("%%EOF"), std::string::npos) << "no PDF in " << pdf;
    const std::string info = run_command("pdfinfo '" + pdf + "' 2>&1");
    const size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(pages + 6)), 1) << info;
    EXPECT_TRUE(read_all(pdf).starts_with("%PDF-")) << "a PDF file and nothing before it";
    // The spooler's text filter embeds its font without a map back to the letters, so the
    // text layer (pdftotext) holds only glyph numbers: the page is rendered and read the way
    // a person reads it instead.
    const std::string page = pdf + "-page";
    run_command("pdftoppm -r 300 -gray -png -singlefile '" + pdf + "' '" + page + "' 2>&1");
    const std::string seen = run_command("tesseract '" + page + ".png' - 2>/dev/null");
    EXPECT_NE(seen.find("Ada Lovelace"), std::string::npos) << "the rendered page reads:\n" << seen;
    EXPECT_NE(cups.documents().find("Ada Lovelace"), std::string::npos) << "the job the spooler was given";
    EXPECT_EQ(t.row(1).find("Printer error"), std::string::npos) << t.screen();
}

}  // namespace
