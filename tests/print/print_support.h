// Print tests send their jobs to files in a scratch directory: every port is
// pointed there, so no test ever reaches a real printer or spooler.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "screens/print/print.h"
#include "support/harness.h"

namespace print_test {

inline std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }
inline std::string lines(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "\r\n";
    return out;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        char pattern[] = "/tmp/qm_print_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        for (int port = 1; port <= PRINTER_PORTS; ++port) point_port(port, (dir_ / ("LPT" + std::to_string(port) + ".out")).string());
    }
    void TearDown() override {
        for (int port = 1; port <= PRINTER_PORTS; ++port) unsetenv(variable(port).c_str());
        std::filesystem::remove_all(dir_);
    }
    static std::string variable(int port) { return "QUILLMARKER_LPT" + std::to_string(port); }
    // Port 1..4 prints to `value` (a path, or '|' and a command).
    void point_port(int port, const std::string& value) { setenv(variable(port).c_str(), value.c_str(), 1); }
    // What the port's file has received.
    std::string printed(int port = 1) { return read_file(dir_ / ("LPT" + std::to_string(port) + ".out")); }
    std::filesystem::path dir_;
};

}  // namespace print_test
