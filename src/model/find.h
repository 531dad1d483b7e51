// Finding an address by a piece of its text: blind to case and to the accents
// of code page 437's letters, over every text and note line of an address.
#pragma once

#include <string>
#include <string_view>

#include "model/book.h"
#include "platform/text.h"

// Whether any text or note line of the record contains the already folded needle.
bool address_contains(const AddressRecord& record, std::string_view folded_needle);
// The first member of the active list from `from` on (from itself only when
// include_from), going forward and wrapping round to `from`, whose texts contain
// `text`; end() when the text is empty or nothing matches.
AddressRef find_address(AddressRef from, std::string_view text, bool include_from);
