// In-process screen harness: the real screens against a scripted keyboard, a
// fake clock and the in-memory grid.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "model/book.h"
#include "platform/platform.h"
#include "platform/seams.h"
#include "ui/ui.h"

// Thrown by the fake keyboard when the script has run out and the program waits for more.
struct ScriptEnd {};

struct Step {
    std::vector<QueuedKey> keys;  // delivered together, as one burst
    int pause_ms = 0;             // time that passes with no key
    bool brk = false;             // a Ctrl-Break
    std::function<void()> world = nullptr;  // something that happens outside the program at this point
};

struct FakeMachine {
    std::deque<Step> script;
    int64_t clock_ms = 0;
    int64_t base_epoch = 0;       // wall-clock seconds (UTC) at clock_ms 0
    int64_t idle_since_end = 0;   // time spent waiting after the script ran out
    int presents = 0;
    int waits = 0;
};
inline FakeMachine fake;

// Every subsystem back to its start-up state, the fake backend installed, 1 March 2024 09:07 on the clock.
void reset_all();
// Sets the fake wall clock.
void set_fake_time(int year, int month, int day, int hour, int minute, int second = 0);
// Appends steps to the script.
void script(std::initializer_list<Step> steps);
// A step with one key; `held` are the SHIFT_* modifier bits.
Step key(KeyEvent k, uint8_t held = 0);
// A step typing one character with its US-layout scan code.
Step ch(char c, uint8_t held = 0);
// Steps typing each character of the text.
std::vector<Step> text(const std::string& s);
// A step in which time passes without a key.
Step pause(int ms);
// A Ctrl-Break step.
Step brk();
// The UTF-8 text as the terminal would deliver it typed fast (one burst of keys), through the real decoder.
Step burst(const std::string& utf8);
// The UTF-8 text as one bracketed paste, through the real decoder.
Step paste(const std::string& utf8);
// A step in which the world outside changes (a file goes away ...) while the program waits.
Step happen(std::function<void()> change);
// Appends a list of steps.
void script(const std::vector<Step>& steps);

// Runs fn until it returns (true) or the script runs out (false).
template <class F>
bool run_script(F&& fn) {
    try {
        fn();
        return true;
    } catch (const ScriptEnd&) {
        return false;
    }
}

// Appends an address with the name and list bits at the end of the chain and makes it current.
AddressRef add_address(const std::string& name, uint16_t list_bits = 0);
// The n-th address of the chain, counting from 0.
AddressRef nth_address(int n);

// The names in the book file at path, first to last (the book in memory is replaced);
// empty when it is not a book.
std::vector<std::string> book_file_names(const std::string& path);

// The row's 80 cells as UTF-8 text.
std::string row_text(int row);
// Columns c1..c2 of the row as UTF-8 text.
std::string row_text(int row, int c1, int c2);
// The whole screen, rows joined with newlines (for failure messages).
std::string screen_text();
// The attribute bytes of columns c1..c2 of the row.
std::vector<uint8_t> row_attrs(int row, int c1, int c2);
// Whether every cell of columns c1..c2 of the row has attribute `attr`.
bool attrs_are(int row, int c1, int c2, uint8_t attr);
