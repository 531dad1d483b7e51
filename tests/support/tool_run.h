// quillmarker-book run in-process with its output caught, for the tool's tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "book_tool/book_tool.h"

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// What was written to a temporary stream; the stream is closed.
inline std::string read_stream(FILE* f) {
    std::rewind(f);
    std::string s;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
    std::fclose(f);
    return s;
}

// The command with its arguments (without the program's name).
inline ToolRun run_tool(std::vector<std::string> args) {
    args.insert(args.begin(), "quillmarker-book");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ToolRun r;
    r.status = run_book_tool(static_cast<int>(argv.size()), argv.data(), out, err);
    r.out = read_stream(out);
    r.err = read_stream(err);
    return r;
}
