// Finding an address by a piece of its text: blind to case and to the accents
// of code page 437's letters, over every text and note line of an address.
#pragma once

#include <string>
#include <string_view>

#include "book/book.h"

// The letter a code page 437 byte is compared as: lower case, accents dropped
// (0x81 ü -> u, 0x90 É -> e); every other byte stands for itself.
unsigned char fold_cp437(unsigned char ch);
// The folded form of a whole text.
std::string fold_text(std::string_view text);
// Whether any text or note line of the record contains the already folded needle.
bool address_contains(const AddressRecord& record, std::string_view folded_needle);
// The first member of the active list from `from` on (from itself only when
// include_from), going forward and wrapping round to `from`, whose texts contain
// `text`; end() when the text is empty or nothing matches.
AddressRef find_address(AddressRef from, std::string_view text, bool include_from);
