#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "files/files.h"
#include "support/harness.h"

namespace {

class Chain : public ::testing::Test {
protected:
    void SetUp() override { reset_all(); }
};

// Makes silent addresses with the given names, each before the previous one.
void make_names(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        ASSERT_TRUE(insert_address(-1));
        book.current->name = n;
    }
}

std::vector<std::string> names_in_order() {
    std::vector<std::string> out;
    for (const AddressRecord& r : book.addresses) out.push_back(r.name);
    return out;
}

std::vector<std::string> notes_of(const AddressRecord& r) {
    std::vector<std::string> out;
    for (const NoteLine& n : r.notes) out.push_back(n.text);
    return out;
}

TEST_F(Chain, InsertingGoesBeforeTheCurrentAddress) {
    ASSERT_TRUE(insert_address(-1));
    EXPECT_EQ(book.addresses.size(), 1u);
    EXPECT_EQ(book.current, book.addresses.begin());
    book.current->name = "a";
    make_names({"b", "c"});
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(book.current->name, "c");
    book.current = std::prev(book.addresses.end());
    make_names({"d"});
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"c", "b", "d", "a"}));
    EXPECT_EQ(page.top, book.current) << "the page starts at the new address";
}

TEST_F(Chain, DeletingMovesToTheNextElseThePrevious) {
    make_names({"a", "b", "c"});  // c b a
    book.current = std::next(book.addresses.begin());
    delete_current_address();
    EXPECT_EQ(book.current->name, "a");
    delete_current_address();
    EXPECT_EQ(book.current->name, "c");
    delete_current_address();
    EXPECT_FALSE(has_current_address());
    EXPECT_TRUE(book.addresses.empty());
    delete_current_address();  // nothing to do
    EXPECT_TRUE(book.addresses.empty());
}

TEST_F(Chain, MemoryShortageKeepsTheBookAsItWas) {
    make_names({"a"});
    const AddressRef a = book.current;
    heap.fail = true;
    script({ch('x')});
    bool result = true;
    EXPECT_TRUE(run_script([&] { result = insert_address(-1); }));
    EXPECT_FALSE(result);
    EXPECT_EQ(book.addresses.size(), 1u);
    EXPECT_EQ(book.current, a);
    EXPECT_TRUE(attrs_are(1, 1, 61, 0x00)) << "message cleared after its key";

    script({pause(10)});
    run_script([&] { insert_note_line(0); });
    EXPECT_EQ(row_text(1, 2, 60), "Insufficient memory; unable to make a note. . .press a key.");
    EXPECT_TRUE(a->notes.empty());
    EXPECT_EQ(a->current_note, a->notes.end());
}

TEST_F(Chain, NoteLinesFollowTheirCursor) {
    make_names({"a"});
    AddressRecord& r = *book.current;
    for (const char* t : {"one", "two", "three"}) {
        ASSERT_TRUE(insert_note_line(0));
        r.current_note->text = t;
    }
    EXPECT_EQ(notes_of(r), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(r.current_note->text, "three");
    r.current_note = std::next(r.notes.begin());
    ASSERT_TRUE(insert_note_line(1));
    r.current_note->text = "before two";
    EXPECT_EQ(notes_of(r), (std::vector<std::string>{"one", "before two", "two", "three"}));
    delete_current_note(r);
    EXPECT_EQ(r.current_note->text, "two");
    r.current_note = std::prev(r.notes.end());
    delete_current_note(r);
    EXPECT_EQ(r.current_note->text, "two");
    delete_current_note(r);
    delete_current_note(r);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(r.current_note, r.notes.end());
    delete_current_note(r);
}

TEST_F(Chain, StepsFollowTheActiveList) {
    make_names({"e", "d", "c", "b", "a"});  // a b c d e, a current
    for (AddressRecord& r : book.addresses)
        if (r.name == "b" || r.name == "d") r.list_bits = 2;
    lists.slots[2].name = "Work";
    lists.active = 2;
    EXPECT_TRUE(step_next_in_list());
    EXPECT_EQ(book.current->name, "b");
    EXPECT_TRUE(step_next_in_list());
    EXPECT_EQ(book.current->name, "d");
    EXPECT_FALSE(step_next_in_list());
    EXPECT_EQ(book.current->name, "d");
    EXPECT_TRUE(step_prev_in_list());
    EXPECT_EQ(book.current->name, "b");
    EXPECT_FALSE(step_prev_in_list());
    lists.active = 1;  // a list nobody belongs to
    EXPECT_FALSE(step_next_in_list());
    EXPECT_FALSE(step_prev_in_list());
    EXPECT_EQ(book.current->name, "b");
    lists.active = 0;
    EXPECT_TRUE(step_prev_in_list());
    EXPECT_EQ(book.current->name, "a");
}

TEST_F(Chain, NormalizeSpaces) {
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {{"  Jane   Doe  ", "Jane Doe "}, {"   ", ""}, {"a  b", "a b"}, {"", ""}, {"x", "x"}};
    for (const Case& c : cases) EXPECT_EQ(normalize_spaces(c.in), c.out) << '"' << c.in << '"';
}

TEST_F(Chain, NewAddressJoinsTheActiveList) {
    lists.slots[2].name = "Work";
    lists.active = 2;
    script({pause(1)});
    run_script([] { insert_address(TAG_NEW); });
    EXPECT_EQ(book.current->list_bits, lists.slots[2].mask);
    EXPECT_EQ(row_text(18, 36, 46), "   \"NEW\"   ");
}

}  // namespace
