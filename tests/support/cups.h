// A print server of the test's own: cupsd run as whoever runs the test, with its
// configuration, spool, logs and socket in a scratch directory, so that printing
// tests need no root and no queue set up on the machine. Queues print into files
// in the same directory; CUPS_SERVER=socket() points lp and lpadmin at the server.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/tmux.h"

namespace e2e {

// A printer that takes PDF as it is: the PDF the spooler makes of a job is the file.
constexpr const char* PDF_FILE_PPD = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PDFFILE.PPD"
*Manufacturer: "Generic"
*Product: "(PDF file)"
*ModelName: "PDF file"
*ShortNickName: "PDF file"
*NickName: "PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/pdf application/pdf 0 -"
*OpenUI *PageSize: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4: "18 36 577 806"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
)PPD";

class PrivateCups {
    // The server and lpadmin live in sbin, which a user's PATH may lack.
    static inline const std::string SBIN = "export PATH=\"$PATH:/usr/sbin:/sbin\"; ";

public:
    PrivateCups() {
        if (run_command(SBIN + "for p in cupsd lpadmin lpstat lp; do command -v $p; done | wc -l").find('4') == std::string::npos) {
            why_ = "CUPS is not installed (cups, cups-client)";
            return;
        }
        char pattern[] = "/tmp/qm_cups_XXXXXX";
        if (!mkdtemp(pattern)) {
            why_ = "no scratch directory";
            return;
        }
        dir_ = pattern;
        // Run as root, the server hands jobs to its filters as another user, who must reach this place.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
        for (const char* sub : {"spool", "spool/temp", "cache", "state", "log"}) std::filesystem::create_directory(dir_ + "/" + sub);
        socket_ = dir_ + "/cups.sock";
        std::ofstream(dir_ + "/cups-files.conf") << "ServerRoot " << dir_ << "\nRequestRoot " << dir_ << "/spool\nTempDir "
                                                 << dir_ << "/spool/temp\nCacheDir " << dir_ << "/cache\nStateDir " << dir_
                                                 << "/state\nErrorLog " << dir_ << "/log/error_log\nAccessLog " << dir_
                                                 << "/log/access_log\nPageLog " << dir_ << "/log/page_log\nPrintcap " << dir_
                                                 << "/printcap\nFileDevice Yes\nSandboxing Relaxed\n";
        // Anyone on the socket may do anything: it is this test's alone.
        std::ofstream(dir_ + "/cupsd.conf") << "Listen " << socket_
                                            << "\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                                               "PreserveJobFiles Yes\n<Location />\n  Order allow,deny\n  Allow all\n"
                                               "</Location>\n<Policy default>\n  <Limit All>\n    AuthType None\n"
                                               "    Order deny,allow\n  </Limit>\n</Policy>\n";
        const std::string pid = run_command(SBIN + "cupsd -f -c " + dir_ + "/cupsd.conf -s " + dir_ + "/cups-files.conf > " + dir_ +
                                            "/log/cupsd.out 2>&1 & echo $!");
        pid_ = static_cast<pid_t>(std::atol(pid.c_str()));
        for (int i = 0; i < 100; ++i) {
            if (run_command(lp_env() + "lpstat -r 2>/dev/null").find("scheduler is running") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        why_ = "cupsd did not start: " + run_command("cat " + dir_ + "/log/cupsd.out " + dir_ + "/log/error_log 2>/dev/null");
    }
    ~PrivateCups() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 50 && kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (kill(pid_, 0) == 0) kill(pid_, SIGKILL);
        }
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    bool ready() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& socket() const { return socket_; }
    const std::string& dir() const { return dir_; }
    // What a shell command needs in front to reach this server.
    std::string lp_env() const { return SBIN + "CUPS_SERVER='" + socket_ + "' "; }

    // A queue that prints into the file NAME.out here, with the driver given to lpadmin
    // ("-m drv:///..." or "-P file.ppd"); the file's path, or empty with the reason in why().
    std::string add_queue(const std::string& name, const std::string& driver) {
        int status = -1;
        const std::string out = dir_ + "/" + name + ".out";
        const std::string said =
            run_command(lp_env() + "lpadmin -p " + name + " -v file://" + out + " " + driver + " -E 2>&1", &status);
        if (status != 0) {
            why_ = "lpadmin: " + said;
            return {};
        }
        return out;
    }
    std::string add_pdf_queue(const std::string& name) {
        std::ofstream(dir_ + "/pdf-file.ppd") << PDF_FILE_PPD;
        return add_queue(name, "-P " + dir_ + "/pdf-file.ppd");
    }
    // Every document the server was given, as it was given (the server keeps them).
    std::string documents() const {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir_ + "/spool"))
            if (e.path().filename().string().starts_with("d")) {
                std::ifstream in(e.path(), std::ios::binary);
                all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        return all;
    }

private:
    std::string dir_, socket_, why_;
    pid_t pid_ = -1;
};

}  // namespace e2e
