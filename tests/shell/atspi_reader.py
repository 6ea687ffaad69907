#!/usr/bin/python3
# What a screen reader reads of one program over the accessibility bus.
#   atspi_reader.py PID tree         the program's frames and everything under them, as JSON
#   atspi_reader.py PID press NAME   runs the first action of the control named NAME
#   atspi_reader.py PID focus NAME   gives NAME the keyboard through its component
#   atspi_reader.py PID focused      the object that has the keyboard, as JSON (no children)
#   atspi_reader.py PID listen       one JSON line per window event of the program
#                                    (activate, deactivate, state-changed:active),
#                                    after a first {"ready": true}; ends with its stdin
import json
import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

pid = int(sys.argv[1])


def own(accessible):
    try:
        return accessible.get_process_id() == pid
    except Exception:
        return False


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and own(app):
            return app
    return None


def states(accessible):
    return sorted(pyatspi.stateToString(state) for state in accessible.getState().getStates())


def actions(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(index) for index in range(action.nActions)]


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def extents(accessible):
    try:
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return None
    return [box.x, box.y, box.width, box.height]


def describe(accessible, depth=0):
    node = {
        "role": accessible.getRoleName(),
        "name": accessible.name or "",
        "description": accessible.description or "",
        "states": states(accessible),
        "interfaces": sorted(pyatspi.listInterfaces(accessible)),
        "actions": actions(accessible),
        "text": text_of(accessible),
        "extents": extents(accessible),
        "children": [],
    }
    if depth < 60:
        for index in range(accessible.childCount):
            child = accessible.getChildAtIndex(index)
            if child is not None:
                node["children"].append(describe(child, depth + 1))
    return node


def find(accessible, name, shown=True):
    """The first control named NAME on the screen, or else anywhere."""
    if ((accessible.name or "") == name and accessible.getRole() != pyatspi.ROLE_FRAME
            and (not shown or accessible.getState().contains(pyatspi.STATE_SHOWING))):
        return accessible
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        found = find(child, name, shown) if child is not None else None
        if found is not None:
            return found
    return find(accessible, name, False) if shown and accessible.getRole() == pyatspi.ROLE_APPLICATION else None


def focused(accessible, depth=0):
    if accessible.getRole() != pyatspi.ROLE_FRAME and accessible.getState().contains(pyatspi.STATE_FOCUSED):
        return accessible
    if depth >= 60:
        return None
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        found = focused(child, depth + 1) if child is not None else None
        if found is not None:
            return found
    return None


def answer(verb, argument):
    app = application()
    if app is None:
        return {"error": "the program is not on the accessibility bus"}
    if verb == "tree":
        return {"frames": [describe(app.getChildAtIndex(i)) for i in range(app.childCount)]}
    if verb == "focused":
        found = focused(app)
        if found is None:
            return {"focused": None}
        node = describe(found, 60)
        del node["children"]
        return {"focused": node}
    control = find(app, argument)
    if control is None:
        return {"error": "nothing is named " + argument}
    if verb == "press":
        return {"done": bool(control.queryAction().doAction(0))}
    if verb == "focus":
        return {"done": bool(control.queryComponent().grabFocus())}
    return {"error": "unknown command " + verb}


def say(value):
    sys.stdout.write(json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def on_event(event):
    if own(event.source):
        say({"type": event.type, "detail": event.detail1, "source": event.source.name or "",
             "role": event.source.getRoleName()})


def on_input(stream, condition):
    if os.read(stream.fileno(), 4096):
        return True
    pyatspi.Registry.stop()
    return False


verb = sys.argv[2]
if verb != "listen":
    say(answer(verb, " ".join(sys.argv[3:])))
    sys.exit(0)
pyatspi.Registry.registerEventListener(on_event, "window:activate", "window:deactivate",
                                       "object:state-changed:active")
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
say({"ready": True})
pyatspi.Registry.start()
