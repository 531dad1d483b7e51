#include "ui/pull_down.h"

#include <vector>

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

bool run_pull_down(const PullDown& m) {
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
    m.draw();
    run_key_loop(KeyLoop{.keys = m.keys, .help = m.help, .done = m.leave, .before_key = m.before_key});
    restore_area(m.left, m.top, m.right, m.bottom, saved);
    if (m.after_close) m.after_close();
    return true;
}
