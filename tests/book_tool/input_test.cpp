// How quillmarker-book reads what other programs write: bytes to lines (every line end,
// UTF-16, faults), the decoding of mixed text, the escapes of reports, and the layouts
// of real exports read as their writers meant them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/book.h"
#include "book_tool/book_tool.h"
#include "model/book_file.h"
#include "support/harness.h"
#include "support/tool_run.h"

namespace {

// Split gathers what one splitter run delivered: lines in order, a cut flag for each line, and the
// fault with its text as they stand after finishing.
struct Split {
    std::vector<std::string> lines;
    // cut[i] belongs to lines[i]; it is true for a line the splitter truncated at MAX_INPUT_LINE,
    // as the cap test expects {false, true, false}.
    std::vector<bool> cut;
    InputFault fault = InputFault::NONE;
    std::string fault_text;
};

// The bytes given in pieces cut at `at` (every byte when at is 1, whole when 0).
Split split(const std::string& bytes, size_t at) {
    Split result;
    LineSplitter s;
    // The callback copies each line into an owned string, so the result does not depend on how
    // long the splitter keeps the viewed bytes valid.
    s.on_line = [&](std::string_view line, bool cut) {
        result.lines.emplace_back(line);
        result.cut.push_back(cut);
    };
    if (at == 0) {
        split_feed(s, bytes);
    } else {
        // substr clamps the last piece, so 10 bytes at 3 are fed as pieces of 3, 3, 3 and 1;
        // pieces of 1 or 2 cut CR LF pairs, UTF-16 units and multi-byte UTF-8 sequences across
        // feeds.
        for (size_t i = 0; i < bytes.size(); i += at) split_feed(s, std::string_view(bytes).substr(i, at));
    }
    // Finishing delivers a last line that has no line end, as in the "no end at the end" case, and
    // a UTF-16 file cut inside a unit only shows its fault here, so the fault is read after this
    // call.
    split_finish(s);
    result.fault = s.fault;
    result.fault_text = s.fault_text;
    return result;
}

// Each char16_t unit becomes two bytes in the chosen order, optionally after the mark 0xFEFF;
// 0x0041 gives 0x41 0x00 little-endian and 0x00 0x41 big-endian, and a character outside the basic
// plane is already two units in the u16string.
std::string utf16(const std::u16string& text, bool big, bool mark) {
    std::string out;
    const auto put = [&](char16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
    };
    if (mark) put(0xFEFF);
    for (char16_t u : text) put(u);
    return out;
}

// Each case must give the same lines and no fault whether fed whole or in pieces of 1, 2, 3 or 7
// bytes.
TEST(InputSplitter, EveryKindOfLineEndAndEncodingGivesTheSameLinesInPiecesOfAnySize) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Expected lines hold neither line ends nor any byte order mark, whatever the input kind.
    const std::vector<std::string> three = {"BEGIN:VCARD", "FN:Ren\xC3\xA9" "e", "END:VCARD"};
    // UTF-16 input is expected as UTF-8 lines, found with or without a mark; a surrogate pair
    // becomes one four-byte UTF-8 sequence.
    const Case cases[] = {
        {"LF", "BEGIN:VCARD\nFN:Ren\xC3\xA9" "e\nEND:VCARD\n", three},
        {"CR LF", "BEGIN:VCARD\r\nFN:Ren\xC3\xA9" "e\r\nEND:VCARD\r\n", three},
        {"CR only", "BEGIN:VCARD\rFN:Ren\xC3\xA9" "e\rEND:VCARD\r", three},
        {"CR CR LF", "BEGIN:VCARD\r\r\nFN:Ren\xC3\xA9" "e\r\r\nEND:VCARD\r\r\n", three},
        {"no end at the end", "BEGIN:VCARD\nFN:Ren\xC3\xA9" "e\nEND:VCARD", three},
        {"UTF-8 mark", "\xEF\xBB\xBF" "BEGIN:VCARD\r\nFN:Ren\xC3\xA9" "e\r\nEND:VCARD\r\n", three},
        {"UTF-16 LE with mark", utf16(u"BEGIN:VCARD\r\nFN:Ren\u00E9e\r\nEND:VCARD\r\n", false, true), three},
        {"UTF-16 BE with mark", utf16(u"BEGIN:VCARD\r\nFN:Ren\u00E9e\r\nEND:VCARD\r\n", true, true), three},
        {"UTF-16 LE without mark", utf16(u"BEGIN:VCARD\nFN:Ren\u00E9e\nEND:VCARD\n", false, false), three},
        {"UTF-16 surrogate pair", utf16(u"FN:\U0001F600\n", false, true), {"FN:\xF0\x9F\x98\x80"}},
        // Blank lines stay where they are, in every kind.
        {"a bare CR first, a CR LF later", "a\rb\r\nc\n", {"a", "b", "c"}},
        {"blank lines LF", "a\n\nb\n", {"a", "", "b"}},
        {"blank lines CR", "a\r\rb\r", {"a", "", "b"}},
        // The first line end tells the kind: a CR inside a line of an LF file stays.
        {"a CR inside a line of an LF file", "a\nb\rc\n", {"a", "b\rc"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        for (size_t at : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(7)}) {
            SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(at));
            const Split s = split(c.bytes, at);
            EXPECT_EQ(s.fault, InputFault::NONE) << s.fault_text;
            EXPECT_EQ(s.lines, c.lines);
        }
    }
}

// Each non-text input must set its own fault and a fault text containing the given phrase, both
// whole and byte by byte.
TEST(InputSplitter, FilesThatAreNoTextSayWhatTheyAre) {
    struct Case {
        const char* what;
        std::string bytes;
        InputFault fault;
        const char* text;
    };
    // The header is followed by zero bytes, yet the expected fault is BOOK_FILE rather than
    // NUL_BYTE, so the header is recognised first.
    std::string book(BOOK_HEADER);
    book += std::string(100, '\0');
    // The NUL and UTF-32 inputs give their lengths because a string built from a C string would
    // stop at the first zero byte.
    const Case cases[] = {
        {"a book file", book, InputFault::BOOK_FILE, "a Quillmarker book"},
        {"a NUL byte", std::string("FN:a\nFN:b\nFN:\0c\n", 15), InputFault::NUL_BYTE, "a NUL byte on line 3"},
        {"UTF-32", std::string("\xFF\xFE\0\0B\0\0\0", 8), InputFault::UTF32, "UTF-32"},
        {"UTF-16 cut in a character", utf16(u"FN:a\n", false, true) + "x", InputFault::BROKEN_UTF16, "UTF-16: the file ends"},
        {"UTF-16 half a pair", utf16(u"FN:\xD800x\n", false, true), InputFault::BROKEN_UTF16, "UTF-16: a broken character"},
    };
    for (const Case& c : cases) {
        for (size_t at : {size_t(0), size_t(1)}) {
            SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(at));
            const Split s = split(c.bytes, at);
            EXPECT_EQ(s.fault, c.fault);
            EXPECT_NE(s.fault_text.find(c.text), std::string::npos) << s.fault_text;
        }
    }
}

// The overlong middle line must arrive as one line of exactly MAX_INPUT_LINE bytes marked cut; its
// 10 extra bytes must not appear as a line of their own, and the line after it must be whole.
TEST(InputSplitter, ALineLongerThanTheCapGoesOnCutAndTheNextLineIsWhole) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end == std::string("\r") ? "CR" : end == std::string("\n") ? "LF" : "CR LF");
        // The same line end follows all three lines, so each of LF, CR LF and CR is checked on its
        // own.
        const std::string bytes = "first" + std::string(end) + std::string(MAX_INPUT_LINE + 10, 'x') + end + "last" + end;
        // Pieces of 4096 and of MAX_INPUT_LINE bytes put the cap at or across a piece boundary.
        for (size_t at : {size_t(0), size_t(4096), size_t(MAX_INPUT_LINE)}) {
            const Split s = split(bytes, at);
            ASSERT_EQ(s.lines.size(), 3u);
            EXPECT_EQ(s.lines[0], "first");
            EXPECT_EQ(s.lines[1].size(), MAX_INPUT_LINE);
            EXPECT_EQ(s.cut, (std::vector<bool>{false, true, false}));
            EXPECT_EQ(s.lines[2], "last");
        }
    }
}

// utf8_or_cp1252 keeps each valid UTF-8 sequence and turns each byte outside one into the UTF-8 of
// its Windows-1252 character, deciding byte by byte, so one line may mix both.
TEST(InputText, UTF8IsKeptAndEachStrayByteIsWindows1252) {
    struct Case {
        std::string in, out;
    };
    // A lead byte with nothing after it, and a three-byte sequence that encodes a surrogate, are
    // taken as separate stray bytes: three bytes in give three characters out.
    const Case cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"Ren\xE9" "e", "Ren\xC3\xA9" "e"},
        {"Ren\xE9" "e caf\xC3\xA9", "Ren\xC3\xA9" "e caf\xC3\xA9"},  // one stray byte among UTF-8
        {"\x80 \x93quoted\x94", "\xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"\xC3", "\xC3\x83"},                                   // a lead byte at the end
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},       // an encoded surrogate is no UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_or_cp1252(c.in), c.out) << c.in;
}

// visible_text shows control characters as escapes and doubles a backslash, so an escape in a
// report cannot be mistaken for text that was already there.
TEST(InputText, ReportsShowControlCharactersAsEscapes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain \xC3\xA9", "plain \xC3\xA9"},
        {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
        {"a\tb\r\n", "a\\tb\\x0D\\x0A"},
        {"\xC2\x9B" "31m", "\\x9B31m"},                 // the one-byte CSI
        {"evil\xE2\x80\xAE" "fdp.exe", "evil\\u202Efdp.exe"},
        {"back\\slash", "back\\\\slash"},
        {"bad \xFF byte", "bad \\xFF byte"},
    };
    for (const Case& c : cases) EXPECT_EQ(visible_text(c.in), c.out) << c.in;
}

// highlight_of takes empty as a known 0, clamps numbers to 255 (999 gives 255), trims spaces, and
// reads yes, true or x in any case as 1 and no or false as 0; other words and negative numbers
// give 0 with known false.
TEST(InputText, HighlightAsNumberOrWord) {
    struct Case {
        const char* in;
        int value;
        bool known;
    };
    const Case cases[] = {{"", 0, true},     {"0", 0, true},    {"7", 7, true},     {"999", 255, true}, {" 3 ", 3, true},
                          {"yes", 1, true},  {"TRUE", 1, true}, {"x", 1, true},     {"X", 1, true},     {"no", 0, true},
                          {"false", 0, true}, {"maybe", 0, false}, {"-3", 0, false}};
    for (const Case& c : cases) {
        bool known = false;
        EXPECT_EQ(highlight_of(c.in, known), c.value) << c.in;
        EXPECT_EQ(known, c.known) << c.in;
    }
}

// ---------------------------------------------------------------- layouts of real files

struct Imported {
    int status = -1;
    std::string report;
    // One array per address, indexed by field number; per the note the texts are code page 437, so
    // the expected fields below use those bytes.
    std::vector<std::array<std::string, ADDRESS_FIELDS>> fields;  // code page 437 texts
    std::vector<std::vector<std::string>> notes;
    std::vector<int> highlights;
};


// Each test starts from reset global state and a headless book, and gets a fresh temporary
// directory that TearDown removes before resetting again.
class InputLayouts : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        reset_all();
        start_headless_book();
        std::string pattern = (std::filesystem::temp_directory_path() / "qm_input_XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern string's own
        // buffer is passed.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        reset_all();
    }
    // run prepends the program name as argv[0]; argv points into the strings of args, which lives
    // until run returns, so the pointers stay valid for the call.
    int run(std::vector<std::string> args, std::string& report) {
        args.insert(args.begin(), "quillmarker-book");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        const int status = run_book_tool(static_cast<int>(argv.size()), argv.data(), out, err);
        // Standard output is drained and dropped; only the error stream becomes the report.
        read_stream(out);
        report = read_stream(err);
        return status;
    }
    // import writes the bytes under the given name, imports them into name plus ".LST", then loads
    // that book and copies each address's fields, note lines and highlight.
    Imported import(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        const std::string book_path = dir + "/" + name + ".LST";
        Imported r;
        r.status = run({"import", dir + "/" + name, "--into", book_path}, r.report);
        const char* why = "";
        // If the book does not load, the vectors stay empty, and the size assertion in the test
        // reports it along with the tool's report.
        if (load_book_file(book_path, why) != BookOpen::LOADED) return r;
        for (const AddressRecord& a : book.addresses) {
            auto& f = r.fields.emplace_back();
            for (int k = 0; k < ADDRESS_FIELDS; ++k) f[static_cast<size_t>(k)] = std::string(field_text(a, k));
            auto& n = r.notes.emplace_back();
            for (std::string_view line : NoteLines(a)) n.emplace_back(line);
            r.highlights.push_back(a.highlight);
        }
        return r;
    }
};

// Each line is followed by "|", so {"a", "b"} gives "a|b|"; expected note fragments ending in "|"
// must therefore match up to a line end.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "|";
    return out;
}

// Each case imports one file, which must succeed and give exactly one address; only the listed
// fields are compared, and highlight defaults to 0.
TEST_F(InputLayouts, EachLayoutIsReadAsItsWriterMeantIt) {
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        std::vector<std::pair<int, std::string>> fields;  // of the first address
        std::string in_notes;                             // in its joined note lines ("" for none expected)
        int highlight = 0;
    };
    // Lines end in CR CR LF; N gives family then given name, so the expected name is "Pat Phone",
    // and TEL;CELL lands in FIELD_OTHER_PHONE.
    const std::string crlf_card = "BEGIN:VCARD\r\r\nVERSION:2.1\r\r\nN:Phone;Pat\r\r\nTEL;CELL:0170 1234\r\r\nEND:VCARD\r\r\n";
    // The non-SMTP address goes to the notes while the SMTP one fills the e-mail; a Location
    // beside an organisation column becomes a Place note; an agent's card becomes an Agent note
    // without its TEL replacing the outer phone; unindented photo data up to the blank line is
    // skipped, so TEL:1 still reaches the home phone.
    const Case cases[] = {
        {"CSV in Windows-1252", "w.csv", "Name,E-mail\r\nRen\xE9" "e Dupr\xE9,renee@example.fr\r\n",
         {{FIELD_NAME, "Ren\x82" "e Dupr\x82"}, {FIELD_EMAIL, "renee@example.fr"}}, ""},
        {"CSV separated by semicolons", "s.csv", "Name;E-mail;Notes\nAnn;ann@example.org;\"one; two\"\n",
         {{FIELD_NAME, "Ann"}, {FIELD_EMAIL, "ann@example.org"}}, "one; two|"},
        {"CSV separated by tabs", "t.csv", "Name\tE-mail\nBo\tbo@example.org\n", {{FIELD_NAME, "Bo"}, {FIELD_EMAIL, "bo@example.org"}}, ""},
        {"the separator named first", "n.csv", "sep=;\nName;Company\nCy;Acme, Inc.\n", {{FIELD_NAME, "Cy"}, {FIELD_LOCATION, "Acme, Inc."}}, ""},
        {"UK address headers", "uk.csv",
         "First Name,Last Name,Home Street,Home City,Home County,Home Post Code\nJane,Doe,1 High St,Canterbury,Kent,CT1 2AB\n",
         {{FIELD_STREET, "1 High St"}, {FIELD_CITY_STATE_ZIP, "Canterbury, Kent CT1 2AB"}}, ""},
        {"an Exchange path first, the real address second", "ex.csv",
         "First Name,Last Name,E-mail Address,E-mail Type,E-mail 2 Address,E-mail 2 Type\n"
         "Jo,Ex,/o=ExchangeLabs/ou=Exchange Administrative Group/cn=Recipients/cn=jo,EX,jo@acme.example,SMTP\n",
         {{FIELD_EMAIL, "jo@acme.example"}}, "Exchange address: /o=ExchangeLabs"},
        // The book drops the control character: stored as an address, it would come back a path.
        {"an Exchange path behind a control character", "ex2.csv", "Name,E-Mail\nJo,\x01/o=ExchangeLabs/cn=jo\n",
         {{FIELD_EMAIL, ""}}, "Exchange address: /o=ExchangeLabs/cn=jo"},
        {"a web mail Location beside its organisation column", "gm.csv",
         "Name,Given Name,Location,Organization 1 - Name,E-mail 1 - Value\nKim Lee,Kim,Room 4.12,Acme,kim@acme.example\n",
         {{FIELD_LOCATION, "Acme"}}, "Place: Room 4.12|"},
        {"our own Location is the organisation", "own.csv", "Name,Location\nLu,Acme\n", {{FIELD_LOCATION, "Acme"}}, ""},
        {"Highlight as a word", "h.csv", "Name,Highlight\nHi,yes\n", {{FIELD_NAME, "Hi"}}, "", 1},
        {"an unknown Highlight word is kept", "h2.csv", "Name,Highlight\nHo,sometimes\n", {{FIELD_NAME, "Ho"}}, "Highlight: sometimes|"},
        {"vCard with CR only", "cr.vcf", "BEGIN:VCARD\rVERSION:3.0\rFN:Cara\rEMAIL:cara@example.org\rEND:VCARD\r",
         {{FIELD_NAME, "Cara"}, {FIELD_EMAIL, "cara@example.org"}}, ""},
        {"vCard with CR CR LF", "crcrlf.vcf", crlf_card, {{FIELD_NAME, "Pat Phone"}, {FIELD_OTHER_PHONE, "0170 1234"}}, ""},
        {"vCard in UTF-16", "u16.vcf", utf16(u"BEGIN:VCARD\r\nFN:Ren\u00E9e\r\nEND:VCARD\r\n", false, true),
         {{FIELD_NAME, "Ren\x82" "e"}}, ""},
        {"a 2.1 card holding its agent's card", "agent.vcf",
         "BEGIN:VCARD\nVERSION:2.1\nFN:Olga Outer\nAGENT:\nBEGIN:VCARD\nVERSION:2.1\nFN:Ian Inner\nTEL:111\nEND:VCARD\n"
         "TEL;WORK:555\nEND:VCARD\n",
         {{FIELD_NAME, "Olga Outer"}, {FIELD_WORK_PHONE, "555"}}, "Agent: Ian Inner|"},
        {"a 3.0 card with its agent inline", "agent3.vcf",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Olga\nAGENT:BEGIN:VCARD\\nFN:Ian\\nTEL:111\\nEND:VCARD\nEND:VCARD\n",
         {{FIELD_NAME, "Olga"}}, "Agent: Ian|"},
        {"UTF-8 but for one stray byte", "stray.vcf", "BEGIN:VCARD\nFN:Caf\xC3\xA9 M\xFCller\nEND:VCARD\n",
         {{FIELD_NAME, "Caf\x82 M\x81ller"}}, ""},
        {"a grouped BEGIN", "group.vcf", "home.begin:vcard\nhome.fn:Grace\nhome.end:vcard\n", {{FIELD_NAME, "Grace"}}, ""},
        {"photo data not indented, to a blank line", "photo.vcf",
         "BEGIN:VCARD\nVERSION:2.1\nFN:Pho\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\n/9j/4AAQSkZJRgABAQ\nAAAQABAAD/2wBDAA\n\nTEL:1\nEND:VCARD\n",
         {{FIELD_NAME, "Pho"}, {FIELD_HOME_PHONE, "1"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Imported r = import(c.file, c.bytes);
        EXPECT_EQ(r.status, 0) << r.report;
        ASSERT_EQ(r.fields.size(), 1u) << r.report;
        for (const auto& [field, text] : c.fields) EXPECT_EQ(r.fields[0][static_cast<size_t>(field)], text) << field;
        // An empty in_notes means the address must have no note lines at all, not merely lack some
        // text.
        if (c.in_notes.empty())
            EXPECT_TRUE(r.notes[0].empty()) << joined(r.notes[0]);
        else
            EXPECT_NE(joined(r.notes[0]).find(c.in_notes), std::string::npos) << joined(r.notes[0]);
        EXPECT_EQ(r.highlights[0], c.highlight);
    }
}

}  // namespace
