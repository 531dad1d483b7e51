/*
 * Tests the list table helpers: resetting the slots, counting named lists, drawing the centred
 * title rule, and the refusal messages that wait for a key. Each test starts from reset_all and a
 * cleared screen.
 */
#include <gtest/gtest.h>

#include "screens/book/browser.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "support/harness.h"

namespace {

// The pieces are multibyte rule characters, so n counts screen cells.
std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

class ListTable : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        clear_screen(0x00, 0x00);
    }
};

TEST_F(ListTable, ResetGivesEachSlotItsBit) {
    lists.slots[3].name = "x";
    lists.active = 2;
    reset_lists();
    EXPECT_EQ(lists.active, 0);
    EXPECT_EQ(lists.slots[0].name, "Entire List");
    EXPECT_EQ(lists.slots[0].mask, 0);
    for (int k = 1; k <= LIST_SLOTS; ++k) {
        EXPECT_TRUE(lists.slots[k].name.empty());
        // Slot k gets bit k - 1: slot 1 gets 1, slot 2 gets 2, and slot 3 gets 4.
        EXPECT_EQ(lists.slots[k].mask, 1u << (k - 1));
    }
}

TEST_F(ListTable, CountLooksAtTheFirstTwoSlotsOnly) {
    EXPECT_EQ(count_named_lists(), 0);
    lists.slots[3].name = "third";
    // A name in slot 3 alone still counts as zero lists.
    EXPECT_EQ(count_named_lists(), 0);
    lists.slots[2].name = "second";
    EXPECT_EQ(count_named_lists(), 2);
    lists.slots[1].name = "first";
    lists.slots[2].name.clear();
    EXPECT_EQ(count_named_lists(), 1);
}

TEST_F(ListTable, TitleRuleCentresTheName) {
    draw_list_title(1);
    // The argument picks the double rule (1) or the single rule (0). " Entire List " takes 13 of
    // the 50 cells, leaving 18 on the left and 19 on the right, so the odd cell goes to the right.
    EXPECT_EQ(row_text(3, 1, 50), repeat("═", 18) + " Entire List " + repeat("═", 19));
    EXPECT_EQ(attr_at(19, 3), 0x00);
    EXPECT_EQ(attr_at(31, 3), 0x00);
    EXPECT_EQ(row_text(3, 20, 30), "Entire List");
    EXPECT_TRUE(attrs_are(3, 20, 30, 0x06));

    lists.slots[1].name = "Friends";
    lists.active = 1;
    draw_list_title(0);
    EXPECT_EQ(row_text(3, 1, 50), repeat("─", 20) + " Friends " + repeat("─", 21));

    lists.slots[0].name.clear();
    lists.active = 0;
    draw_list_title(1);
    // An empty name leaves an unbroken rule.
    EXPECT_EQ(row_text(3, 1, 50), repeat("═", 50));
}

TEST_F(ListTable, RefusalsLeaveTheKeyForTheScreenBelow) {
    script({key(KEY_F1)});
    run_script([] { say_empty_list(); });
    // The refusal returns with the key still queued and row 1 cleared.
    EXPECT_EQ(input.queue.size(), 1u);
    EXPECT_TRUE(attrs_are(1, 1, 61, 0x00));
    script({key(KEY_ESC)});
    bool shown = false;
    run_script([&] {
        say_no_lists();
        shown = true;
    });
    EXPECT_TRUE(shown);
}

}  // namespace
