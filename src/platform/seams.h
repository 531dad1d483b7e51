// What tests (and the fuzzer) reach into to make the platform fail or to watch
// it work. Production code outside platform/ never includes this header, except
// the one reset of every subsystem.
#pragma once

#include <string>

// ---------------------------------------------------------------- heap

struct HeapState {
    bool fail = false;  // every heap probe fails
    long probes = 0;    // probes made so far
    long fail_after = -1;  // every probe after this many fails (-1: none)
};
inline HeapState heap;

// ---------------------------------------------------------------- files

struct FileIoState {
    long long fail_write_after = -1;  // a save's write fails once this many bytes are written
    long long free_bytes = -1;        // the free space to report (-1: ask the file system)
    std::string mount_point;          // the mount point to report ("": ask the file system)
    long long written = 0;            // bytes the save under way has written so far
    int lock_wait_ms = -1;            // how long to wait for another's lock (-1: as the caller asks)
};
inline FileIoState fileio;

// No overrides of the heap or the files.
void reset_seams();

// ---------------------------------------------------------------- terminal capture

// The real presenter writing to a file instead of the tty, on terminal type `term`
// in a UTF-8 or a single-byte locale. False when the terminal type or the locale is missing.
bool capture_open(int columns, int rows, bool utf8, const std::string& term);
// Presents `video` into the capture and returns the bytes this frame wrote.
std::string capture_present();
// Tells the capture's presenter that the terminal now has another size (what SIGWINCH does).
void capture_resize(int columns, int rows);
// Ends the capture and puts the locale and the current ncurses screen back.
void capture_close();
