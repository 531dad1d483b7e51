#include "ui/pull_down.h"

#include <vector>

#include "ui/menu.h"

void draw_pull_down_frame(const PullDown& m) {
    const std::string_view title = m.title ? m.title() : std::string_view{};
    const int n = static_cast<int>(title.size());
    draw_frame(m.left, m.top, m.right, m.bottom, 0, n > 0 ? n + 2 : 0, ATTR_FRAME);
    if (n > 0) put_text((m.left + m.right) / 2 - n / 2, m.top, title, ATTR_FRAME);
    for (int column : {m.tie_left, m.tie_right}) {
        put_char(column, 2, BOX_S_V, ATTR_FRAME);
        put_char(column, 3, 0xCF, ATTR_FRAME);
    }
}

namespace {

// Opens the box over the screen, runs what is inside it and gives the cells under it back;
// false (after the failure text and with the bar item selected again) when they could not be kept.
template <typename Inside>
bool in_pull_down(const PullDown& m, void* context, Inside inside) {
    m.bar(0);
    const size_t bytes = area_bytes(m.left, m.top, m.right, m.bottom);
    if (!heap_probe(bytes)) {
        say_error(m.failure);
        m.bar(m.bar_item);
        return false;
    }
    std::vector<uint8_t> saved(bytes, 0);
    save_area(m.left, m.top, m.right, m.bottom, saved);
    if (m.before_frame) m.before_frame();
    draw_pull_down_frame(m);
    inside();
    restore_area(m.left, m.top, m.right, m.bottom, saved);
    if (m.after_close) m.after_close(context);
    return true;
}

}  // namespace

bool run_pull_down(const PullDown& m, void* context, const bool& leave) {
    return in_pull_down(m, context, [&] {
        m.draw(context);
        run_key_loop(KeyLoop{.keys = m.keys, .help = m.help, .done = &leave, .before_key = m.before_key,
                             .first = m.first, .context = context});
    });
}

bool run_menu_pull_down(const PullDown& frame, MenuRun& run) {
    // The box is the menu's: as wide as the table says and as deep as its items.
    PullDown m = frame;
    m.left = run.menu->left;
    m.top = run.menu->top;
    m.right = run.menu->right;
    m.bottom = menu_bottom(*run.menu);
    return in_pull_down(m, run.context, [&] {
        draw_menu(run);
        run_menu(run, m.help, m.before_key);
    });
}
