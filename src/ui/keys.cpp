// The one dispatch every key table goes through, and the key loop of the screens.
#include "ui/ui.h"

// Runs after every pass of run_key_loop that asks for idle work and after each key pass of the
// edit loop, so the refused-character note expires even when no idle hook is installed.
void run_idle_work() {
    expire_character_note();
    if (ui_hooks.idle) ui_hooks.idle();
}

// Takes the first match in table order, so an earlier binding hides a later one for the same key.
const KeyBinding* find_binding(std::span<const KeyBinding> table, const KeyEvent& key) {
    for (const KeyBinding& b : table)
        if (key_matches(b.key, b.any_case_letter, key)) return &b;
    return nullptr;
}

// The order is table binding first, then F1 help and F2 quick save only when a help topic is
// given, then the unbound hook; reject_key sounds the refusal for whatever is left.
void dispatch_key(std::span<const KeyBinding> table, const KeyEvent& key, HelpTopic help, KeyHook unbound, void* context) {
    if (const KeyBinding* b = find_binding(table, key)) {
        b->act(context, key);
        return;
    }
    if (help != HELP_NONE && key == KEY_F1) {
        if (ui_hooks.help) ui_hooks.help(help);
        return;
    }
    if (help != HELP_NONE && key == KEY_F2) {
        if (ui_hooks.quick_save) ui_hooks.quick_save();
        return;
    }
    if (unbound && unbound(context, key)) return;
    reject_key(key);
}

// done is checked after before_key and after each key, so a handler that ends the loop also skips
// that pass's idle work; a true from first keeps the key from the table.
void run_key_loop(const KeyLoop& loop) {
    while (!*loop.done) {
        if (loop.before_key) {
            loop.before_key(loop.context);
            if (*loop.done) break;
        }
        KeyEvent k;
        if (poll_key(k)) {
            if (loop.keypad_as_cursor) translate_keypad(k);
            if (!loop.first || !loop.first(loop.context, k))
                dispatch_key(loop.keys, k, loop.help, loop.unbound, loop.context);
            if (*loop.done) break;
        }
        if (loop.idle_work) run_idle_work();
    }
}
