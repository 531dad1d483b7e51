/*
 * Empties the global book, with no current address and no unsaved changes, and answers whether it
 * holds any address or a current one.
 */
#include "book/book.h"

void reset_book() {
    book.addresses.clear();
    book.current = book.addresses.end();
    book.book_modified = false;
}

bool book_has_addresses() { return !book.addresses.empty(); }

bool has_current_address() { return book.current != book.addresses.end(); }
