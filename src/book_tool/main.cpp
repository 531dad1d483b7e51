#include <malloc.h>

#include <cstdio>

#include "book_tool/book_tool.h"

int main(int argc, char** argv) {
    // Large buffers (a slice of the book laid out, the whole file before it is written)
    // go straight back to the system when freed instead of staying in the heap.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    start_headless_book();
    return run_book_tool(argc, argv, stdout, stderr);
}
