// The book on a real CardDAV server: quillmarker-book sync into one vdir, vdirsyncer
// carrying it through Radicale (on 127.0.0.1, a free port, a storage folder of the test's
// own) to a second vdir, the second device, which khard lists and where changes are made.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/book.h"
#include "book_tool/book_tool.h"
#include "book_tool/sync.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

// Looks only in these three fixed folders, not along $PATH. A program installed anywhere else
// makes the fixture skip the test.
bool on_path(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Reads the file as raw bytes. A missing or unreadable file yields an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Written whole under another name and renamed, as a phone's address book saves a card.
void replace_file(const std::string& path, const std::string& bytes) {
    // Writing to a temporary name and renaming over the target in the same folder means a reader
    // sees either the old card or the new one, never half of it. The ofstream temporary is flushed
    // and closed at the end of its own statement, so the whole content is on disk before the
    // rename.
    const std::string temp = path + ".new";
    std::ofstream(temp, std::ios::binary) << bytes;
    fs::rename(temp, path);
}

// status is the child's exit code, or -1 when run saw it end by a signal instead.
struct ProcessRun {
    int status = -1;
    std::string output;  // standard output and error together
};

// A process in `home` (its HOME and configuration folders too, so that nothing of the
// user's is read or written), with its output in a file of the test's.
pid_t start(const std::vector<std::string>& args, const std::string& home, const std::string& log) {
    // fork returns 0 in the child, so only the child goes on past this line. The setenv calls and
    // redirections therefore change the child alone, and the parent gets the pid back straight
    // away.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // The log is truncated, so it holds only this run's stdout and stderr. stdin comes from
    // /dev/null, so a program that prompts reads end of file instead of waiting.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    // 126 and 127 follow the shell's codes for "cannot run" and "not found". _exit skips the
    // atexit handlers and the stdio buffers that the child copied from the test process.
    if (chdir(home.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Every run in the same home writes the same .last-run file, so runs must follow one another. The
// log is read only after waitpid, when the child's output is complete.
ProcessRun run(const std::vector<std::string>& args, const std::string& home) {
    const std::string log = home + "/.last-run";
    const pid_t pid = start(args, home, log);
    int status = 0;
    waitpid(pid, &status, 0);
    ProcessRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = read_file(log);
    return r;
}

// Binding to port 0 lets the kernel choose an unused loopback port, which getsockname reads back.
// The socket is closed so that Radicale can bind that port itself.
int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}

// True once something is listening on the loopback port. SetUp polls this until Radicale is ready.
bool accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

class SyncEndToEnd : public ::testing::Test {
protected:
    std::string dir, book_path, device_a, device_b;
    pid_t server = -1;

    // A GTEST_SKIP here stops SetUp, but TearDown still runs. That is why TearDown checks that dir
    // is non-empty and that server is a real pid.
    void SetUp() override {
        for (const char* program : {"radicale", "vdirsyncer", "khard"})
            if (!on_path(program)) GTEST_SKIP() << program << " not installed";
        reset_all();
        start_headless_book();
        // mkdtemp replaces the XXXXXX in place, so the string's own buffer (writable through
        // data() since C++17) becomes the folder's name.
        std::string pattern = (fs::temp_directory_path() / "qm_sync_e2e_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        book_path = dir + "/BOOK.LST";
        device_a = dir + "/a";
        device_b = dir + "/b";
        fs::create_directories(device_a);
        fs::create_directories(device_b);
        // The server's one address book, made where Radicale keeps its collections.
        const std::string collection = dir + "/storage/collection-root/user/contacts";
        fs::create_directories(collection);
        std::ofstream(collection + "/.Radicale.props") << "{\"tag\": \"VADDRESSBOOK\"}";

        // One port goes into both radicale.conf and vdirsyncer's CardDAV url, so the two always
        // agree.
        const int port = free_port();
        std::ofstream(dir + "/radicale.conf") << "[server]\nhosts = 127.0.0.1:" << port
                                              << "\n[auth]\ntype = none\n[storage]\nfilesystem_folder = " << dir
                                              << "/storage\n[logging]\nlevel = warning\n";
        std::ostringstream pairs;
        pairs << "[general]\nstatus_path = \"" << dir << "/status/\"\n";
        // Each device's vdir is paired with the same server collection. "a wins" lets the local
        // side win a conflict, and collections = null syncs the configured url as it stands.
        for (const char* device : {"a", "b"}) {
            pairs << "\n[pair device_" << device << "]\na = \"local_" << device
                  << "\"\nb = \"server\"\ncollections = null\nconflict_resolution = \"a wins\"\n"
                  << "\n[storage local_" << device << "]\ntype = \"filesystem\"\npath = \"" << dir << "/" << device
                  << "/\"\nfileext = \".vcf\"\n";
        }
        pairs << "\n[storage server]\ntype = \"carddav\"\nurl = \"http://127.0.0.1:" << port
              << "/user/contacts/\"\nusername = \"user\"\npassword = \"unused\"\n";
        std::ofstream(dir + "/vdirsyncer.conf") << pairs.str();
        // The editors are /bin/false, so khard can never open an interactive editor inside the
        // test.
        std::ofstream(dir + "/khard.conf") << "[addressbooks]\n[[second]]\npath = " << device_b
                                           << "/\n[general]\ndefault_action = list\neditor = /bin/false\n"
                                              "merge_editor = /bin/false\n[contact table]\ndisplay = formatted_name\n";

        // Radicale runs with dir as its HOME and working folder, and writes its output to
        // radicale.log for the failure messages below.
        server = start({"radicale", "--config", dir + "/radicale.conf"}, dir, dir + "/radicale.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls every 50 ms for up to 30 seconds. If waitpid with WNOHANG returns non-zero,
        // Radicale has already exited, and the test fails at once with its log rather than waiting
        // out the deadline.
        while (!accepts(port)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(dir + "/radicale.log");
            ASSERT_EQ(waitpid(server, nullptr, WNOHANG), 0) << "Radicale stopped: " << read_file(dir + "/radicale.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // discover must succeed before any sync, because vdirsyncer syncs only the collections it
        // has discovered.
        const ProcessRun discover = run({"vdirsyncer", "-c", dir + "/vdirsyncer.conf", "discover"}, dir);
        ASSERT_EQ(discover.status, 0) << discover.output;
    }
    void TearDown() override {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        if (!dir.empty()) fs::remove_all(dir);
        reset_all();
    }

    ProcessRun sync_book() { return run({QM_BOOK_BINARY, "sync", book_path, device_a}, dir); }
    // What one device changed reaches the server and then the other device.
    void carry() {
        // The order a, b, a is needed. The first pass sends a's changes to the server. The b pass
        // brings them down and sends b's own changes up. The last a pass brings b's changes to a.
        // For example, a card written on b reaches vdir a only on the third pass.
        for (const char* pair : {"device_a", "device_b", "device_a"}) {
            const ProcessRun r = run({"vdirsyncer", "-c", dir + "/vdirsyncer.conf", "sync", pair}, dir);
            ASSERT_EQ(r.status, 0) << r.output;
        }
    }
    std::string listed_on_b() { return run({"khard", "-c", dir + "/khard.conf", "list"}, dir).output; }
    // Gives the path of a .vcf card in vdir b whose FN equals the name, or an empty string if
    // there is none. A deleted or renamed card therefore reads as empty.
    std::string card_on_b(const std::string& name) {
        for (const auto& e : fs::directory_iterator(device_b))
            if (e.path().extension() == ".vcf" && card_property(read_file(e.path()), "FN") == name) return e.path();
        return {};
    }
    // Reads the book file into the global book. The sync tool rewrites that file on disk, so its
    // results show only after a load.
    void load() {
        const char* why = "";
        ASSERT_EQ(load_book_file(book_path, why), BookOpen::LOADED) << why;
    }
    void save() {
        const char* why = "";
        ASSERT_TRUE(save_book_file(book_path, why)) << why;
    }
    // Finds an address whose name field equals the name, or returns end() when none does.
    AddressRef address(const std::string& name) {
        for (auto it = book.addresses.begin(); it != book.addresses.end(); ++it)
            if (field_text(*it, FIELD_NAME) == name) return it;
        return book.addresses.end();
    }
};

const std::string LONG_EMAIL = "christopher.montgomery@cs.university.example.org";
const std::string PHOTO_DATA =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5"
    "PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAA";
// The CRLF followed by a space folds the photo line in two, as vCard allows. The check later in
// the test expects PHOTO_DATA unbroken after the server has unfolded it.
const std::string PHOTO = "PHOTO;ENCODING=b;TYPE=JPEG:" + PHOTO_DATA.substr(0, 70) + "\r\n " + PHOTO_DATA.substr(70) + "\r\n";

TEST_F(SyncEndToEnd, TheBookAndASecondDeviceThroughACardDavServer) {
    // The book, and a card made on the second device with a photo and a long e-mail address.
    new_empty_book();
    for (const auto& [name, phone] : {std::pair{"Bob Ray", "555-0001"}, std::pair{"Cy Dee", "555-0002"}}) {
        book.current = book.addresses.end();
        ASSERT_TRUE(insert_address());
        set_field(*book.current, FIELD_NAME, name);
        set_field(*book.current, FIELD_HOME_PHONE, phone);
    }
    save();
    replace_file(device_b + "/chris.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:chris-from-b\r\nFN:Chris Montgomery\r\n"
                                          "N:Montgomery;Chris;;;\r\n" + PHOTO + "EMAIL;TYPE=INTERNET:" + LONG_EMAIL +
                                          "\r\nTEL;TYPE=HOME:555-0100\r\nEND:VCARD\r\n");
    // This first carry puts Chris's card on the server and in vdir a, so the book sync below
    // already finds it there.
    carry();
    ProcessRun r = sync_book();
    ASSERT_EQ(r.status, 0) << r.output;
    // This second carry takes what the book sync wrote to vdir a on to the server and then to b.
    carry();
    const std::string listed = listed_on_b();
    for (const char* name : {"Bob Ray", "Cy Dee", "Chris Montgomery"}) EXPECT_NE(listed.find(name), std::string::npos) << listed;
    load();
    ASSERT_NE(address("Chris Montgomery"), book.addresses.end());

    // A change on the second device comes back to the book; one in the book reaches it.
    const std::string bob_on_b = card_on_b("Bob Ray");
    ASSERT_FALSE(bob_on_b.empty());
    std::string bob = read_file(bob_on_b);
    // 8 is the length of "555-0001", so only the number is replaced and the rest of the card is
    // left byte for byte.
    bob.replace(bob.find("555-0001"), 8, "555-0011");
    replace_file(bob_on_b, bob);
    load();
    set_field(*address("Cy Dee"), FIELD_HOME_PHONE, "555-0022");
    set_field(*address("Chris Montgomery"), FIELD_HOME_PHONE, "555-0199");
    save();
    carry();
    r = sync_book();
    ASSERT_EQ(r.status, 0) << r.output;
    carry();
    load();
    EXPECT_EQ(field_text(*address("Bob Ray"), FIELD_HOME_PHONE), "555-0011");
    EXPECT_EQ(card_property(read_file(card_on_b("Cy Dee")), "TEL"), "555-0022");
    const std::string chris = read_file(card_on_b("Chris Montgomery"));
    EXPECT_EQ(card_property(chris, "TEL"), "555-0199");
    EXPECT_EQ(card_property(chris, "EMAIL"), LONG_EMAIL) << chris;
    // The server writes cards its own way (unfolded, in its order); the photo's data is whole.
    EXPECT_EQ(card_property(chris, "PHOTO"), PHOTO_DATA) << chris;
    EXPECT_NE(listed_on_b().find(LONG_EMAIL), std::string::npos);

    // Deleted on the second device, gone from the book; deleted in the book, gone from it.
    fs::remove(card_on_b("Bob Ray"));
    load();
    book.current = address("Cy Dee");
    delete_current_address();
    save();
    carry();
    r = sync_book();
    ASSERT_EQ(r.status, 0) << r.output;
    carry();
    load();
    EXPECT_EQ(address("Bob Ray"), book.addresses.end());
    EXPECT_TRUE(card_on_b("Cy Dee").empty());
    const std::string left = listed_on_b();
    EXPECT_EQ(left.find("Bob Ray"), std::string::npos) << left;
    EXPECT_EQ(left.find("Cy Dee"), std::string::npos) << left;
    EXPECT_NE(left.find("Chris Montgomery"), std::string::npos) << left;

    // Everything in step: the next sync changes nothing.
    r = sync_book();
    EXPECT_EQ(r.status, 0) << r.output;
    // Bob and Cy have been deleted, so Chris is the only address left, hence the count of 1.
    EXPECT_NE(r.output.find("are in step (1 address)"), std::string::npos) << r.output;
}

}  // namespace
