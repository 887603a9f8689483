#!/usr/bin/env python3
# A GTK 3 window with one entry that behaves like a slow application on a busy machine: it pastes
# PASTE_MS after it receives Control+V (GTK's own paste, which asks the clipboard's owner then), and
# puts the text of its n-th Copy on the clipboard COPY_MS[n] after Control+C (the last one repeats;
# 0 leaves the Copy to GTK at once). With --hold-copy N, its Copies from the N-th on are answered
# (with the text selected then) only once its text has changed, as when another program writes to
# it while a Copy is on its way. With --second-field 1, a second entry below the first and a toolbar
# button that pastes into it (a paste made with the mouse alone). With --lost-pastes N, its first N
# Control+V do nothing, as a key lost by an application on a busy machine.
#   slow_gtk_entry.py TEXT [--paste-ms PASTE_MS] [--copy-ms MS,MS,...] [--hold-copy N] [--second-field 1]
#                     [--lost-pastes N]
# Prints "text <JSON string>" once shown and at every change of the entry's text, "second <JSON
# string>" at every change of the second entry's, "copy N" when it receives its N-th Control+C,
# "copied N" when it puts the answer to it on the clipboard, and "button X Y" (the paste button's
# centre on the screen) once shown.
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    args = sys.argv[1:]
    if not args:
        print("usage: slow_gtk_entry.py TEXT [--paste-ms MS] [--copy-ms MS,MS,...]", file=sys.stderr)
        return 2
    text = args[0]
    paste_ms = 0
    copy_ms = [0]
    hold_copy = 0
    second_field = False
    lost_pastes = [0]
    rest = args[1:]
    while rest:
        option, value, rest = rest[0], rest[1], rest[2:]
        if option == "--paste-ms":
            paste_ms = int(value)
        elif option == "--copy-ms":
            copy_ms = [int(v) for v in value.split(",")]
        elif option == "--hold-copy":
            hold_copy = int(value)
        elif option == "--second-field":
            second_field = value == "1"
        elif option == "--lost-pastes":
            lost_pastes[0] = int(value)
        else:
            print("unknown option " + option, file=sys.stderr)
            return 2

    window = Gtk.Window(title="slow entry")
    entry = Gtk.Entry()
    entry.set_text(text)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.pack_start(entry, False, False, 0)
    window.add(box)
    second = Gtk.Entry()
    button = Gtk.Button(label="Paste")
    if second_field:
        box.pack_start(second, False, False, 0)
        # A toolbar button keeps the keyboard where it was, as toolbar buttons do.
        button.set_focus_on_click(False)
        button.connect("clicked", lambda *_: second.emit("paste-clipboard"))
        box.pack_start(button, False, False, 0)
        second.connect("changed", lambda *_: print("second " + json.dumps(second.get_text()), flush=True))

        # Once laid out and on the screen; looked for again until then.
        def tell_button():
            if not button.get_mapped() or button.get_allocation().width <= 1:
                return True
            allocation = button.get_allocation()
            _, x, y = button.get_window().get_origin()
            print("button %d %d" % (x + allocation.x + allocation.width // 2, y + allocation.y + allocation.height // 2),
                  flush=True)
            return False

        GLib.timeout_add(100, tell_button)
    window.connect("destroy", Gtk.main_quit)
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    copies = [0]
    held = []

    def tell(*_):
        print("text " + json.dumps(entry.get_text()), flush=True)
        if held:
            clipboard.set_text(held[-1], -1)
            held.clear()

    def copy_later(selected, number):
        clipboard.set_text(selected, -1)
        print("copied %d" % number, flush=True)
        return False

    def paste_now():
        entry.emit("paste-clipboard")
        return False

    def on_key(_widget, event):
        if not event.state & Gdk.ModifierType.CONTROL_MASK:
            return False
        key = Gdk.keyval_to_lower(event.keyval)
        if key == Gdk.KEY_v and lost_pastes[0] > 0:
            lost_pastes[0] -= 1
            return True
        if key == Gdk.KEY_v and paste_ms > 0:
            GLib.timeout_add(paste_ms, paste_now)
            return True
        if key == Gdk.KEY_c:
            delay = copy_ms[min(copies[0], len(copy_ms) - 1)]
            copies[0] += 1
            print("copy %d" % copies[0], flush=True)
            bounds = entry.get_selection_bounds()
            if 0 < hold_copy <= copies[0] and bounds:
                held.append(entry.get_chars(bounds[0], bounds[1]))
                return True
            if delay > 0 and bounds:
                GLib.timeout_add(delay, copy_later, entry.get_chars(bounds[0], bounds[1]), copies[0])
                return True
        return False

    entry.connect("key-press-event", on_key)
    entry.connect("changed", tell)
    window.show_all()
    entry.grab_focus()
    entry.set_position(-1)
    tell()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
