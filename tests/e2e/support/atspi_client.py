#!/usr/bin/python3
"""A screen reader's view of one application over the accessibility bus (AT-SPI), for tests.

    atspi_client.py APP do ACTION NAME   does the action of the first accessible so named and
                                         prints how long the call took, in milliseconds
    atspi_client.py APP states NAME      prints the role and the states of the first so named
    atspi_client.py APP names            prints the name of every accessible, one a line
    atspi_client.py APP where NAME       prints where the first so named is on the screen:
                                         x, y, width and height
    atspi_client.py APP choose BUTTON ITEM
                                         presses the button, then the item of the pop-up menu
                                         it opens, and prints how long each call took

The application's tree holds its windows, not its pop-up menus: a screen reader learns of a
menu from the events its items send, and so does "choose". Exit status 2: the application or
the accessible is not there (yet); 3: it has no action of that name; 4: no such item showed.
"""
import sys
import time

import pyatspi
from gi.repository import GLib


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def find(app, name):
    return next((node for node in walk(app) if node.name == name), None)


def do(node, name):
    """Does the named action and answers how long the call took, in milliseconds; None when
    the accessible has no such action."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == name.lower():
            start = time.monotonic()
            action.doAction(i)
            return round((time.monotonic() - start) * 1000)
    print("actions: " + ", ".join(action.getName(i) for i in range(action.nActions)))
    return None


def choose(app, button, item, timeout=5):
    found = []

    def heard(event):
        source = event.source
        while source is not None and not found:
            hit = find(source, item)
            if hit is not None:
                found.append(hit)
                pyatspi.Registry.stop()
            source = source.parent

    for kind in ("object:state-changed", "object:children-changed", "window", "focus"):
        pyatspi.Registry.registerEventListener(heard, kind)
    node = find(app, button)
    if node is None:
        print("no accessible " + button)
        return 2
    pressed = do(node, "Press")
    if pressed is None:
        return 3
    GLib.timeout_add_seconds(timeout, pyatspi.Registry.stop)
    pyatspi.Registry.start()
    if not found:
        print("no item " + item)
        return 4
    chosen = do(found[0], "Press")
    if chosen is None:
        return 3
    print(pressed, chosen)
    return 0


def main(argv):
    app = application(argv[1])
    if app is None:
        print("no application " + argv[1])
        return 2
    command = argv[2]
    if command == "choose":
        return choose(app, argv[3], argv[4])
    if command == "names":
        for node in walk(app):
            print(node.name)
        return 0
    node = find(app, argv[-1])
    if node is None:
        print("no accessible " + argv[-1])
        return 2
    if command == "states":
        states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
        print(node.getRoleName() + ": " + " ".join(sorted(states)))
        return 0
    if command == "where":
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x, box.y, box.width, box.height)
        return 0
    if command == "do":
        took = do(node, argv[3])
        if took is None:
            return 3
        print(took)
        return 0
    print("unknown command " + command)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
