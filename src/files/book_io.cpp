// The book file as the screens use it: the codec with its busy labels, the
// safe save, and the messages that tell what went wrong.
#include "files/book_file.h"
#include "files/files.h"
#include "platform/fileio.h"
#include "ui/ui.h"

namespace {

void saving() { show_busy(2, 1, "SAVING"); }
void loading() { show_busy(2, 1, "LOADING"); }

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

std::string book_file_bytes() { return encode_book(saving); }

bool write_book_file(const std::string& path) {
    const bool written = save_book_file(path, saving);
    flush_keyboard();
    if (!written) {
        say_error("File error; writing address halted. . .");
        return false;
    }
    return true;
}

bool read_book_file(ByteStream& stream) {
    const BookReadResult r = decode_book(stream, loading);
    flush_keyboard();
    // The record that could not be made is named first, as it would have been when it failed.
    if (r.shortage != BookShortage::NONE) say_error(shortage_text(r.shortage));
    if (r.stream_failed) say_error("File error; reading address halted. . .");
    if (r.shortage != BookShortage::NONE) say_error("Insufficient memory; few addresses linked. . .");
    if (r.cut_off) say_error("Damaged file; the last address is cut off. . .");
    return r.failed() || r.cut_off;
}
