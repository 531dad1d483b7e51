#include "model/find.h"

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

constexpr const std::array<unsigned char, 256>& FOLD = ACCENT_FOLD;

// Whether the folded needle occurs in h[0, size) wholly inside one of the
// pieces that `ends` marks off (a single piece when ends is empty). The bytes that can start a match are the needle's first letter in
// either case and any byte with the high bit (an accented letter); sixteen
// bytes at a time are sifted for them, so plain text costs one compare per
// byte only where a candidate is found.
bool contains_folded(const unsigned char* h, size_t size, std::string_view needle,
                     std::span<const uint16_t> ends = {}) {
    if (needle.empty() || needle.size() > size) return false;
    const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
    const unsigned char first = n[0];
    const unsigned char other = (first >= 'a' && first <= 'z') ? static_cast<unsigned char>(first - 32) : first;
    const size_t last = size - needle.size();  // the last place a match can start
    auto matches_at = [&](size_t i) {
        for (uint16_t end : ends)
            if (i < end) {
                if (i + needle.size() > end) return false;
                break;
            }
        for (size_t k = 0; k < needle.size(); ++k)
            if (FOLD[h[i + k]] != n[k]) return false;
        return true;
    };
    const __m128i lo = _mm_set1_epi8(static_cast<char>(first));
    const __m128i up = _mm_set1_epi8(static_cast<char>(other));
    // Bit k set: byte k of the sixteen at p may start a match.
    auto candidates = [&](const unsigned char* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lo), _mm_cmpeq_epi8(v, up)), v)));
    };
    // Tries the candidates of `mask`, bit k meaning place base + k (base is at most `last`,
    // and places past it cannot hold a match).
    auto try_mask = [&](size_t base, unsigned mask) {
        if (last - base < 15) mask &= (2u << (last - base)) - 1;
        for (; mask != 0; mask &= mask - 1)
            if (matches_at(base + static_cast<size_t>(__builtin_ctz(mask)))) return true;
        return false;
    };
    size_t i = 0;
    for (; i + 16 <= size && i <= last; i += 16)
        if (try_mask(i, candidates(h + i))) return true;
    if (i > last) return false;
    // The last few bytes are sifted the same way rather than one at a time: the sixteen
    // bytes that end the text when there are that many (those already seen shifted out),
    // else a padded copy (the padding lies past `last`, where try_mask looks at nothing).
    const size_t rest = size - i;
    unsigned mask;
    if (size >= 16) {
        mask = candidates(h + size - 16) >> (16 - rest);
    } else {
        alignas(16) unsigned char tail[16] = {};
        std::memcpy(tail, h + i, rest);
        mask = candidates(tail);
    }
    return try_mask(i, mask);
}

}  // namespace

bool address_contains(const AddressRecord& record, std::string_view folded_needle) {
    if (folded_needle.empty()) return false;
    // One scan over the whole record is much cheaper than eleven short ones.
    std::array<uint16_t, ADDRESS_FIELDS> ends;
    const std::string_view texts = joined_texts(record, ends);
    if (contains_folded(reinterpret_cast<const unsigned char*>(texts.data()), texts.size(), folded_needle, ends))
        return true;
    for (std::string_view n : NoteLines::after(record, texts))
        if (contains_folded(reinterpret_cast<const unsigned char*>(n.data()), n.size(), folded_needle)) return true;
    return false;
}

AddressRef find_address(AddressRef from, std::string_view text, bool include_from) {
    AddressChain& chain = book.addresses;
    if (text.empty() || chain.empty()) return chain.end();
    if (from == chain.end()) from = chain.begin();
    const std::string needle = fold_text(text);
    AddressRef a = from;
    if (!include_from) a = std::next(a) == chain.end() ? chain.begin() : std::next(a);
    // The walk is bound by memory latency: a record and its block of texts and notes
    // lie apart. The records are asked for twice as far ahead as their blocks, which
    // are found through them, so that the memory fetches both while this one is compared.
    constexpr int AHEAD = 6;
    const auto step = [&chain](AddressRef& r) {
        if (++r == chain.end()) r = chain.begin();
    };
    AddressRef ahead = a;
    for (int k = 0; k < AHEAD; ++k) step(ahead);
    AddressRef far = ahead;
    for (int k = 0; k < AHEAD; ++k) {
        __builtin_prefetch(&*far);
        step(far);
    }
    // One full turn round the chain; `from` itself is looked at last when it is excluded.
    for (size_t seen = 0; seen < chain.size(); ++seen) {
        // A record's texts and notes are about 200 bytes: four cache lines.
        const char* block = ahead->block.get();
        __builtin_prefetch(block);
        __builtin_prefetch(block + 64);
        __builtin_prefetch(block + 128);
        __builtin_prefetch(block + 192);
        step(ahead);
        __builtin_prefetch(&*far);
        step(far);
        if (in_active_list(*a) && address_contains(*a, needle)) return a;
        step(a);
    }
    return chain.end();
}
