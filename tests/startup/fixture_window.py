"""A plain GTK window for the desktop tool tests: a large label, a search entry
with an accessible name, a Save button. Clicks and typed text are reported on
standard output, one line each, so a test can see that input really arrived."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def say(text):
    print(text, flush=True)


window = Gtk.Window(title="Kestrune Fixture")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=16)
label = Gtk.Label()
label.set_markup('<span size="xx-large" foreground="black">Search the archive</span>')
entry = Gtk.Entry()
entry.get_accessible().set_name("Search books")
entry.connect("changed", lambda e: say("entry: " + e.get_text()))
button = Gtk.Button(label="Save")
button.get_child().set_markup('<span size="xx-large">Save</span>')
button.connect("clicked", lambda b: say("clicked Save"))
for child in (label, entry, button):
    box.pack_start(child, False, False, 0)
window.add(box)
window.move(80, 60)
window.set_default_size(640, 360)
window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.timeout_add(300, lambda: say("ready") and False)
GLib.timeout_add_seconds(int(sys.argv[1]) if len(sys.argv) > 1 else 240, Gtk.main_quit)
Gtk.main()
