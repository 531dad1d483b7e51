#include <iterator>
#include <string>

#include "model/calendar.h"
#include "platform/platform.h"

namespace {

// Room for a full memo text and its terminator: what a new memo may come to need.
constexpr size_t MEMO_RESERVE = MEMO_TEXT_MAX + 1;

bool has_current_memo() { return memos.current != memos.chain.end(); }

}  // namespace

int32_t memo_key(const MemoRecord& memo) { return static_cast<int32_t>(memo.year) * 100 + memo.month; }

int32_t calendar_key() { return static_cast<int32_t>(calendar.year) * 100 + calendar.month; }

// Two walks from wherever the cursor was left: down while keys are too large,
// then up while they are not too large. The cursor ends on the last record with
// a key <= k, or on the first record above k when nothing lies below, so that
// a new record for k can be linked next to it, and on the last of several
// records that share k (the earlier ones are left-over empty ones).
bool find_month_memo() {
    const int32_t k = calendar_key();
    MemoRef& current = memos.current;
    for (MemoRef r = current; r != memos.chain.end() && memo_key(*r) >= k;) {
        current = r;
        if (r == memos.chain.begin()) break;
        --r;
    }
    for (MemoRef r = current; r != memos.chain.end() && memo_key(*r) <= k; ++r) current = r;
    if (!has_current_memo() || current->text.empty()) return false;
    return memo_key(*current) == k;
}

bool create_memo(int placed) {
    const MemoRef anchor = memos.current;
    if (!heap_probe(sizeof(MemoRecord)) || !heap_probe(MEMO_RESERVE)) {
        memos.current = anchor;
        return false;
    }
    MemoRecord memo;
    memo.month = static_cast<uint8_t>(calendar.month);
    memo.year = static_cast<int16_t>(calendar.year);

    // The file loader hands the records over in chain order, so they go after
    // the last one read whatever month they carry.
    const int32_t placing_key = placed ? calendar_key() : LAST_MEMO_KEY;

    MemoRef where = memos.chain.end();
    if (anchor != memos.chain.end()) where = memo_key(*anchor) <= placing_key ? std::next(anchor) : anchor;
    memos.current = memos.chain.insert(where, memo);
    return true;
}

void delete_month_memo() {
    if (!has_current_memo() || memo_key(*memos.current) != calendar_key()) return;
    const MemoRef gone = memos.current;
    if (std::next(gone) != memos.chain.end())
        memos.current = std::next(gone);
    else if (gone != memos.chain.begin())
        memos.current = std::prev(gone);
    else
        memos.current = memos.chain.end();
    memos.chain.erase(gone);
}

void free_all_memos() {
    memos.chain.clear();
    memos.current = memos.chain.end();
}
