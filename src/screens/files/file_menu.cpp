// The File menu: New, Load, Save and Delete, the save that F2 runs on every
// screen, and the free-space check before every save.
//
// Failures are told apart by their FileError. A path that leads nowhere is the user's
// typing ("Path error", "Invalid entry"); a file that exists but cannot be used
// says why (access, a directory, a read-only file system) in the same style.

#include <string>
#include <vector>

#include "screens/book/browser.h"
#include "screens/calendar/panel.h"
#include "model/book_file.h"
#include "screens/files/import_screen.h"
#include "screens/files/files.h"
#include "platform/fileio.h"
#include "platform/platform.h"
#include "model/display.h"
#include "ui/edit.h"
#include "ui/pull_down.h"
#include "ui/ui.h"
#include "screens/utility/utility.h"

namespace {

// The menu box, hung from the File item of the main menu bar.
constexpr int BOX_LEFT = 31, BOX_RIGHT = 80;
constexpr int MENU_TOP = 3, MENU_BOTTOM = 19;
// The address page the menu hangs over.
constexpr int PAGE_TOP = 4, PAGE_RIGHT = 50, PAGE_BOTTOM = 23;
constexpr int ITEM_ROW = 4;
constexpr int ACTIVE_LIST_ROW = 6;
constexpr int SEPARATOR_ROW = 7;

constexpr int NAME_ROW = 8;
constexpr int NAME_LEFT = 33;
constexpr int NAME_RIGHT = NAME_LEFT + FILE_NAME_MAX - 1;

// Below this many free bytes a save may not fit.
constexpr long long LOW_DISK_SPACE = 46080;
// Room for the mount point between the quotes of the low-space warning: on the
// message row, or on the whole row when the clock makes way for a long name.
constexpr int MOUNT_POINT_CELLS = 7;
constexpr int MOUNT_POINT_CELLS_WHOLE_ROW = MOUNT_POINT_CELLS + SCREEN_COLUMNS - 61;

constexpr AttrPair ATTR_MARKER{0x05, 0x07};
constexpr AttrPair ATTR_RUNNING_ITEM{0x0E, 0x0F};
constexpr AttrPair ATTR_MOUNT_POINT{0x0E, 0x07};

const std::string PATH_ERROR = "Path error; check the file name. . .";
const std::string INVALID_ENTRY = "Invalid entry; use a different path and file name.";
// Asked before a save replaces a book that another program wrote after this one read it.
constexpr std::string_view CHANGED_QUESTION = "File changed elsewhere; do you wish to replace it?";
constexpr int CHANGED_ANSWER_COLUMN = 2 + static_cast<int>(CHANGED_QUESTION.size()) + 1;

enum MenuItem : int { ITEM_NEW, ITEM_LOAD, ITEM_SAVE, ITEM_DELETE, ITEM_EXIT, MENU_ITEMS };

// Exit's hot letter is the x, so its leading " E" is plain text.
constexpr BarItem FILE_ITEMS[MENU_ITEMS] = {
    {.hot_column = 33, .hot = " N", .rest_column = 35, .rest = "ew ", .whole_column = 33, .whole = " New "},
    {.hot_column = 39, .hot = " L", .rest_column = 41, .rest = "oad ", .whole_column = 39, .whole = " Load "},
    {.hot_column = 46, .hot = " S", .rest_column = 48, .rest = "ave ", .whole_column = 46, .whole = " Save "},
    {.hot_column = 53, .hot = " D", .rest_column = 55, .rest = "elete ", .whole_column = 53, .whole = " Delete "},
    {.hot_column = 64, .hot = "x", .rest_column = 65, .rest = "it ", .whole_column = 62, .whole = " Exit "},
};

// ---------------------------------------------------------------- failures

bool is_path_error(FileError err) {
    return err == FileError::NOT_FOUND || err == FileError::NOT_A_DIRECTORY || err == FileError::NAME_TOO_LONG ||
           err == FileError::LINK_LOOP;
}

// What is wrong with a file that is there but cannot be used.
const char* failure_reason(FileError err) {
    switch (err) {
        case FileError::ACCESS_DENIED: return "Access denied";
        case FileError::READ_ONLY: return "Read-only file system";
        case FileError::IS_DIRECTORY: return "Directory name";
        case FileError::NOT_A_FILE: return "Not a file";
        case FileError::NO_SPACE: return "Disk full";
        case FileError::LOCKED: return "File in use";
        default: return "File error";
    }
}

// The path message for a path error, else the reason followed by the failed action.
std::string failure_text(FileError err, const std::string& path_message, const std::string& action) {
    if (is_path_error(err)) return path_message;
    return std::string(failure_reason(err)) + "; " + action;
}

// ---------------------------------------------------------------- the book in memory

// Everything a New or a Load replaces, back to its start-up state.
void empty_book() {
    free_all_addresses();
    free_all_memos();
    reset_lists();
    set_all_display_switches(1);
    reset_page(1);
    book.book_modified = false;
}

// ---------------------------------------------------------------- file names

// One Enter in the file name box: true when the name is accepted.
bool try_file_name(const std::string& name, bool for_save) {
    const std::string path = expand_home(name);
    PathKind kind = PathKind::MISSING;
    FileError err = path_kind(path, kind);

    if (err == FileError::NONE && kind == PathKind::DIRECTORY) {
        say_until_key("Directory name; use a different file name.");
        return false;
    }
    if (err == FileError::NONE && !for_save) {
        flush_keyboard();
        say_until_key("File exists; use a different file name.");
        return false;
    }
    if (err == FileError::NONE) {
        put_text(2, 1, "Do you wish to replace this file?", ATTR_PLAIN);
        const int answer = ask_yes_no(36, 1, 0);
        clear_message_row();
        return answer == 1;
    }
    if (err == FileError::NOT_FOUND && !path.empty()) {
        // A save makes the file itself, so the name is only tried; New makes the empty book.
        err = for_save ? probe_new_file(path)
                       : create_new_file(path, BOOK_HEADER, [] { show_busy(2, 1, "CREATING"); });
        if (err == FileError::NONE) {
            if (!for_save) flush_keyboard();
            return true;
        }
    }
    say_until_key(failure_text(err, INVALID_ENTRY, "unable to create a file."));
    return false;
}

// ---------------------------------------------------------------- another program's changes

// Whether the save may write over what path names now (`seen`): yes unless it is the book's own
// file and another program has rewritten it since this one read or wrote it, when the user says.
// A file deleted meanwhile is simply written anew: there is nothing in it to lose.
bool may_replace(const std::string& path, const FileIdentity& seen) {
    if (path != files.current_file || files.identity.kind != PathKind::REGULAR) return true;
    if (seen.kind != PathKind::REGULAR || seen == files.identity) return true;
    put_text(2, 1, CHANGED_QUESTION, ATTR_PLAIN);
    const int answer = ask_yes_no(CHANGED_ANSWER_COLUMN, 1, 0);
    clear_message_row();
    return answer == 1;
}

// While another program holds the book's lock the keyboard and the signals are still looked at,
// so that a SIGTERM meanwhile still writes its rescue file.
void between_lock_tries() {
    if (backend.poll_input) backend.poll_input();
}

// Takes the book's lock for the save, once the user has agreed to what is there; when the file
// changed again while the question was open, asks again. NONE with the lock held; LOCKED or the
// reason it could not be taken; `declined` when the user said No.
FileError lock_for_save(const std::string& path, FileLock& lock, bool& declined) {
    declined = false;
    FileIdentity agreed = file_identity(path);
    if (!may_replace(path, agreed)) {
        declined = true;
        return FileError::NONE;
    }
    for (;;) {
        if (const FileError err = lock_file(path, lock, LOCK_WAIT_MS, between_lock_tries); err != FileError::NONE)
            return err;
        const FileIdentity now = file_identity(path);
        if (now == agreed) return FileError::NONE;
        unlock_file(lock);
        agreed = now;
        if (!may_replace(path, agreed)) {
            declined = true;
            return FileError::NONE;
        }
    }
}

// The current file as the name box shows it: cut paths are useless, so a path
// too long for the box is shown from the home directory, else the pattern is.
std::string current_file_for_box() {
    const std::string& path = files.current_file;
    if (path.size() <= FILE_NAME_MAX) return path;
    const std::string home = expand_home("~");
    if (home.size() > 1 && path.starts_with(home + "/")) {
        const std::string short_form = "~" + path.substr(home.size());
        if (short_form.size() <= FILE_NAME_MAX) return short_form;
    }
    return file_browser.pattern;
}

// The file whose file system the free-space check asks about.
std::string space_check_path() {
    if (!files.current_file.empty()) return files.current_file;
    if (!file_browser.pattern.empty()) return expand_home(file_browser.pattern);
    return "./";
}

// A name the user knows the file system by: its mount point whole when it fits,
// else its last component (cut at the end, with the mark, only when even that is too long).
std::string mount_point_label(const std::string& path) {
    const std::string mount = mount_point_for(path);
    if (mount.empty()) return "?";
    const std::string whole = screen_name(mount, static_cast<int>(mount.size()));
    if (static_cast<int>(whole.size()) <= MOUNT_POINT_CELLS_WHOLE_ROW) return whole;
    return screen_name(mount.substr(mount.rfind('/') + 1), MOUNT_POINT_CELLS_WHOLE_ROW);
}

// After a text import the menu stays open, but the page beside and below it must show the
// imported addresses (or none), not the book that the import replaced.
void show_page_behind_menu() {
    std::vector<uint8_t> box(area_bytes(BOX_LEFT, MENU_TOP, BOX_RIGHT, MENU_BOTTOM));
    save_area(BOX_LEFT, MENU_TOP, BOX_RIGHT, MENU_BOTTOM, box);
    clear_area(1, PAGE_TOP, PAGE_RIGHT, PAGE_BOTTOM, ATTR_BLANK);
    reset_page(1);
    if (has_current_address()) {
        page.top = book.current;
        draw_page(0);
    }
    restore_area(BOX_LEFT, MENU_TOP, BOX_RIGHT, MENU_BOTTOM, box);
}

// ---------------------------------------------------------------- the menu's loop

FileMenuState& menu = file_menu_state;

void draw_items(int selected, bool running) {
    draw_bar(FILE_ITEMS, ITEM_ROW, selected + 1, running ? ATTR_PLAIN : ATTR_HOT, running ? ATTR_RUNNING_ITEM : ATTR_SELECTED);
}

void draw_active_list() {
    clear_area(33, ACTIVE_LIST_ROW, BOX_RIGHT - 1, ACTIVE_LIST_ROW, ATTR_BLANK);
    put_text(33, ACTIVE_LIST_ROW, "Active list:", ATTR_PLAIN);
    put_text(46, ACTIVE_LIST_ROW, lists.slots[lists.active].name, ATTR_PLAIN);
}

void draw_menu_box() {
    put_char(BOX_LEFT, SEPARATOR_ROW, 0xC7, ATTR_FRAME);
    put_char(BOX_RIGHT, SEPARATOR_ROW, 0xB6, ATTR_FRAME);
    draw_hline(BOX_LEFT + 1, SEPARATOR_ROW, BOX_RIGHT - 1, BOX_S_H, ATTR_FRAME.colour, ATTR_FRAME.mono);
    draw_active_list();
}

void select_item(int item) {
    if (item == menu.selected) return;
    menu.selected = item;
    draw_items(item, false);
}

void run_item(int item) {
    menu.selected = item;
    if (item == ITEM_EXIT) {
        menu.leave = true;
        return;
    }
    draw_items(item, true);
    switch (item) {
        case ITEM_NEW: new_book(); break;
        case ITEM_LOAD: menu.leave = load_book(); break;
        case ITEM_SAVE: save_book(false); break;
        case ITEM_DELETE: delete_file(); break;
        default: break;
    }
    if (menu.leave) return;
    // Whatever the item did to the directory (or found there), the list shows it as it is now.
    if (item != ITEM_NEW) open_file_list(0);
    // New empties the lists, so the active list may have changed.
    draw_active_list();
    draw_items(item, false);
}

void on_previous(const KeyEvent&) { select_item(menu.selected == ITEM_NEW ? ITEM_EXIT : menu.selected - 1); }
void on_next(const KeyEvent&) { select_item(menu.selected == ITEM_EXIT ? ITEM_NEW : menu.selected + 1); }
void on_first(const KeyEvent&) { select_item(ITEM_NEW); }
void on_last(const KeyEvent&) { select_item(ITEM_EXIT); }
void on_new(const KeyEvent&) { run_item(ITEM_NEW); }
void on_load(const KeyEvent&) { run_item(ITEM_LOAD); }
void on_save(const KeyEvent&) { run_item(ITEM_SAVE); }
void on_delete(const KeyEvent&) { run_item(ITEM_DELETE); }
void on_exit(const KeyEvent&) { run_item(ITEM_EXIT); }
void on_enter(const KeyEvent&) { run_item(menu.selected); }
void on_nothing(const KeyEvent&) {}

// F2 here is the menu's own Save, which asks for the file name.
constexpr KeyBinding FILE_MENU_KEYS[] = {
    {KEY_LEFT, false, on_previous},     {KEY_RIGHT, false, on_next},      {KEY_HOME, false, on_first},
    {KEY_END, false, on_last},          {{0x31, 'N'}, true, on_new},      {{0x26, 'L'}, true, on_load},
    {{0x1F, 'S'}, true, on_save},       {{0x20, 'D'}, true, on_delete},   {{0x2D, 'X'}, true, on_exit},
    {KEY_ENTER, false, on_enter},       {KEY_F2, false, on_save},         {KEY_ESC, false, on_nothing},
};

void open_file_menu() {
    draw_menu_box();
    menu = FileMenuState{};
    draw_items(menu.selected, false);
    open_file_list(0);
}

void close_file_menu() {
    free_file_list();
    draw_list_title(1);
    draw_calendar_panel(TITLE_PLAIN, 1);
    browse_addresses(BAR_FILE, 1);
}

constexpr PullDown FILE_MENU{
    .bar_item = BAR_FILE,
    .left = BOX_LEFT, .top = MENU_TOP, .right = BOX_RIGHT, .bottom = MENU_BOTTOM,
    .failure = "Insufficient memory; unable to change files. . .",
    .tie_left = 51, .tie_right = 56,
    .help = HELP_FILES,
    .bar = draw_menu_bar,
    .before_frame = pull_down_opening,
    .draw = open_file_menu,
    .keys = [] { return std::span<const KeyBinding>(FILE_MENU_KEYS); },
    .leave = &file_menu_state.leave,
    .after_close = close_file_menu,
};

}  // namespace

// ---------------------------------------------------------------- names and paths

std::string default_extension(const std::string& path) {
    constexpr size_t LONGEST_EXTENDED = 42;
    if (path.empty() || path.size() > LONGEST_EXTENDED) return path;
    // A path ending in '/' or "~" names a directory, which no extension turns into a file.
    if (path.back() == '/' || path == "~") return path;
    for (size_t i = path.size() - 1; i >= 1; --i) {
        if (path[i] == '/') break;
        if (path[i] == '.') return path;
    }
    return path + ".LST";
}

void adopt_file_path(const std::string& path) {
    if (path.empty()) {
        file_browser.pattern = "*.*";
        return;
    }
    const std::string directory = directory_part(path);
    const std::string name = path.substr(directory.size());
    files.current_file_name = name;
    const size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    std::string pattern = directory + "*" + (has_extension ? name.substr(dot) : std::string(".*"));
    // A long extension gives way to "*.*"; a directory too long for the box keeps the old pattern.
    if (pattern.size() > FILE_PATTERN_MAX) pattern = directory + "*.*";
    if (pattern.size() <= FILE_PATTERN_MAX) file_browser.pattern = pattern;
}

// ---------------------------------------------------------------- saving

bool check_disk_space() {
    show_busy(2, 1, "CHECKING");
    const std::string path = space_check_path();
    const long long free_bytes = free_space_for(path);
    bool cancelled = false;
    if (free_bytes >= 0 && free_bytes < LOW_DISK_SPACE) {
        const std::string mount = mount_point_label(path);
        const std::string text = "Disk space is low; \"" + mount + "\" is almost full. . .";
        // A long name takes the clock's place until the key is pressed.
        const bool over_clock = static_cast<int>(mount.size()) > MOUNT_POINT_CELLS;
        if (over_clock) {
            utility.clock_held = true;
            clear_area(1, 1, SCREEN_COLUMNS, 1, ATTR_BLANK);
        }
        put_text(2, 1, text, ATTR_ERROR);
        put_text(2 + 20, 1, mount, ATTR_MOUNT_POINT);
        put_text(2 + static_cast<int>(text.size()), 1, "press a key.", ATTR_PRESS_KEY);
        show_hints(HINTS_CANCEL);
        cancelled = wait_key(1) == KEY_ESC.ascii;
        if (over_clock) {
            clear_area(1, 1, SCREEN_COLUMNS, 1, ATTR_BLANK);
            utility.clock_held = false;
        }
    }
    clear_message_row();
    show_hints(HINTS_MENU);
    return cancelled;
}

bool save_book(bool quick) {
    if (check_disk_space()) return false;
    if (quick && files.current_file.empty()) {
        // The key that dismisses the message also acts on the calling screen.
        say_until_key("Invalid file; save your data from within the \"File\" menu.");
        return false;
    }
    std::string name;
    if (!quick && !ask_file_name(true, &name)) {
        clear_message_row();
        return true;
    }
    const std::string path = quick ? files.current_file : expand_home(name);
    // A file deleted since it was loaded is written anew where it was; the save makes its
    // temporary file in the same directory, so that must take new files.
    if (const FileError err = check_save_target(path); err != FileError::NONE) {
        say_error(failure_text(err, PATH_ERROR, "unable to save file. . ."));
        return false;
    }
    FileLock lock;
    bool declined = false;
    if (const FileError err = lock_for_save(path, lock, declined); err != FileError::NONE) {
        say_error(failure_text(err, PATH_ERROR, "unable to save file. . ."));
        return false;
    }
    // No keeps both the file and the book as they are: the user may save under another name.
    if (declined) return false;
    // No other save of this book is under way now, so any temporary file of one is a leftover.
    remove_save_leftovers(path);
    // Written even when nothing changed; a failure keeps book_modified set and the
    // current file as it was, so that F2 still goes where the book came from.
    if (!write_book_file(path)) return false;
    if (!quick) {
        files.current_file = path;
        adopt_file_path(name);
        show_current_file_name();
    }
    remember_current_file();
    unlock_file(lock);
    book.book_modified = false;
    clear_message_row();
    return true;
}

bool ask_file_name(bool for_save, std::string* accepted_name) {
    show_hints(HINTS_UNDO);
    const EditBox box{NAME_LEFT, NAME_ROW, NAME_RIGHT, NAME_ROW, true};
    const bool start_with_file = for_save && !files.current_file_name.empty();
    BoxEdit edit = open_box_edit(box, FILE_NAME_MAX, start_with_file ? current_file_for_box() : file_browser.pattern);
    draw_box_markers(box, ATTR_MARKER);
    put_text(NAME_RIGHT + 2, NAME_ROW, "  ", ATTR_MARKER);

    std::string name;
    bool accepted = false;
    while (!accepted) {
        // A refused name stays in the box, with the cursor where it was, for another try.
        if (run_box_edit(edit) == EDIT_CANCEL) break;
        name = default_extension(without_blanks(store_edit_text(edit.text, edit.len)));
        accepted = try_file_name(name, for_save);
        clear_message_row();
    }

    if (accepted && for_save && accepted_name) *accepted_name = name;
    // A new book's file exists now; a saved one only once the save has worked.
    if (accepted && !for_save) {
        files.current_file = expand_home(name);
        remember_current_file();
        adopt_file_path(name);
        open_file_list(0);
        show_current_file_name();
        empty_book();
    }
    show_file_pattern();
    show_hints(HINTS_MENU);
    return accepted;
}

// ---------------------------------------------------------------- the menu's commands

int confirm_quit() {
    if (!book.book_modified) return 1;
    show_hints(HINTS_CANCEL);
    put_text(2, 1, "Do you wish to save your changes?", ATTR_PLAIN);
    int answer = ask_yes_no(36, 1, 1);
    show_hints(HINTS_MENU);
    clear_message_row();
    if (answer == -1) return 0;
    if (answer == 1) return save_book(true) ? 1 : 0;
    return 1;
}

void new_book() {
    if (!confirm_quit()) return;
    ask_file_name(false);
}

namespace {

// What Load does with a file once it is chosen: the file becomes the current one and
// fills the emptied book, or a text file goes to the import screen. A file that cannot
// be opened leaves everything as it was. True when it was a book.
bool read_chosen_file(const std::string& path, const std::string& name) {
    ByteStream stream;
    FileError err = FileError::NOT_FOUND;
    bool result = false;
    if (!open_read_stream(path, stream, err)) {
        say_error(failure_text(err, PATH_ERROR, "unable to load file. . ."));
    } else {
        files.current_file = path;
        files.current_file_name = name;
        // What was opened, even should another program replace the file while it is read.
        files.identity = file_identity(stream);
        show_current_file_name();
        empty_book();
        std::string header(BOOK_HEADER_SIZE, '\0');
        if (!stream_read(stream, header.data(), header.size())) header.clear();
        if (is_book_header(header)) {
            // What was read before an error stays, but is not to be saved over the damaged file.
            if (read_book_file(stream)) files.current_file.clear();
            result = true;
        } else {
            // A text file is no book: F2 during the import must not write the book over it.
            files.current_file.clear();
            files.identity = FileIdentity{};
            if (run_ascii_import(stream, show_page_behind_menu)) book.book_modified = true;
            show_page_behind_menu();
        }
        close_stream(stream);
    }
    clear_message_row();
    return result;
}

}  // namespace

bool load_book() {
    if (!confirm_quit()) return false;
    if (!browse_files()) return false;
    const FileEntry entry = file_browser.entries[static_cast<size_t>(file_browser.current)];
    if (entry.kind == ENTRY_NO_FILES) {
        // The current file stays as it was.
        say_error(failure_text(FileError::NOT_FOUND, PATH_ERROR, "unable to load file. . ."));
        clear_message_row();
        return false;
    }
    return read_chosen_file(chosen_file_path(), entry.name);
}

void open_book_at_start(const std::string& path) {
    // The File menu lists the book's directory from now on, as after a Load from there.
    adopt_file_path(path);
    const std::string name = files.current_file_name;
    PathKind kind = PathKind::MISSING;
    if (path_kind(path, kind) == FileError::NOT_FOUND) {
        // As New makes a book: its file exists from now on, with no address in it.
        const FileError err = create_new_file(path, BOOK_HEADER, [] { show_busy(2, 1, "CREATING"); });
        if (err != FileError::NONE) {
            files.current_file_name.clear();
            say_until_key(failure_text(err, INVALID_ENTRY, "unable to create a file."));
            return;
        }
        files.current_file = path;
        remember_current_file();
        show_current_file_name();
        clear_message_row();
        return;
    }
    files.current_file_name.clear();
    read_chosen_file(path, name);
}

void delete_file() {
    if (!browse_files()) return;
    draw_file_list(2);
    put_text(2, 1, "Do you wish to delete this file?", ATTR_PLAIN);
    const int answer = ask_yes_no(35, 1, 0);
    clear_message_row();
    if (answer != 1) {
        draw_file_list(0);
        return;
    }
    show_busy(2, 1, "DELETING");
    const FileEntry& entry = file_browser.entries[static_cast<size_t>(file_browser.current)];
    // The File menu reads the list again afterwards, whatever happened.
    if (entry.kind != ENTRY_FILE || remove_file(chosen_file_path()) != FileError::NONE) {
        put_text(2, 1, "Selection error; unable to delete that item.", ATTR_ERROR);
        draw_file_list(0);
        flush_keyboard();
        wait_key(0);
    }
    clear_area(2, 1, 61, 1, ATTR_BLANK);
}

void file_menu() { run_pull_down(FILE_MENU); }
