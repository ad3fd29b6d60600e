#!/usr/bin/python3
# Where a client of the accessibility bus (pyatspi) is told a window's
# objects are, for the tests of extents:
#   atspi-extents.py TITLE
# prints, for the frame or window named TITLE and every object in it, one
# line: depth|role|name|screen=X,Y,W,H|window=X,Y,W,H|hit=ROLE:NAME, where
# screen and window are the extents in the two coordinate types and hit is
# the object that the frame finds at the centre of the object's screen
# extents (asked in screen coordinates). Exit status 2 when no such window
# is on the bus.
import sys

import pyatspi


def walk(accessible, depth=0):
    yield accessible, depth
    if depth > 64:
        return
    for child in accessible:
        if child is not None:
            yield from walk(child, depth + 1)


def box(component, kind):
    x, y, width, height = component.getExtents(kind)
    return "%d,%d,%d,%d" % (x, y, width, height)


def main(argv):
    if len(argv) != 2:
        print("usage: atspi-extents.py TITLE", file=sys.stderr)
        return 1
    for application in pyatspi.Registry.getDesktop(0):
        if application is None:
            continue
        for window in application:
            if window is None or window.name != argv[1]:
                continue
            frame = window.queryComponent()
            for accessible, depth in walk(window):
                component = accessible.queryComponent()
                x, y, width, height = component.getExtents(pyatspi.DESKTOP_COORDS)
                hit = frame.getAccessibleAtPoint(x + width // 2, y + height // 2,
                                                 pyatspi.DESKTOP_COORDS)
                print("%d|%s|%s|screen=%s|window=%s|hit=%s" % (
                    depth, accessible.getRoleName(), accessible.name,
                    box(component, pyatspi.DESKTOP_COORDS), box(component, pyatspi.WINDOW_COORDS),
                    "%s:%s" % (hit.getRoleName(), hit.name) if hit is not None else ""))
            return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
