// Printing from the real binary in tmux: the Print menu opened with P, a label
// and a paper feed sent to file ports, and an address sheet through a real
// CUPS spooler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

// The CUPS queue `.ci/run` makes: a text-only printer whose device is a file.
constexpr const char* CUPS_QUEUE = "qmtest";

TEST(PrintEndToEnd, AnAddressSheetThroughTheCupsSpooler) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    if (run_command("lpstat -r 2>/dev/null").find("scheduler is running") == std::string::npos)
        GTEST_SKIP() << "no CUPS scheduler reachable (.ci/run starts cupsd and makes the queue " << CUPS_QUEUE << ")";
    int status = 0;
    std::string device = run_command(std::string("lpstat -v ") + CUPS_QUEUE + " 2>/dev/null", &status);
    if (status != 0 || device.find(": ") == std::string::npos)
        GTEST_SKIP() << "CUPS runs but has no queue " << CUPS_QUEUE << " (.ci/run makes it)";
    // "device for qmtest: file:///tmp/qm-cups/qmtest.out"; some versions leave out the scheme.
    std::string path = device.substr(device.find(": ") + 2);
    path.erase(path.find_last_not_of("\n ") + 1);
    if (path.rfind("file:", 0) == 0) path.erase(0, 5);
    while (path.rfind("//", 0) == 0) path.erase(0, 1);
    ASSERT_EQ(path.front(), '/') << device;
    std::filesystem::remove(path);

    const std::string name = "Ada Spooled " + std::to_string(getpid());
    Tmux t(std::string("export QUILLMARKER_LPT1='|lp -d ") + CUPS_QUEUE + "'; " + wrapped());
    start(t);
    type_address(t, name);
    t.keys("p");
    ASSERT_TRUE(t.wait_for("Options")) << t.screen();
    t.keys("a");
    const std::string printed = wait_for_file(path, name, 30);
    EXPECT_NE(printed.find(name), std::string::npos) << "the job did not reach " << path << ":\n" << printed;
    EXPECT_EQ(t.row(1).find("Printer error"), std::string::npos) << t.screen();
}

}  // namespace
