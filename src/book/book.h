// The address book: address records with their note lines, kept in one chain
// with a current address, and the flag that says the book has unsaved changes.
#pragma once

#include <cstdint>
#include <list>
#include <string>

struct NoteLine {
    std::string text;  // at most 48 characters
};

struct AddressRecord {
    std::string name, department, location, street, city_state_zip, spare_text_a, email;
    std::string home_phone, work_phone, other_phone, spare_text_b;
    uint16_t list_bits = 0;
    bool highlight = false;
    std::list<NoteLine> notes;
    std::list<NoteLine>::iterator note_cursor = notes.end();
};

using AddressChain = std::list<AddressRecord>;

struct BookState {
    AddressChain addresses;                        // first to last
    AddressChain::iterator current = addresses.end();  // end(): no current address
    bool book_modified = false;
};
inline BookState book;

// An empty book with no unsaved changes (tests call this).
void reset_book();
// Whether the chain holds at least one address.
bool book_has_addresses();
// Whether there is a current address.
bool has_current_address();
