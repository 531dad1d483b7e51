// The book file as the screens use it: the codec with its busy labels, the
// safe save, and the messages that tell what went wrong.
#include "model/book_file.h"
#include "screens/files/files.h"
#include "platform/fileio.h"
#include "ui/ui.h"

namespace {

// The codec reports every item it starts on, a large book's hundreds of thousands;
// the label turns once for a run of them (the first of each load or save among them),
// which the screen, shown only now and then, cannot tell apart, and drawing it then
// costs the load or save next to nothing.
constexpr unsigned ITEMS_PER_TURN = 64;
unsigned items_reported = 0;

BookProgress first_item(BookProgress progress) {
    items_reported = 0;
    return progress;
}

void saving() {
    if (items_reported++ % ITEMS_PER_TURN == 0) show_busy(2, 1, "SAVING");
}
void loading() {
    if (items_reported++ % ITEMS_PER_TURN == 0) show_busy(2, 1, "LOADING");
}

const char* shortage_text(BookShortage what) {
    switch (what) {
        case BookShortage::MEMO: return "Insufficient memory; unable to make a memo. . .";
        case BookShortage::ADDRESS: return "Insufficient memory; unable to make address. . .";
        case BookShortage::NOTE: return "Insufficient memory; unable to make a note. . .";
        case BookShortage::NONE: break;
    }
    return "";
}

}  // namespace

std::string book_file_bytes() { return encode_book(first_item(saving)); }

bool write_book_file(const std::string& path) {
    const bool written = save_book_file(path, first_item(saving));
    flush_keyboard();
    if (!written) {
        say_error("File error; writing address halted. . .");
        return false;
    }
    return true;
}

bool read_book_file(ByteStream& stream) {
    const BookReadResult r = decode_book(stream, first_item(loading));
    flush_keyboard();
    // The record that could not be made is named first, as it would have been when it failed.
    if (r.shortage != BookShortage::NONE) say_error(shortage_text(r.shortage));
    if (r.stream_failed) say_error("File error; reading address halted. . .");
    if (r.shortage != BookShortage::NONE) say_error("Insufficient memory; few addresses linked. . .");
    if (r.cut_off) say_error("Damaged file; the last address is cut off. . .");
    return r.failed() || r.cut_off;
}
