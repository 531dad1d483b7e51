// Two writers, one book, through the real binaries in tmux: a second copy of the program
// and quillmarker-book change the book that a first copy has loaded, and what F2 in the
// first then does; a rescue file left behind is named at the next start.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "model/book.h"
#include "model/book_file.h"
#include "platform/fileio.h"
#include "support/harness.h"
#include "support/tmux.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

bool eventually(const std::function<bool()>& check) {
    for (int i = 0; i < 100; ++i) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void write_book(const std::string& path, const Names& names) {
    reset_all();
    for (const std::string& name : names) add_address(name);
    std::ofstream(path, std::ios::binary) << encode_book();
}

const std::string QUESTION = "File changed elsewhere; do you wish to replace it?";
const Names OURS = {"Ada Lovelace", "Charles Babbage", "Grace Hopper"};

TEST(TwoWritersEndToEnd, WhatFTwoDoesAfterAnotherProgramChangedTheBook) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux first(BIN + "; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    const std::string book = first.dir() + "/people.LST";
    write_book(book, OURS);
    Tmux second("cd " + first.dir() + "; " + BIN + "; echo AFTER-RUN; sleep 60");
    ASSERT_TRUE(load_from_title(first, "people.LST", "Ada Lovelace")) << first.screen();
    ASSERT_TRUE(load_from_title(second, "people.LST", "Ada Lovelace")) << second.screen();

    // The second copy deletes its current address and saves: the first has not seen that.
    settle();
    second.keys("Escape");
    ASSERT_TRUE(second.wait_for_row(25, "ESC-Cancel")) << second.screen();
    settle();
    second.keys("e");
    ASSERT_TRUE(second.wait_for("\"ORIGINAL\"")) << second.screen();
    second.keys("d");
    ASSERT_TRUE(second.wait_for_row(1, "Do you wish to delete this address?")) << second.screen();
    second.keys("y");
    ASSERT_TRUE(second.wait_gone("Do you wish to delete")) << second.screen();
    second.keys("F2");
    ASSERT_TRUE(eventually([&] { return book_file_names(book).size() == 2; })) << second.screen();
    EXPECT_EQ(second.row(1).find(QUESTION), std::string::npos) << "the book was as the second copy loaded it";
    const Names theirs = book_file_names(book);

    struct Case {
        const char* what;
        std::function<void()> change;  // after which the first copy presses F2
        const char* answer;            // to the question, when it comes ("" when it must not)
        std::string message;           // on the message row instead ("" none)
        Names file_after;              // the book file's names afterwards (empty: not a book file)
    };
    const std::string in_dir = "cd " + first.dir() + " && ";
    FileLock held;  // this test process is the other program that holds the book's lock
    const Case cases[] = {
        {"another copy's save, then No", [] {}, "n", "", theirs},
        {"an import, then Yes",
         [&] {
             std::ofstream(first.dir() + "/more.vcf") << "BEGIN:VCARD\nVERSION:3.0\nFN:Dorothy Vaughan\nEND:VCARD\n";
             int status = -1;
             const std::string out = run_command(in_dir + BOOK_BIN + " import more.vcf --into people.LST 2>&1", &status);
             ASSERT_EQ(status, 0) << out;
         },
         "y", "", OURS},
        {"deletion: written anew without a question", [&] { fs::remove(book); }, "", "", OURS},
        {"another program holds the lock",
         [&] { ASSERT_EQ(lock_file(book, held, 0), FileError::NONE); }, "",
         "File in use; unable to save file. . .press a key.", OURS},
        {"a directory in its place",
         [&] {
             unlock_file(held);
             fs::remove(book);
             fs::create_directory(book);
         },
         "", "Directory name; unable to save file. . .press a key.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        settle();
        first.keys("F2");
        if (*c.answer) {
            ASSERT_TRUE(first.wait_for_row(1, QUESTION)) << first.screen();
            first.keys(c.answer);
            ASSERT_TRUE(first.wait_gone(QUESTION)) << first.screen();
        }
        if (!c.message.empty()) {
            ASSERT_TRUE(first.wait_for_row(1, c.message)) << first.screen();
            first.keys("Space");
            ASSERT_TRUE(first.wait_gone(c.message)) << first.screen();
        }
        if (c.file_after.empty()) {
            EXPECT_TRUE(fs::is_directory(book));
        } else {
            EXPECT_TRUE(eventually([&] { return book_file_names(book) == c.file_after; }))
                << testing::PrintToString(book_file_names(book)) << "\n" << first.screen();
        }
        EXPECT_EQ(first.row(1).find(QUESTION), std::string::npos) << first.screen();
    }
}

// Killed by SIGKILL while saving is beyond help, but a crash or hang-up leaves a rescue file;
// the next start in that directory names it until the first key.
TEST(TwoWritersEndToEnd, TheNextStartNamesTheNewestRescueFile) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + "; echo AFTER-RUN; sleep 60");
    write_book(t.dir() + "/RESCUE1.LST", {"Older"});
    write_book(t.dir() + "/RESCUE2.LST", {"Newer"});
    std::ofstream(t.dir() + "/RESCUE3.LST") << "not a book";
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(t.dir() + "/RESCUE1.LST", old_time);
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for_row(1, "Rescue files, newest RESCUE2.LST; File, Load opens it.")) << t.screen();
    t.keys("f");
    ASSERT_TRUE(t.wait_for("Active list:")) << "the key goes on to act\n" << t.screen();
    EXPECT_EQ(t.row(1).find("Rescue"), std::string::npos) << t.screen();
    // The file list shows the names whole.
    EXPECT_TRUE(t.wait_for("RESCUE1.LST")) << t.screen();
    EXPECT_NE(t.screen().find("RESCUE2.LST"), std::string::npos) << t.screen();
}

// With a book on the command line, the message stands over the book's page, not over an empty one.
TEST(TwoWritersEndToEnd, TheRescueMessageStandsOverTheBookGivenAtStart) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + " PEOPLE.LST; echo AFTER-RUN; sleep 60");
    write_book(t.dir() + "/PEOPLE.LST", {"Ada Lovelace"});
    write_book(t.dir() + "/RESCUE1.LST", {"Older"});
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for_row(1, "Rescue file RESCUE1.LST found; File, Load opens it.")) << t.screen();
    EXPECT_TRUE(t.wait_for("Ada Lovelace")) << t.screen();
}

}  // namespace
