/*
 * Tests the keyboard layer that screens read input through: polling and waiting for keys, keypad
 * translation, modifier and Insert state, refusal sounds and tick delays. Each test scripts keys,
 * pauses and breaks into the harness with script(), where a Step groups keys that arrive together.
 * It then calls the input functions and checks the events returned, the input queue, and the fake
 * clock, speaker and screen.
 */
#include <gtest/gtest.h>

#include "support/harness.h"
#include "screens/utility/utility.h"

namespace {

class Keyboard : public ::testing::Test {
protected:
    // Each test starts from the state reset_all gives, so scripts and counters from one test never
    // carry into the next.
    void SetUp() override { reset_all(); }
};

// Polls like an input loop until a key comes.
KeyEvent next_key() {
    KeyEvent k;
    // poll_key returns false until an event is ready, so a caller must script a key first or this
    // loop never ends.
    while (!poll_key(k)) {
    }
    return k;
}

// Three Rights in one Step count as a held key, so only one KEY_RIGHT comes out. Repeated letters
// in a Step are typed text, and each one is kept.
TEST_F(Keyboard, HeldKeyRepeatsAreDroppedButTypedLettersAreNot) {
    const QueuedKey right{0x4D, 0, 0};
    const QueuedKey l{0x26, 'l', 0};
    script({Step{{right, right, right}}, Step{{l, l, QueuedKey{0x17, 'i', 0}}}});
    EXPECT_EQ(next_key(), KEY_RIGHT);
    // The two extra Rights were dropped, not left waiting.
    EXPECT_TRUE(input.queue.empty());
    EXPECT_EQ(next_key(), (KeyEvent{0x26, 'l'}));
    EXPECT_EQ(next_key(), (KeyEvent{0x26, 'l'}));
    EXPECT_EQ(next_key(), (KeyEvent{0x17, 'i'}));
}

// A scripted break comes out on its own as KEY_BREAK and clears break_pending, so the Enter
// scripted after it arrives with no second break ahead of it.
TEST_F(Keyboard, BreakArrivesOnceAsItsOwnEvent) {
    script({brk()});
    EXPECT_EQ(next_key(), KEY_BREAK);
    EXPECT_FALSE(input.break_pending);
    script({key(KEY_ENTER)});
    EXPECT_EQ(next_key(), KEY_ENTER);
}

// With nothing scripted, an empty poll returns without waiting. Once a pause is pending, one empty
// poll sleeps exactly once.
TEST_F(Keyboard, PollSleepsOnlyAfterAnEmptyLook) {
    KeyEvent k;
    EXPECT_FALSE(poll_key(k));
    EXPECT_EQ(fake.waits, 0) << "the first empty look must return at once";
    script({pause(500)});
    EXPECT_FALSE(poll_key(k));
    EXPECT_EQ(fake.waits, 1);
    EXPECT_EQ(fake.presents, 1) << "the grid is shown before sleeping";
}

TEST_F(Keyboard, KeypadDigitsActAsCursorKeysOnlyUnderNumLock) {
    struct Case {
        KeyEvent in;
        bool num_lock;
        KeyEvent out;
    };
    // Under Num Lock, scans 0x48, 0x4B, 0x4D, 0x4F and 0x51 become cursor keys, while 0x4C, 0x52
    // and 0x53 keep their characters. With Num Lock off, or with '8' on scan 0x09, nothing
    // changes, so the scan code decides and not the character.
    const Case cases[] = {
        {{0x48, '8'}, true, KEY_UP},     {{0x48, '8'}, false, {0x48, '8'}}, {{0x4B, '4'}, true, KEY_LEFT},
        {{0x4D, '6'}, true, KEY_RIGHT},  {{0x4F, '1'}, true, KEY_END},      {{0x51, '3'}, true, KEY_PGDN},
        {{0x4C, '5'}, true, {0x4C, '5'}}, {{0x52, '0'}, true, {0x52, '0'}}, {{0x53, '.'}, true, {0x53, '.'}},
        {{0x09, '8'}, true, {0x09, '8'}},
    };
    for (const Case& c : cases) {
        input.num_lock = c.num_lock;
        KeyEvent k = c.in;
        translate_keypad(k);
        EXPECT_EQ(k, c.out) << int(c.in.scan) << " " << c.in.ascii;
    }
}

TEST_F(Keyboard, ShiftStateAnswersForTheWaitingKeyThenTheLastTaken) {
    // The third QueuedKey field carries modifiers; here it is a 0x53 key with no ASCII and
    // SHIFT_LEFT set.
    script({Step{{QueuedKey{0x53, 0, SHIFT_LEFT}}}});
    KeyEvent k;
    wait_key(0);  // the key is waiting, not taken
    ASSERT_FALSE(input.queue.empty());
    // With SHIFT_LEFT set, indexes 0 and 2 answer true and index 1 answers false.
    EXPECT_TRUE(shift_state(0));
    EXPECT_TRUE(shift_state(2));
    EXPECT_FALSE(shift_state(1));
    EXPECT_TRUE(poll_key(k));
    EXPECT_EQ(k, KEY_DEL);
    EXPECT_TRUE(shift_state(0)) << "after taking it, the taken key's modifiers count";
    EXPECT_FALSE(shift_state(3));
    EXPECT_FALSE(shift_state(9));
}

// shift_state(8) follows a flag that flips each time KEY_INS is taken, not a modifier carried by
// the key.
TEST_F(Keyboard, InsertIsASoftwareToggle) {
    EXPECT_FALSE(shift_state(8));
    script({key(KEY_INS)});
    next_key();
    EXPECT_TRUE(shift_state(8));
    script({key(KEY_INS)});
    next_key();
    EXPECT_FALSE(shift_state(8));
}

TEST_F(Keyboard, RejectSoundsTwoTonesExceptForInsOrWithSoundOff) {
    struct Case {
        KeyEvent key;
        bool sound;
        std::vector<int> tones;
    };
    // reject_key plays 1047 then 523 and counts one bell. For KEY_INS, or with utility.sound_on
    // off, it plays nothing and counts no bell.
    const Case cases[] = {
        {{0x1E, 'a'}, true, {1047, 523}},
        {KEY_INS, true, {}},
        {{0x1E, 'a'}, false, {}},
    };
    for (const Case& c : cases) {
        reset_all();
        utility.sound_on = c.sound;
        // The first Up is taken, so the second is still waiting when reject_key runs.
        script({key(KEY_UP), key(KEY_UP)});
        next_key();
        reject_key(c.key);
        EXPECT_EQ(speaker.tones, c.tones);
        // Whatever played, the speaker ends silent.
        EXPECT_EQ(speaker.sounding, 0);
        EXPECT_EQ(speaker.bells, c.tones.empty() ? 0 : 1);
    }
}

TEST_F(Keyboard, RejectFlushesWaitingKeysAndBreak) {
    // Setting the Step's third field to true adds a break to the same step, and the break is taken
    // before the two letters that came with it.
    script({Step{{QueuedKey{0x1E, 'a', 0}, QueuedKey{0x30, 'b', 0}}, 0, true}});
    KeyEvent k;
    wait_key(0);
    ASSERT_TRUE(poll_key(k));  // the break first; a and b wait
    EXPECT_EQ(k, KEY_BREAK);
    // break_pending is set again by hand so the test can see reject_key clear it together with the
    // queue.
    input.break_pending = true;
    reject_key(k);
    EXPECT_TRUE(input.queue.empty());
    EXPECT_FALSE(input.break_pending);
}

TEST_F(Keyboard, DelayTicksCountsTicksAndStopsForAKey) {
    int64_t start = fake.clock_ms;
    // Three ticks of 55 ms advance the fake clock by 110 to 165 ms, and a count of 0 returns false
    // at once.
    EXPECT_FALSE(delay_ticks(3));
    EXPECT_GE(fake.clock_ms - start, 2 * 55);
    EXPECT_LE(fake.clock_ms - start, 3 * 55);
    EXPECT_FALSE(delay_ticks(0));
    script({key(KEY_F1)});
    // With a key waiting, the delay ends early and returns true, but the key is not taken.
    EXPECT_TRUE(delay_ticks(10));
    EXPECT_EQ(input.queue.size(), 1u) << "the key stays for the next screen";
}

TEST_F(Keyboard, WaitKeyConsumesOrLeavesTheKey) {
    script({pause(100), key(KEY_F1)});
    // wait_key(0) waits through the pause and leaves F1 queued, while wait_key(1) takes the key.
    // Both return the key's ASCII: 0 for F1 and 'x' for the typed letter.
    EXPECT_EQ(wait_key(0), 0);
    ASSERT_EQ(input.queue.size(), 1u);
    EXPECT_EQ(wait_key(1), 0);
    EXPECT_TRUE(input.queue.empty());
    script({ch('x')});
    EXPECT_EQ(wait_key(1), 'x');
}

TEST_F(Keyboard, ReadKeyWaitsWithoutIdleWork) {
    // The long pause gives any idle work time to run before q arrives, and read_key still returns
    // the raw event, scan 0x10 with 'q'.
    script({pause(70000), ch('q')});
    EXPECT_EQ(read_key(), (KeyEvent{0x10, 'q'}));
    EXPECT_EQ(row_text(1, 62, 80), std::string(19, ' ')) << "no clock drawn by read_key";
}

}  // namespace
