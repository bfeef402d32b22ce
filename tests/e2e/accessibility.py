#!/usr/bin/python3
# Reads the running program through AT-SPI and drives it with xdotool; the arguments are the
# file names in the board's order. Exits 1 with a message at the first difference.
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

names = sys.argv[1:]
count = len(names)
events = []


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, condition, limit=30):
    deadline = time.monotonic() + limit
    while True:
        pump()
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(0.05)


def find(obj, role, name=None, depth=0):
    # The board's items are not walked: a list says how many it has.
    if obj is None or depth > 12:
        return None
    if obj.getRole() == role and (name is None or obj.name == name):
        return obj
    if obj.getRole() == pyatspi.ROLE_LIST:
        return None
    for i in range(obj.childCount):
        found = find(obj.getChildAtIndex(i), role, name, depth + 1)
        if found is not None:
            return found
    return None


def main_frame():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for i in range(app.childCount):
            frame = app.getChildAtIndex(i)
            if frame is not None and frame.name == "Tavrelo":
                return frame
    return None


def states(item):
    have = item.getState()
    return {s for s in (pyatspi.STATE_SELECTABLE, pyatspi.STATE_SELECTED,
                        pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED) if have.contains(s)}


def focused_items(board):
    return [i for i in range(board.childCount)
            if board.getChildAtIndex(i).getState().contains(pyatspi.STATE_FOCUSED)]


def on_event(event):
    try:
        events.append((event.type, event.detail1, event.source.name))
    except Exception:  # the source may be gone already
        pass


pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused", "focus:")

frame = wait_for("the main window in the AT-SPI tree", main_frame)
board = wait_for("the board", lambda: find(frame, pyatspi.ROLE_LIST))
if board.name != "Vorschaubilder":
    fail("board named %r" % board.name)
wait_for("%d entries" % count, lambda: board.childCount == count)
got = [board.getChildAtIndex(i).name for i in range(count)]
if got != names:
    fail("names %r, expected %r" % (got, names))
for i in range(count):
    item = board.getChildAtIndex(i)
    if item.getRole() != pyatspi.ROLE_LIST_ITEM:
        fail("entry %d has role %s" % (i, item.getRoleName()))
    if item.description != "%d von %d" % (i + 1, count):
        fail("entry %d described as %r" % (i, item.description))
    if states(item) != {pyatspi.STATE_SELECTABLE, pyatspi.STATE_FOCUSABLE}:
        fail("entry %d has states %s" % (i, states(item)))
    if item.getIndexInParent() != i:
        fail("entry %d says it is at %d" % (i, item.getIndexInParent()))
print("ok: %d entries named in order, with places and states" % count)

for role, name in ((pyatspi.ROLE_PUSH_BUTTON, "Ordner laden"),
                   (pyatspi.ROLE_PUSH_BUTTON, "Ordner hinzufügen"),
                   (pyatspi.ROLE_PUSH_BUTTON, "Datei(en) hinzufügen"),
                   (pyatspi.ROLE_PUSH_BUTTON, "Umbennen"),
                   (pyatspi.ROLE_PUSH_BUTTON, "OK"),
                   (pyatspi.ROLE_PUSH_BUTTON, "Sortieren"),
                   (pyatspi.ROLE_TEXT, "Größe der Vorschaubilder")):
    if find(frame, role, name) is None:
        fail("no control named %r" % name)
print("ok: the buttons and the size field have names")

# A click on the first entry where AT-SPI says it is: it gets the focus and the highlight.
first = board.getChildAtIndex(0)
box = first.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                str(box.y + box.height // 3), "click", "1"], check=True)
wait_for("the first entry focused", lambda: focused_items(board) == [0])
if pyatspi.STATE_SELECTED not in states(first):
    fail("the clicked entry is not selected")
if "hervorgehoben" not in first.description:
    fail("the clicked entry is described as %r" % first.description)


def focus_event_for(name):
    return any(t.startswith("object:state-changed:focused") and detail == 1 and source == name
               for t, detail, source in events)


for key, want, selected in (("Right", 1, [1]), ("Right", 2, [2]), ("Left", 1, [1]),
                            ("shift+Right", 2, [1, 2]), ("End", count - 1, [count - 1])):
    del events[:]
    subprocess.run(["xdotool", "key", key], check=True)
    wait_for("focus on entry %d after %s" % (want, key), lambda: focused_items(board) == [want])
    wait_for("a focus event for %s after %s" % (names[want], key),
             lambda: focus_event_for(names[want]), limit=10)
    got = [i for i in range(count)
           if board.getChildAtIndex(i).getState().contains(pyatspi.STATE_SELECTED)]
    if got != selected:
        fail("after %s selected %s, expected %s" % (key, got, selected))
print("ok: the focus follows the arrow keys, with its events")
