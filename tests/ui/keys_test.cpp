// The one key dispatch, the key loop and the pull-down runner every screen is built on.
#include <gtest/gtest.h>

#include <vector>

#include "support/harness.h"
#include "ui/pull_down.h"
#include "ui/ui.h"

namespace {

// Records what the hooks, actions and unbound handler saw in one case. An action that sets done
// ends run_key_loop.
struct Seen {
    std::vector<HelpTopic> help;
    int saves = 0;
    int idles = 0;
    std::vector<KeyEvent> acted;
    std::vector<KeyEvent> unbound;
    bool done = false;
};
// Global because the hooks are capture-less lambdas and key_action takes plain functions, so
// neither can reach a local.
Seen seen;

// Help pages as the screens number theirs: the toolkit only hands them on.
constexpr HelpTopic A_TOPIC{5}, ANOTHER_TOPIC{4};

class Keys : public ::testing::Test {
protected:
    // Also called inside tests to reset both the harness and seen between cases. Each hook only
    // records, so every count is a direct tally of calls.
    void SetUp() override {
        reset_all();
        seen = Seen{};
        ui_hooks.help = [](HelpTopic t) { seen.help.push_back(t); };
        ui_hooks.quick_save = [] { ++seen.saves; };
        ui_hooks.idle = [] { ++seen.idles; };
    }
};

void act(const KeyEvent& k) { seen.acted.push_back(k); }
// Records the key and sets seen.done, which the loop below watches through KeyLoop::done.
void finish(const KeyEvent& k) {
    seen.acted.push_back(k);
    seen.done = true;
}
// Claims only lower-case letters by returning true. Anything else returns false and falls through
// to refusal.
bool take_letters(void*, const KeyEvent& k) {
    if (k.ascii < 'a' || k.ascii > 'z') return false;
    seen.unbound.push_back(k);
    return true;
}

// The true flag lets letter_key('S') match either case, while the other entries need an exact key.
constexpr KeyBinding TABLE[] = {
    {letter_key('S'), true, key_action<act>},  // S in either case
    {KEY_F2, false, key_action<act>},      // this screen's own F2
    {KEY_UP, false, key_action<act>},
    {KEY_ENTER, false, key_action<finish>},
};

TEST_F(Keys, DispatchRunsTheBindingThenTheDefaultsThenTheUnboundHandler) {
    struct Case {
        const char* name;
        KeyEvent key;
        HelpTopic help;
        int acted, helps, saves, unbound, tones;
    };
    // Checks the order: a table binding wins, then F1 help for the screen's topic and F2 quick
    // save, then the unbound handler, and only then a refusal, seen as two tones. Alt+S (scan
    // 0x1F, ASCII 0) fails the letter match and is refused, and with HELP_NONE, F1 has no default
    // and is refused too.
    const Case cases[] = {
        {"bound letter, capital", {0x1F, 'S'}, A_TOPIC, 1, 0, 0, 0, 0},
        {"bound letter, small", {0x1F, 's'}, A_TOPIC, 1, 0, 0, 0, 0},
        {"Alt+S has no ASCII and is not the letter", {0x1F, 0}, A_TOPIC, 0, 0, 0, 0, 2},
        {"F1 without a binding shows the screen's topic", KEY_F1, A_TOPIC, 0, 1, 0, 0, 0},
        {"F2 bound by the table overrides the quick save", KEY_F2, A_TOPIC, 1, 0, 0, 0, 0},
        {"a letter the table lacks goes to the unbound handler", {0x20, 'd'}, A_TOPIC, 0, 0, 0, 1, 0},
        {"what nobody takes is refused", KEY_DOWN, A_TOPIC, 0, 0, 0, 0, 2},
        {"without a topic F1 is refused like any key", KEY_F1, HELP_NONE, 0, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        dispatch_key(TABLE, c.key, c.help, take_letters);
        EXPECT_EQ(static_cast<int>(seen.acted.size()), c.acted) << c.name;
        EXPECT_EQ(static_cast<int>(seen.help.size()), c.helps) << c.name;
        EXPECT_EQ(seen.saves, c.saves) << c.name;
        EXPECT_EQ(static_cast<int>(seen.unbound.size()), c.unbound) << c.name;
        EXPECT_EQ(static_cast<int>(speaker.tones.size()), c.tones) << c.name;
        if (c.helps) {
            EXPECT_EQ(seen.help[0], c.help) << c.name;
        }
    }
    // The quick save answers F2 when the table does not bind it.
    SetUp();
    // With an empty table and no unbound handler, F2 reaches the quick-save hook.
    dispatch_key({}, KEY_F2, ANOTHER_TOPIC);
    EXPECT_EQ(seen.saves, 1);
}

TEST_F(Keys, LoopEndsOnTheKeyThatSetsDoneAndTurnsTheKeypadIntoCursorKeys) {
    input.num_lock = true;
    const KeyEvent keypad_8{0x48, '8'};
    script({key(keypad_8), key(KEY_ENTER), key(KEY_UP)});
    KeyLoop loop{.keys = TABLE, .help = A_TOPIC, .done = &seen.done};
    // run_script returns true only if the loop returns before the script runs out.
    ASSERT_TRUE(run_script([&] { run_key_loop(loop); }));
    ASSERT_EQ(seen.acted.size(), 2u);
    // Num Lock is set above, so the loop turns keypad 8 into Up before matching the table.
    EXPECT_EQ(seen.acted[0], KEY_UP) << "keypad 8 under Num Lock is Up";
    EXPECT_EQ(seen.acted[1], KEY_ENTER);
    const int idles_at_end = seen.idles;
    // The idle hook runs while the loop waits for keys.
    EXPECT_GT(idles_at_end, 0);
    // The loop stops at Enter without reading further, so the trailing Up is still in the script
    // or the queue.
    EXPECT_FALSE(fake.script.empty() && input.queue.empty()) << "the key after Enter is left for whoever reads next";

    // Without the translation the keypad digit is just a key the table lacks.
    SetUp();
    input.num_lock = true;
    script({key(keypad_8), key(KEY_ENTER)});
    // With keypad_as_cursor off, keypad 8 stays a digit. The loop has no unbound handler, so the
    // digit is refused with tones before Enter finishes the loop.
    loop.keypad_as_cursor = false;
    ASSERT_TRUE(run_script([&] { run_key_loop(loop); }));
    ASSERT_EQ(seen.acted.size(), 1u);
    EXPECT_EQ(seen.acted[0], KEY_ENTER);
    EXPECT_FALSE(speaker.tones.empty()) << "the digit was refused";
}

// ---------------------------------------------------------------- run_pull_down

struct MenuLog {
    std::vector<int> bars;
    int opened = 0;
    int closed = 0;
    bool leave = false;
};
// Global for the same reason as seen: the menu callbacks are capture-less lambdas.
MenuLog menu_log;

// ESC sets leave, the flag that run_pull_down is given by reference and checks in order to close.
void leave_menu(MenuLog& log, const KeyEvent&) { log.leave = true; }
constexpr KeyBinding MENU_KEYS[] = {{KEY_ESC, false, key_action<leave_menu>}};

// A box over columns 10 to 20 and rows 3 to 6, tied to the bar at columns 11 and 15 on row 2. Bar
// item 3 is the one selected again when opening fails.
constexpr PullDown TEST_MENU{
    .bar_item = 3,
    .left = 10, .top = 3, .right = 20, .bottom = 6,
    .failure = "Insufficient memory; unable to test. . .",
    .tie_left = 11, .tie_right = 15,
    .help = ANOTHER_TOPIC,
    .bar = [](int item) { menu_log.bars.push_back(item); },
    .before_frame = nullptr,
    .draw = [](void* context) {
        MenuLog& log = *static_cast<MenuLog*>(context);
        ++log.opened;
        // Clearing leave on every draw keeps a menu that is reopened after ESC from closing at
        // once.
        log.leave = false;
        put_text(12, 4, "item", ATTR_PLAIN);
    },
    .keys = MENU_KEYS,
    .after_close = [](void* context) { ++static_cast<MenuLog*>(context)->closed; },
};

TEST_F(Keys, PullDownDrawsItsFrameAndTieRunsItsKeysAndPutsTheCellsBack) {
    menu_log = MenuLog{};
    // Row r gets the letter 'a' + r % 26, so row 2 is all c, and any cell that is not restored
    // shows up.
    for (int row = 1; row <= 25; ++row) put_text(1, row, std::string(80, static_cast<char>('a' + row % 26)), ATTR_PLAIN);
    // The tie's cells on row 2 lie outside the box; the bar is drawn over them again.
    const std::string before = screen_text();

    script({key(KEY_F1), key(KEY_ESC)});
    bool shown = false;
    ui_hooks.help = [](HelpTopic t) { seen.help.push_back(t); };
    // F1 shows ANOTHER_TOPIC, the menu's own topic, and then ESC closes the menu.
    ASSERT_TRUE(run_script([&] { shown = run_pull_down(TEST_MENU, &menu_log, menu_log.leave); }));
    EXPECT_TRUE(shown);
    EXPECT_EQ(menu_log.bars, std::vector<int>{0}) << "the bar loses its highlight as the menu opens";
    EXPECT_EQ(menu_log.opened, 1);
    EXPECT_EQ(menu_log.closed, 1);
    ASSERT_EQ(seen.help.size(), 1u);
    EXPECT_EQ(seen.help[0], ANOTHER_TOPIC);
    // The bar callback here only logs, so the tie cells on row 2, which a real bar redraws, are
    // put back by hand.
    put_text(11, 2, "c", ATTR_PLAIN);
    put_text(15, 2, "c", ATTR_PLAIN);
    EXPECT_EQ(screen_text(), before) << "every cell under the box came back";

    // While it is open: the frame, the tie from the bar, the menu's own drawing.
    TEST_MENU.draw(&menu_log);
    // The frame is drawn again on its own so it can be inspected as it looks while open.
    draw_pull_down_frame(TEST_MENU);
    EXPECT_EQ(row_text(2, 11, 11), "│");
    // The top edge carries ╧ where each tie meets it, at columns 11 and 15, with ═ between them
    // and corners at columns 10 and 20.
    EXPECT_EQ(row_text(3, 10, 20), "╔╧═══╧════╗");
    EXPECT_EQ(row_text(6, 10, 20), "╚═════════╝");
}

TEST_F(Keys, PullDownWithoutMemorySaysSoAndSelectsItsBarItemAgain) {
    menu_log = MenuLog{};
    // With allocation failing, run_pull_down returns false, draws nothing and never calls
    // after_close. The bar goes to 0 and then back to item 3.
    heap.fail = true;
    script({key(KEY_ENTER)});
    bool shown = true;
    ASSERT_TRUE(run_script([&] { shown = run_pull_down(TEST_MENU, &menu_log, menu_log.leave); }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(menu_log.bars, (std::vector<int>{0, 3}));
    EXPECT_EQ(menu_log.opened, 0);
    EXPECT_EQ(menu_log.closed, 0);
}

}  // namespace
