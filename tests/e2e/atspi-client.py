#!/usr/bin/python3
# What a screen reader sees of the desktop and does in it, through the
# accessibility bus's own client library (pyatspi), for the end-to-end
# tests:
#   atspi-client.py dump                 every application's tree, one line
#                                        an object: depth, role, name,
#                                        states, then text=, value=,
#                                        actions=, description= (its line
#                                        breaks as \n) and each relation
#                                        as its nick= its targets' names (;)
#   atspi-client.py do ROLE NAME [N [ACTION]]
#                                        the action named ACTION (default
#                                        the first) of the N-th (default 0)
#                                        object of the role and name;
#                                        prints its answer
#   atspi-client.py settext NAME TEXT    a text control's new contents
#   atspi-client.py listen SECONDS EVENT...
#                                        prints "listening", then each event
#                                        as type|role|name|detail1|data,
#                                        for at most SECONDS
# Names may end in "*" to match their start. Exit status 2 when nothing
# matches.
import sys

import pyatspi
from gi.repository import GLib


def states(accessible):
    names = []
    for state in accessible.getState().getStates():
        names.append(pyatspi.stateToString(state).replace(" ", "-"))
    return ",".join(sorted(names))


def describe(accessible, depth):
    line = "%d|%s|%s|%s" % (depth, accessible.getRoleName(), accessible.name,
                            states(accessible))
    try:
        text = accessible.queryText()
        line += "|text=" + text.getText(0, -1)
    except NotImplementedError:
        pass
    try:
        value = accessible.queryValue()
        line += "|value=%g/%g" % (value.currentValue, value.maximumValue)
    except NotImplementedError:
        pass
    if accessible.description:
        line += "|description=" + accessible.description.replace("\n", "\\n")
    for relation in accessible.getRelationSet():
        targets = [relation.getTarget(i) for i in range(relation.getNTargets())]
        line += "|%s=%s" % (relation.getRelationType().value_nick,
                            ";".join(target.name for target in targets if target is not None))
    try:
        action = accessible.queryAction()
        line += "|actions=" + ",".join(action.getName(i) for i in range(action.nActions))
    except NotImplementedError:
        pass
    try:
        component = accessible.queryComponent()
        x, y, width, height = component.getExtents(pyatspi.DESKTOP_COORDS)
        line += "|at=%d,%d,%d,%d" % (x, y, width, height)
    except NotImplementedError:
        pass
    return line


def walk(accessible, depth=0):
    yield accessible, depth
    if depth > 64:
        return
    for child in accessible:
        if child is not None:
            yield from walk(child, depth + 1)


def matches(accessible, role, name):
    if accessible.getRoleName() != role:
        return False
    if name.endswith("*"):
        return accessible.name.startswith(name[:-1])
    return accessible.name == name


def find(role, name, nth):
    seen = 0
    for application in pyatspi.Registry.getDesktop(0):
        if application is None:
            continue
        for accessible, _ in walk(application):
            if matches(accessible, role, name):
                if seen == nth:
                    return accessible
                seen += 1
    return None


def listen(seconds, events):
    def heard(event):
        try:
            role = event.source.getRoleName()
            name = event.source.name
        except Exception:  # the object went before it was asked
            role = name = "?"
        print("%s|%s|%s|%d|%s" % (event.type, role, name, event.detail1, event.any_data),
              flush=True)

    for event in events:
        pyatspi.Registry.registerEventListener(heard, event)
    GLib.timeout_add_seconds(seconds, pyatspi.Registry.stop)
    print("listening", flush=True)
    pyatspi.Registry.start()
    return 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "listen":
        return listen(int(argv[2]), argv[3:])
    if len(argv) >= 2 and argv[1] == "dump":
        for application in pyatspi.Registry.getDesktop(0):
            if application is not None:
                for accessible, depth in walk(application):
                    print(describe(accessible, depth))
        return 0
    if len(argv) in (4, 5, 6) and argv[1] == "do":
        accessible = find(argv[2], argv[3], int(argv[4]) if len(argv) >= 5 else 0)
        if accessible is None:
            return 2
        action = accessible.queryAction()
        index = 0
        if len(argv) == 6:
            names = [action.getName(i) for i in range(action.nActions)]
            if argv[5] not in names:
                return 2
            index = names.index(argv[5])
        print(action.doAction(index))
        return 0
    if len(argv) == 4 and argv[1] == "settext":
        accessible = find("text", argv[2], 0)
        if accessible is None:
            return 2
        print(accessible.queryEditableText().setTextContents(argv[3]))
        return 0
    print(__doc__ if __doc__ else "usage: atspi-client.py dump | do ROLE NAME [N]",
          file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
