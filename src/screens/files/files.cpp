// The current file: the book F2 saves to and the name shown on row 25.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "model/book_file.h"
#include "screens/files/files.h"
#include "screens/files/import_screen.h"
#include "ui/ui.h"

// Every file-related global goes back to its default first; only then do the browser, rescue
// places and import get their own resets.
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
    // Clears columns 59 to 73 so that a shorter name leaves no trace of the last one; this is
    // exactly the widest label's span.
    clear_area(59, 25, 73, 25, ATTR_PLAIN);
    const std::string label = "[" + screen_name(files.current_file_name, FILE_CELL) + "]";
    // The label is at most FILE_CELL + 2 = 15 characters, so it starts at 66 - 15 / 2 = 59 and
    // ends at 73.
    put_text(66 - static_cast<int>(label.size()) / 2, 25, label, ATTR_PLAIN);
}

void remember_current_file() { files.identity = file_identity(files.current_file); }

RescueFiles find_rescue_files(const std::vector<std::string>& directories) {
    RescueFiles found;
    // Starts below any real time so that the first book found becomes the newest even when its
    // time reads 0.
    long long newest_ns = -1;
    std::vector<FileIdentity> seen;
    for (const std::string& directory : directories) {
        // The book's directory is often the current one: its files count once.
        const FileIdentity place = file_identity(directory);
        // Each directory is recognised by device and inode, so two spellings of one directory are
        // read only once.
        if (std::find_if(seen.begin(), seen.end(), [&](const FileIdentity& s) {
                return s.device == place.device && s.inode == place.inode;
            }) != seen.end())
            continue;
        seen.push_back(place);
        DIR* d = opendir(directory.c_str());
        // The directory is already in seen even when it cannot be opened, so a later duplicate of
        // it is skipped too.
        if (!d) continue;
        while (const dirent* e = readdir(d)) {
            const std::string_view name = e->d_name;
            if (!is_rescue_file_name(name)) continue;
            const std::string path = directory + "/" + std::string(name);
            ByteStream stream;
            FileError err = FileError::NONE;
            std::string header(BOOK_HEADER_SIZE, '\0');
            // A file the user happened to name so is no rescue unless it is a book.
            if (!open_read_stream(path, stream, err) || !stream_read(stream, header.data(), header.size()) ||
                !is_book_header(header))
                continue;
            const FileIdentity id = file_identity(stream);
            ++found.count;
            // The comparison is strict, so of two files with the same time the first one read
            // stays the newest.
            if (id.modified_ns > newest_ns) {
                newest_ns = id.modified_ns;
                found.newest = name;
                found.directory = directory;
            }
        }
        closedir(d);
    }
    return found;
}

void tell_of_rescue_files(const std::vector<std::string>& directories) {
    const RescueFiles found = find_rescue_files(directories);
    // Gives no message at all when no rescue file is found.
    if (found.count == 0) return;
    const std::string name = screen_name(found.newest, FILE_CELL);
    say_until_key(found.count == 1 ? "Rescue file " + name + " found; File, Load opens it."
                                   : "Rescue files, newest " + name + "; File, Load opens it.");
}
