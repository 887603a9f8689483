#!/usr/bin/env python3
# A GTK 3 window with one entry that behaves like a slow application on a busy machine: it pastes
# PASTE_MS after it receives Control+V (GTK's own paste, which asks the clipboard's owner then), and
# puts the text of its n-th Copy on the clipboard COPY_MS[n] after Control+C (the last one repeats;
# 0 leaves the Copy to GTK at once). With --hold-copy N, its Copies from the N-th on are answered
# (with the text selected then) only once its text has changed, as when another program writes to
# it while a Copy is on its way.
#   slow_gtk_entry.py TEXT [--paste-ms PASTE_MS] [--copy-ms MS,MS,...] [--hold-copy N]
# Prints "text <JSON string>" once shown and at every change of the entry's text, and "copy N" when
# it receives its N-th Control+C.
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
    rest = args[1:]
    while rest:
        option, value, rest = rest[0], rest[1], rest[2:]
        if option == "--paste-ms":
            paste_ms = int(value)
        elif option == "--copy-ms":
            copy_ms = [int(v) for v in value.split(",")]
        elif option == "--hold-copy":
            hold_copy = int(value)
        else:
            print("unknown option " + option, file=sys.stderr)
            return 2

    window = Gtk.Window(title="slow entry")
    entry = Gtk.Entry()
    entry.set_text(text)
    window.add(entry)
    window.connect("destroy", Gtk.main_quit)
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    copies = [0]
    held = []

    def tell(*_):
        print("text " + json.dumps(entry.get_text()), flush=True)
        if held:
            clipboard.set_text(held[-1], -1)
            held.clear()

    def copy_later(selected):
        clipboard.set_text(selected, -1)
        return False

    def paste_now():
        entry.emit("paste-clipboard")
        return False

    def on_key(_widget, event):
        if not event.state & Gdk.ModifierType.CONTROL_MASK:
            return False
        key = Gdk.keyval_to_lower(event.keyval)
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
                GLib.timeout_add(delay, copy_later, entry.get_chars(bounds[0], bounds[1]))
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
