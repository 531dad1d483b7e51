#include "files/files.h"
#include "ui/ui.h"

void reset_files() { files = FileState{}; }

void show_current_file_name() {
    clear_area(59, 25, 73, 25, ATTR_PLAIN);
    if (files.current_file_name.empty()) return;
    const std::string label = "[" + files.current_file_name + "]";
    put_text(66 - static_cast<int>(label.size()) / 2, 25, label, ATTR_PLAIN);
}

bool save_book(bool quick) {
    // Until a book has been created or loaded there is no file to write to;
    // the key that dismisses the message also acts on the calling screen.
    if (quick && files.current_file.empty()) {
        say_until_key("Invalid file; save your data from within the \"File\" menu.");
        return false;
    }
    return false;
}
