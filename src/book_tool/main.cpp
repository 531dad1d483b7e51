#include <cstdio>

#include "book_tool/book_tool.h"

int main(int argc, char** argv) {
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    return run_book_tool(argc, argv, stdout, stderr);
}
