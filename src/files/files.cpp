// The current file: the book F2 saves to and the name shown on row 25.

#include "files/book_file.h"
#include "files/files.h"
#include "files/import_screen.h"
#include "ui/ui.h"

void reset_files() {
    files = FileState{};
    file_menu_state = FileMenuState{};
    link_menu_state = LinkMenuState{};
    list_choice = ListChoice{};
    reset_file_browser();
    prepare_rescue_places();
    reset_import();
    import_screen = ImportScreenState{};
}

void show_current_file_name() {
    clear_area(59, 25, 73, 25, ATTR_PLAIN);
    const std::string label = "[" + screen_name(files.current_file_name, FILE_CELL) + "]";
    put_text(66 - static_cast<int>(label.size()) / 2, 25, label, ATTR_PLAIN);
}
