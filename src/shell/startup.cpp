#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "screens/book/browser.h"
#include "screens/book/find_line.h"
#include "screens/calendar/panel.h"
#include "screens/edit/edit.h"
#include "model/book_file.h"
#include "screens/files/files.h"
#include "platform/fileio.h"
#include "platform/printer.h"
#include "platform/seams.h"
#include "platform/terminal.h"
#include "screens/print/print.h"
#include "shell/shell.h"
#include "ui/edit.h"
#include "ui/ui.h"
#include "screens/utility/utility.h"

const char* usage_text() {
    return "\n"
           "                Quillmarker (tm) a superb address book!\n"
           "\n"
           "\n"
           "    This program allows you to select different monitor display types.  To\n"
           "    use this facility type in the program's name and then press the \"ENTER\"\n"
           "    key, or type in the program's name followed by a space, the command\n"
           "    that you desire, and then press the \"ENTER\" key.  The following\n"
           "    commands may accompany this program's name:\n"
           "\n"
           "\n"
           "          COLOR - attempts to display the program in color.\n"
           "\n"
           "          MONO  - attempts to display the program in monochrome.\n"
           "\n"
           "          B&W   - attempts to display the program in black and white.\n"
           "\n"
           "          HELP  - displays this information.\n"
           "\n"
           "    The name of an address book may follow the command, or come alone: a\n"
           "    file ending in .LST, opened once the title has gone, or a text file,\n"
           "    which goes to the import screen.  A .LST name that does not exist yet\n"
           "    starts a new, empty book that F2 saves under that name.\n"
           "\n"
           "\n"
           "    Here is an example of how to make a selection: $ quillmarker COLOR\n"
           "    and of a book opened in monochrome:   $ quillmarker MONO contacts.LST\n";
}

bool select_display_mode(char letter) {
    switch (letter) {
        case 'C':
            if (get_video_mode() != 3) set_video_mode(3);
            video.colour_flag = true;
            return true;
        case 'B':
            if (get_video_mode() != 2) set_video_mode(2);
            video.colour_flag = false;
            return true;
        case 'M':
            if (get_video_mode() != 7) set_video_mode(7);
            video.colour_flag = false;
            return true;
        case '\0':
            if (get_video_mode() != 3) set_video_mode(3);
            if (get_video_mode() != 3 && get_video_mode() != 7) set_video_mode(2);
            video.colour_flag = get_video_mode() == 3;
            return true;
        default:
            return false;
    }
}

// SIGTERM and SIGHUP end the program from inside any screen: unsaved changes go
// to a rescue file first. The terminal is closed here, before the note on stderr,
// so that the note lands on the normal screen and not on the alternate one.
static void write_to_stderr(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Says where the rescue went, or every place that was tried. Only write(2) and fixed
// buffers: a crash handler says it too.
static void tell_where_rescued(bool written, const char* path) {
    static char tried[RESCUE_PATH_BYTES];
    if (written) {
        write_to_stderr("quillmarker: unsaved changes written to ");
        write_to_stderr(path);
        write_to_stderr("\n");
        return;
    }
    rescue_places_tried(files.current_file, tried, sizeof tried);
    write_to_stderr("quillmarker: unsaved changes could not be written to a rescue file; tried ");
    write_to_stderr(tried);
    write_to_stderr(".\n");
}

// SIGTERM and SIGHUP end the program from inside any screen: unsaved changes go
// to a rescue file first. The terminal is closed here, before the note on stderr,
// so that the note lands on the normal screen and not on the alternate one.
static void rescue_unsaved_book() {
    if (!book.book_modified) return;
    const std::string path = write_rescue_file(files.current_file);
    terminal_close();
    tell_where_rescued(!path.empty(), path.c_str());
}

// The same for a crash, from inside its signal handler once the terminal is
// restored: nothing may be allocated here.
static void rescue_after_crash() {
    if (!book.book_modified) return;
    static char path[RESCUE_PATH_BYTES];
    tell_where_rescued(write_rescue_file_after_crash(files.current_file, path, sizeof path), path);
}

static void shutdown() {
    clear_screen(0x07, 0x07);
    free_all_addresses();
    free_all_memos();
    set_cursor(1, 2);
    show_cursor(1);
    if (backend.present) backend.present();
    terminal_close();
}

void install_ui_hooks() {
    ui_hooks = UiHooks{
        .idle = idle_tick,
        .help = [](HelpTopic topic) { show_help(topic); },
        .quick_save = [] { save_book(true); },
        .sound_on = [] { return utility.sound_on; },
    };
    browser_hooks = BrowserHooks{
        .calendar = calendar_navigate,
        .insert_note = note_insert_command,
        .edit_note = note_edit_command,
        .delete_note = note_delete_command,
    };
    // A port pointed at a book would append print jobs to it and damage it for good.
    printer_refused_file = [](std::string_view head) -> const char* {
        return is_book_header(std::string(head)) ? "an address book" : nullptr;
    };
}

void reset_program_state() {
    install_ui_hooks();
    reset_video();
    reset_input();
    speaker = SpeakerState{};
    reset_prompts();
    reset_shell();
    reset_utility();
    reset_lists();
    reset_files();
    reset_print();
    display_menu_state = DisplayMenuState{};
    reset_edit_screen();
    reset_book();
    reset_browser();
    reset_find_line();
    reset_calendar_panel();
    reset_sorting();
    reset_calendar();
    reset_seams();
}

bool names_a_book(const std::string& argument) {
    PathKind kind = PathKind::MISSING;
    if (path_kind(argument, kind) == FileError::NONE && kind == PathKind::REGULAR) return true;
    constexpr std::string_view EXTENSION = ".LST";
    if (argument.size() <= EXTENSION.size()) return false;
    const std::string_view end = std::string_view(argument).substr(argument.size() - EXTENSION.size());
    for (size_t i = 0; i < EXTENSION.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(end[i])) != EXTENSION[i]) return false;
    return argument[argument.size() - EXTENSION.size() - 1] != '/';
}

StartOptions read_command_line(int argc, char** argv) {
    StartOptions options;
    std::string word;
    if (argc == 2) {
        (names_a_book(argv[1]) ? options.book : word) = argv[1];
    } else if (argc == 3) {
        // The word comes first; the other way round is taken as well when only one of them is a book.
        const bool first_is_book = names_a_book(argv[1]);
        const bool second_is_book = names_a_book(argv[2]);
        if (second_is_book) {
            word = argv[1];
            options.book = argv[2];
        } else if (first_is_book) {
            options.book = argv[1];
            word = argv[2];
        } else {
            options.usage = true;
        }
    } else if (argc > 3) {
        options.usage = true;
    }
    options.letter = word.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    if (options.letter != '\0' && options.letter != 'C' && options.letter != 'B' && options.letter != 'M')
        options.usage = true;
    return options;
}

int run_program(int argc, char** argv) {
    const StartOptions options = read_command_line(argc, argv);
    if (options.usage) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    const char letter = options.letter;

    reset_program_state();

    int columns = 0, rows = 0;
    switch (terminal_open(columns, rows)) {
        case TerminalStart::OK: break;
        case TerminalStart::NOT_A_TTY:
            std::fputs("quillmarker: standard input and output must be a terminal.\n", stderr);
            return 1;
        case TerminalStart::TOO_SMALL:
            std::printf("\n  Monitor error, terminal size %d x %d (columns x rows).", columns, rows);
            std::printf("\n  Monitor must be in 80 column text mode.  Program aborted.\n\n");
            return 1;
        case TerminalStart::NO_CURSOR_ADDRESSING:
            std::fprintf(stderr,
                         "quillmarker: the terminal \"%s\" cannot place the cursor; a full-screen terminal such as "
                         "xterm, screen or linux is needed.\n",
                         terminal_type().c_str());
            return 1;
        case TerminalStart::FAILED:
            std::fputs("quillmarker: the terminal could not be set up.\n", stderr);
            return 1;
    }
    ui_hooks.fatal_exit = terminal_fatal_exit;
    terminal_on_quit_signal = rescue_unsaved_book;
    terminal_on_crash_signal = rescue_after_crash;
    video.mode = video.can_colour ? 3 : 7;
    select_display_mode(letter);
    show_cursor(0);

    if (title_screen()) {
        set_calendar_today();
        reset_page(1);
        set_all_display_switches(1);
        reset_lists();
        // Rescue files are looked for where the user works and where the book given lies.
        shell.rescue_directories = {"."};
        if (const std::string dir = directory_part(options.book); !dir.empty()) shell.rescue_directories.push_back(dir);
        show_main_screen(options.book);
    }
    shutdown();
    return 0;
}
