// The file browser inside the File menu: the names that match the file pattern
// as a sorted grid of 27 cells, moved through with the cursor keys, and the
// pattern itself, which the user retypes to look elsewhere.
//
// Paths are the file system's own: '/' separates, case is kept as typed, and
// a leading "~" stands for the home directory. The wildcard is matched without
// regard to case, so FRIENDS.LST and friends.lst both show.

#include <dirent.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "screens/files/files.h"
#include "ui/edit.h"
#include "ui/ui.h"

namespace {

constexpr int PATTERN_ROW = 8;
constexpr int PATTERN_COLUMN = 33;
constexpr int GRID_TOP = 10;
constexpr int GRID_CELLS_PER_ROW = 3;
constexpr int GRID_ANCHORS[GRID_CELLS_PER_ROW] = {34, 50, 66};
constexpr int CELL_WIDTH = 15;      // from one column before the anchor
constexpr int DIRECTORY_CELL = 14;  // "/name/" starts one column early
constexpr int PAGE_STEP = FILE_PAGE - 1;  // one entry of the old page stays in view
constexpr int ROW_STEP = GRID_CELLS_PER_ROW;

constexpr AttrPair ATTR_PATTERN{0x0E, 0x0F};
constexpr AttrPair ATTR_MARKER{0x05, 0x07};
constexpr AttrPair GRID_HIGHLIGHT[3] = {ATTR_PLAIN, ATTR_SELECTED, {0x8E, 0x8F}};

// What one more entry costs; only the heap probe sees it.
constexpr size_t ENTRY_BYTES = sizeof(FileEntry) + 16;

const char* const NO_FILES_TEXT = "  No Files";
const char* const DEFAULT_WILDCARD = "*.LST";

FileBrowserState& b = file_browser;

std::string home_directory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

int entry_count() { return static_cast<int>(b.entries.size()); }
int last_index() { return entry_count() - 1; }
int page_end() { return std::min(b.top + FILE_PAGE - 1, last_index()); }

// ---------------------------------------------------------------- moves

void step_right() {
    if (b.current >= last_index()) return;
    if (b.current == page_end()) ++b.top;
    ++b.current;
}

void step_left() {
    if (b.current <= 0) return;
    if (b.current == b.top) --b.top;
    --b.current;
}

void row_down() {
    const int moved = std::min(ROW_STEP, last_index() - b.current);
    if (b.current + moved > page_end()) b.top += moved;
    b.current += moved;
}

void row_up() {
    const int moved = std::min(ROW_STEP, b.current);
    if (b.current - moved < b.top) b.top = std::max(0, b.top - moved);
    b.current -= moved;
}

void page_down() {
    if (b.current != page_end()) {
        b.current = page_end();
        return;
    }
    const int moved = std::min(PAGE_STEP, last_index() - b.current);
    b.top += moved;
    b.current += moved;
}

void page_up() {
    if (b.current != b.top) {
        b.current = b.top;
        return;
    }
    b.top -= std::min(PAGE_STEP, b.top);
    b.current = b.top;
}

void first_entry() { b.top = b.current = 0; }

void last_entry() {
    b.current = last_index();
    b.top = std::max(0, b.current - PAGE_STEP);
}

// After a move or a new pattern: the grid again, unless the new list could not be made.
void after_change() {
    // A new pattern whose list could not be made leaves nothing to choose.
    if (b.current < 0) {
        b.browse_done = true;
        return;
    }
    draw_file_list(1);
}

template <void (*MOVE)()>
void moved(const KeyEvent&) {
    MOVE();
    after_change();
}

void choose(const KeyEvent&) {
    draw_file_list(0);
    b.browse_done = true;
    b.browse_chosen = true;
}

void leave(const KeyEvent&) {
    draw_file_list(0);
    b.browse_done = true;
}

// A typed character starts a new pattern.
bool type_pattern(const KeyEvent& k) {
    if (k.ascii < 0x20 || k.ascii > 0x7E) return false;
    edit_file_pattern(static_cast<char>(k.ascii));
    after_change();
    return true;
}

constexpr KeyBinding BROWSE_KEYS[] = {
    {KEY_RIGHT, false, moved<step_right>}, {KEY_LEFT, false, moved<step_left>},
    {KEY_DOWN, false, moved<row_down>},    {KEY_UP, false, moved<row_up>},
    {KEY_PGDN, false, moved<page_down>},   {KEY_PGUP, false, moved<page_up>},
    {KEY_HOME, false, moved<first_entry>}, {KEY_END, false, moved<last_entry>},
    {KEY_ENTER, false, choose},            {KEY_ESC, false, leave},
};

// ---------------------------------------------------------------- names on screen

// One character of UTF-8 text from position i (moved past it); 0xFFFD when malformed.
char32_t next_code_point(const std::string& s, size_t& i) {
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(s[at]); };
    const uint8_t lead = byte(i++);
    if (lead < 0x80) return lead;
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0 || lead > 0xF4) return 0xFFFD;
    char32_t cp = lead & (0x3F >> more);
    for (; more > 0; --more) {
        if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    return cp;
}

uint8_t screen_char(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<uint8_t>(cp);
    if (cp < 0x80) return '?';
    const uint8_t ch = unicode_to_cp437(cp);
    return ch >= 0x20 ? ch : '?';
}

FileEntry make_entry(const std::string& name, FileEntryKind kind) {
    FileEntry e{name, {}, kind};
    if (kind == ENTRY_DIRECTORY) {
        // The closing slash stays so a cut directory still reads as one.
        const std::string inner = screen_name(name, DIRECTORY_CELL - 2);
        e.text = "/" + inner + "/";
    } else {
        e.text = screen_name(name, FILE_CELL);
    }
    return e;
}

// The order of the grid: byte order of the texts as shown, so directories
// ("/name/") come first; full names decide between names cut alike.
std::string sort_text(const FileEntry& e) { return e.kind == ENTRY_DIRECTORY ? "/" + e.name + "/" : e.name; }

void draw_entry(const FileEntry& e, int anchor, int row, AttrPair text_attr, AttrPair blank_attr) {
    const int length = static_cast<int>(e.text.size());
    if (e.kind == ENTRY_DIRECTORY) {
        put_text(anchor - 1, row, e.text, text_attr);
        if (length < DIRECTORY_CELL) put_char(anchor - 1 + length, row, ' ', blank_attr);
        return;
    }
    put_char(anchor - 1, row, ' ', blank_attr);
    put_text(anchor, row, e.text, text_attr);
    if (length < FILE_CELL) clear_area(anchor + length, row, anchor + FILE_CELL - 1, row, blank_attr);
}

}  // namespace

// ---------------------------------------------------------------- paths and names

void reset_file_browser() { file_browser = FileBrowserState{}; }

std::string expand_home(const std::string& path) {
    if (path == "~" || path.starts_with("~/")) {
        const std::string home = home_directory();
        if (!home.empty()) return home + path.substr(1);
    }
    return path;
}

std::string directory_part(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

std::string default_file_pattern() {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return DEFAULT_WILDCARD;
    const std::string cwd = buffer;
    const std::string full = (cwd == "/" ? "" : cwd) + "/" + DEFAULT_WILDCARD;
    if (full.size() <= FILE_PATTERN_MAX) return full;
    const std::string home = home_directory();
    if (home.size() > 1 && cwd.starts_with(home + "/")) {
        const std::string short_form = "~" + cwd.substr(home.size()) + "/" + DEFAULT_WILDCARD;
        if (short_form.size() <= FILE_PATTERN_MAX) return short_form;
    }
    // A pattern without a directory names the current one.
    return DEFAULT_WILDCARD;
}

bool wildcard_matches(const std::string& wildcard, const std::string& name) {
    if (fnmatch(wildcard.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    // As "*.*" has always meant every name, a final ".*" also takes names without an extension.
    if (wildcard.size() >= 2 && wildcard.ends_with(".*") && name.find('.') == std::string::npos)
        return fnmatch(wildcard.substr(0, wildcard.size() - 2).c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    return false;
}

std::string screen_name(const std::string& name, int cells) {
    std::string shown;
    for (size_t i = 0; i < name.size();) shown.push_back(static_cast<char>(screen_char(next_code_point(name, i))));
    if (static_cast<int>(shown.size()) > cells) {
        shown.resize(static_cast<size_t>(cells - 1));
        shown.push_back(static_cast<char>(NAME_CUT_MARK));
    }
    return shown;
}

std::string chosen_file_path() {
    if (b.current < 0) return {};
    return expand_home(directory_part(b.pattern)) + b.entries[static_cast<size_t>(b.current)].name;
}

// ---------------------------------------------------------------- the list

void free_file_list() {
    b.entries.clear();
    b.top = b.current = b.last_shown = -1;
}

void show_file_pattern() {
    clear_area(PATTERN_COLUMN - 1, PATTERN_ROW, PATTERN_COLUMN + FILE_PATTERN_MAX, PATTERN_ROW, ATTR_BLANK);
    put_text(PATTERN_COLUMN, PATTERN_ROW, b.pattern, ATTR_PATTERN);
}

void open_file_list(int kind) {
    free_file_list();
    if (b.pattern.empty()) b.pattern = default_file_pattern();
    show_file_pattern();
    build_file_list(b.pattern);
    if (!b.entries.empty()) b.top = b.current = b.last_shown = 0;
    draw_file_list(kind);
}

void build_file_list(const std::string& pattern) {
    free_file_list();
    const std::string directory = directory_part(pattern);
    const std::string wildcard = pattern.substr(directory.size());
    const std::string where = directory.empty() ? std::string(".") : expand_home(directory);

    bool found = false;
    // Closed on every way out of the loop.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(where.c_str()), closedir);
    if (dir) {
        while (const dirent* de = readdir(dir.get())) {
            const std::string name = de->d_name;
            if (name.empty() || name[0] == '.' || !wildcard_matches(wildcard, name)) continue;
            // Only what can be read as a file or looked into as a directory; a FIFO
            // or device would hang or harm a load.
            struct stat st {};
            if (fstatat(dirfd(dir.get()), name.c_str(), &st, 0) != 0) continue;
            const bool is_directory = S_ISDIR(st.st_mode);
            if (!is_directory && !S_ISREG(st.st_mode)) continue;
            found = true;
            if (!heap_probe(ENTRY_BYTES + name.size())) {
                say_error("Insufficient memory; some files not shown. . .");
                break;
            }
            b.entries.push_back(make_entry(name, is_directory ? ENTRY_DIRECTORY : ENTRY_FILE));
        }
    }
    std::sort(b.entries.begin(), b.entries.end(),
              [](const FileEntry& x, const FileEntry& y) { return sort_text(x) < sort_text(y); });

    if (found) return;
    if (!heap_probe(ENTRY_BYTES)) {
        say_error("Insufficient memory; no files are shown. . .");
        return;
    }
    b.entries.push_back(FileEntry{{}, NO_FILES_TEXT, ENTRY_NO_FILES});
}

void draw_file_list(int kind) {
    const AttrPair highlight = GRID_HIGHLIGHT[kind >= 0 && kind <= 2 ? kind : 0];
    b.last_shown = -1;
    for (int cell = 0; cell < FILE_PAGE; ++cell) {
        const int row = GRID_TOP + cell / GRID_CELLS_PER_ROW;
        const int anchor = GRID_ANCHORS[cell % GRID_CELLS_PER_ROW];
        // The whole cell first, so a shorter name leaves nothing of a longer one behind.
        clear_area(anchor - 1, row, anchor - 2 + CELL_WIDTH, row, ATTR_BLANK);
        const int index = b.top + cell;
        if (b.top < 0 || index > last_index()) continue;
        b.last_shown = index;
        const bool lit = kind != 0 && index == b.current;
        draw_entry(b.entries[static_cast<size_t>(index)], anchor, row, lit ? highlight : ATTR_PLAIN,
                   lit ? highlight : ATTR_BLANK);
    }
}

// ---------------------------------------------------------------- the browser's loop

bool browse_files() {
    if (b.current < 0) return false;
    draw_file_list(1);
    b.browse_done = false;
    b.browse_chosen = false;
    run_key_loop(KeyLoop{.keys = [] { return std::span<const KeyBinding>(BROWSE_KEYS); },
                         .help = HELP_FILES,
                         .done = &file_browser.browse_done,
                         .unbound = type_pattern});
    return b.browse_chosen;
}

void edit_file_pattern(char first) {
    draw_file_list(0);
    show_hints(HINTS_UNDO);
    const EditBox box{PATTERN_COLUMN, PATTERN_ROW, PATTERN_COLUMN + FILE_PATTERN_MAX - 1, PATTERN_ROW, true};
    BoxEdit edit = open_box_edit(box, FILE_PATTERN_MAX, b.pattern);
    draw_box_markers(box, ATTR_MARKER);
    show_edit_text(edit.text, edit.len, box, edit.cursor, 1);
    edit_type_char(edit.text, edit.len, box, edit.cursor, first);
    if (run_box_edit(edit) == EDIT_ACCEPT) {
        // Case is kept: the file system tells FRIENDS from friends even though the wildcard does not.
        b.pattern = without_blanks(store_edit_text(edit.text, edit.len));
        open_file_list(1);
    }
    show_file_pattern();
    show_hints(HINTS_MENU);
}
