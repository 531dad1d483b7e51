/*
 * Runs the real screens in-process against a scripted fake machine. reset_all wipes program and
 * fake state and installs a backend whose input wait, clock, local time and present calls all go
 * to the shared fake. The script helpers build Steps, and fake_wait hands out one of them per
 * wait, in order. The other helpers read the grid back as UTF-8 text or attribute bytes, or load a
 * book file to list its names.
 */
#include "support/harness.h"

#include <gtest/gtest.h>

#include <ctime>

#include "model/book.h"
#include "screens/book/browser.h"
#include "model/calendar.h"
#include "screens/calendar/panel.h"
#include "screens/edit/edit.h"
#include "screens/print/print.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "platform/fileio.h"
#include "platform/keydecode.h"
#include "shell/shell.h"
#include "screens/utility/utility.h"

namespace {

// Once the script is empty, short waits (delays, tones) still pass on the fake
// clock; a wait for a keystroke that can never come ends the run.
constexpr int64_t IDLE_BUDGET_MS = 2000;

// Once the script is empty, each wait adds to idle_since_end. A wait with no timeout (negative),
// or one that would take the total past the budget, throws ScriptEnd, which run_script reports as
// false. For example, a 1500 ms wait passes, but a further 600 ms wait throws because 2100 > 2000.
void fake_wait(int timeout_ms) {
    ++fake.waits;
    if (fake.script.empty()) {
        if (timeout_ms < 0 || fake.idle_since_end + timeout_ms > IDLE_BUDGET_MS) throw ScriptEnd{};
        fake.idle_since_end += timeout_ms;
        fake.clock_ms += timeout_ms;
        return;
    }
    Step s = fake.script.front();
    fake.script.pop_front();
    if (s.pause_ms > 0) {
        fake.clock_ms += s.pause_ms;
        return;
    }
    // A key step costs one fake millisecond. The world change runs before the break and the keys
    // are queued, so the program meets the changed world when it reads them.
    fake.clock_ms += 1;
    if (s.world) s.world();
    if (s.brk) enqueue_break();
    for (const QueuedKey& k : s.keys) enqueue_key(k);
}

// Whole seconds of the fake clock are broken down in UTC, matching timegm in set_fake_time, so the
// host's time zone plays no part. The last field is hundredths: clock_ms 1234 gives 23.
LocalTime fake_local_time() {
    time_t t = static_cast<time_t>(fake.base_epoch + fake.clock_ms / 1000);
    tm parts{};
    gmtime_r(&t, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                     parts.tm_sec,         static_cast<int>((fake.clock_ms % 1000) / 10)};
}

}  // namespace

void set_fake_time(int year, int month, int day, int hour, int minute, int second) {
    tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // The seconds already on the fake clock are taken off, so the time read right now is the one
    // given. At clock_ms 5000 the base lies five seconds earlier.
    fake.base_epoch = static_cast<int64_t>(timegm(&parts)) - fake.clock_ms / 1000;
}

void reset_all() {
    fake = FakeMachine{};
    reset_program_state();
    backend = Backend{};
    backend.wait_input = fake_wait;
    backend.poll_input = [] {};
    backend.now_ms = [] { return fake.clock_ms; };
    backend.local_time = fake_local_time;
    backend.present = [] { ++fake.presents; };
    backend.bell = [] {};
    // Runs after the fake is replaced, so clock_ms is 0 and the base epoch is exactly this moment.
    set_fake_time(2024, 3, 1, 9, 7);
}

void script(std::initializer_list<Step> steps) {
    for (const Step& s : steps) fake.script.push_back(s);
}

void script(const std::vector<Step>& steps) {
    for (const Step& s : steps) fake.script.push_back(s);
}

Step key(KeyEvent k, uint8_t held) { return Step{{QueuedKey{k.scan, k.ascii, held}}, 0, false}; }

Step ch(char c, uint8_t held) {
    uint8_t uc = static_cast<uint8_t>(c);
    return Step{{QueuedKey{us_scan_code(uc), uc, held}}, 0, false};
}

std::vector<Step> text(const std::string& s) {
    std::vector<Step> steps;
    for (char c : s) steps.push_back(ch(c));
    return steps;
}

Step pause(int ms) { return Step{{}, ms, false}; }

Step brk() { return Step{{}, 0, true}; }

namespace {

// A 1000 ms timeout flushes a held lone Escape or an unfinished sequence, and pending is cleared
// so nothing leaks into the next call. Only KEY events that map to a queued key are kept, all in
// one step.
Step decoded(const std::string& bytes) {
    static KeyDecoder decoder;  // pastes keep counting up from one test to the next
    std::vector<TermEvent> events;
    decode_bytes(decoder, bytes, 0, events);
    decode_timeout(decoder, 1000, events);
    decoder.pending.clear();
    Step step;
    for (const TermEvent& e : events) {
        QueuedKey k;
        if (e.type == TermEventType::KEY && queued_key_for(e.code, e.mods, e.paste, k)) step.keys.push_back(k);
    }
    return step;
}

}  // namespace

Step burst(const std::string& utf8) { return decoded(utf8); }

Step paste(const std::string& utf8) { return decoded("\x1b[200~" + utf8 + "\x1b[201~"); }

Step happen(std::function<void()> change) { return Step{{}, 0, false, std::move(change)}; }

AddressRef add_address(const std::string& name, uint16_t list_bits) {
    book.current = book.addresses.end();
    EXPECT_TRUE(insert_address());
    set_field(*book.current, FIELD_NAME, name);
    book.current->list_bits = list_bits;
    return book.current;
}

AddressRef nth_address(int n) { return std::next(book.addresses.begin(), n); }

// Columns are 1-based and inclusive; the cells' code page 437 bytes are converted so that tests
// compare against UTF-8 literals.
std::string row_text(int row, int c1, int c2) {
    std::string bytes;
    for (int c = c1; c <= c2; ++c) bytes += static_cast<char>(char_at(c, row));
    return cp437_to_utf8(bytes);
}

std::string row_text(int row) { return row_text(row, 1, SCREEN_COLUMNS); }

std::string screen_text() {
    std::string out;
    for (int r = 1; r <= SCREEN_ROWS; ++r) out += row_text(r) + "|\n";
    return out;
}

std::vector<uint8_t> row_attrs(int row, int c1, int c2) {
    std::vector<uint8_t> out;
    for (int c = c1; c <= c2; ++c) out.push_back(attr_at(c, row));
    return out;
}

bool attrs_are(int row, int c1, int c2, uint8_t attr) {
    for (int c = c1; c <= c2; ++c)
        if (attr_at(c, row) != attr) return false;
    return true;
}

// The loaded book replaces whatever was in memory. A file that cannot be opened, a short read of
// the 18-byte head, or a head that is not a book's gives an empty list.
std::vector<std::string> book_file_names(const std::string& path) {
    reset_all();
    ByteStream stream;
    FileError err = FileError::NONE;
    std::string head(18, '\0');
    if (!open_read_stream(path, stream, err) || !stream_read(stream, head.data(), head.size()) || !is_book_header(head))
        return {};
    read_book_file(stream);
    std::vector<std::string> names;
    for (const AddressRecord& r : book.addresses) names.emplace_back(field_text(r, FIELD_NAME));
    return names;
}
