#!/usr/bin/python3
"""A screen reader's part in the accessibility scenario, through AT-SPI alone.

It finds the running quillo on the accessibility bus, signs in with the login form's fields
and button (found by role and name, worked by their actions), reads the room's menu bar, the
chat input and the last chat line, sends a line through the chat input's actions, and answers
the incoming call with its accept action once the call is announced. Meanwhile it walks the
whole tree again and again, while the client opens and closes panels under it.

Usage: screen_reader.py USER PASSWORD LINE_TO_READ LINE_TO_SEND
Prints one "reader: ..." line a step; exits 0 when every step was met, 1 with the reason.
"""

import os
import sys
import time

import pyatspi
from gi.repository import GLib

USER, PASSWORD, LINE_TO_READ, LINE_TO_SEND = sys.argv[1:5]
LIMIT_S = 240

ROLE_NAMES = {
    pyatspi.ROLE_PUSH_BUTTON: "button",
    pyatspi.ROLE_TEXT: "text",
    pyatspi.ROLE_ENTRY: "text",
    pyatspi.ROLE_PASSWORD_TEXT: "password",
    pyatspi.ROLE_LABEL: "label",
    pyatspi.ROLE_STATIC: "label",
    pyatspi.ROLE_LIST: "list",
    pyatspi.ROLE_LIST_ITEM: "list item",
    pyatspi.ROLE_DIALOG: "dialog",
    pyatspi.ROLE_ALERT: "alert",
    pyatspi.ROLE_IMAGE: "image",
}

announced = []  # what the client told by events: (kind, role, name)
walks = {"count": 0, "nodes": 0}


def say(text):
    print("reader: " + text, flush=True)


def fail(reason):
    say("FAILED " + reason)
    sys.stdout.flush()
    os._exit(1)  # from inside the event loop too


def role_of(node):
    try:
        return ROLE_NAMES.get(node.getRole(), node.getRoleName())
    except Exception:
        return None


def name_of(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and name_of(app) == "quillo":
            return app
    return None


def walk(node, out, depth=0):
    """Every node below `node`, depth first; nodes that vanish mid-walk are skipped."""
    if node is None or depth > 40:
        return
    out.append(node)
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, out, depth + 1)


def nodes():
    app = find_app()
    out = []
    if app is not None:
        walk(app, out)
    walks["count"] += 1
    walks["nodes"] += len(out)
    return out


def find(role, name=None, contains=None, within=None):
    for node in (walk_from(within) if within is not None else nodes()):
        if role_of(node) != role:
            continue
        text = name_of(node)
        if name is not None and text != name:
            continue
        if contains is not None and contains not in text:
            continue
        return node
    return None


def walk_from(node):
    out = []
    walk(node, out)
    return out


def press(node, what):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for i, name in enumerate(names):
        if name.lower() == "press":
            action.doAction(i)
            say("pressed " + what)
            return
    fail(what + " offers no press action, only " + repr(names))


def set_text(node, text, what):
    editable = node.queryEditableText()
    if not editable.setTextContents(text):
        # Some bridges answer without a result: read it back instead.
        pass
    got = node.queryText().getText(0, -1)
    shown = text if role_of(node) != "password" else ""
    if role_of(node) != "password" and got != shown:
        fail("%s holds %r after setting %r" % (what, got, text))
    say("set " + what)


def on_event(event):
    try:
        source = event.source
        announced.append((event.type, role_of(source), name_of(source)))
    except Exception:
        pass


# ── the steps, each a condition polled until met ──

state = {"step": 0, "since": time.monotonic()}


def step_login():
    user = find("text", "user name")
    password = find("password", "password") or find("text", "password")
    login = find("button", "login")
    if not (user and password and login):
        return False
    say("login form: user name (%s), password (%s), login (%s)" % (role_of(user), role_of(password), role_of(login)))
    set_text(user, USER, "user name")
    set_text(password, PASSWORD, "password")
    press(login, "login")
    return True


def step_room():
    bar = [find("button", name) for name in ("contacts", "search", "rooms", "bans", "invite")]
    chat = find("text", "chat message")
    line = find("label", contains=LINE_TO_READ)
    if not all(bar) or chat is None or line is None:
        return False
    say("menu bar: " + ", ".join(name_of(b) for b in bar))
    say("chat input: " + name_of(chat))
    # The last chat line: the last label that holds a "name: text" line.
    lines = [n for n in nodes() if role_of(n) == "label" and ": " in name_of(n)]
    say("last chat line: " + name_of(lines[-1] if lines else line))
    set_text(chat, LINE_TO_SEND, "chat message")
    press(find("button", "send"), "send")
    return True


def step_call():
    alert = find("alert", contains="IS CALLING")
    if alert is None:
        return False
    said = [e for e in announced if e[1] == "alert" or "IS CALLING" in (e[2] or "")]
    if not said:
        return False  # not announced yet: the event may still be on its way
    say("announced: %s %s %r" % said[0])
    accept = find("button", "accept call", within=alert) or find("button", "accept", within=alert)
    if accept is None:
        fail("the alert holds no accept button")
    press(accept, "accept call")
    return True


def step_in_call():
    hang_up = find("button", "hang up")
    if hang_up is None:
        return False
    say("in the call: the hang up button shows")
    return True


STEPS = [("login form", step_login), ("room", step_room), ("incoming call", step_call), ("call", step_in_call)]


def tick():
    if time.monotonic() - state["since"] > LIMIT_S:
        fail("timed out waiting for the " + STEPS[state["step"]][0])
    # A walk on every tick: the client opens and closes panels meanwhile.
    nodes()
    name, condition = STEPS[state["step"]]
    try:
        met = condition()
    except Exception as error:  # a node that went while asked: ask again next tick
        say("retrying %s after %s" % (name, error))
        met = False
    if met:
        state["step"] += 1
        state["since"] = time.monotonic()
        if state["step"] == len(STEPS):
            say("walked the tree %d times (%d nodes)" % (walks["count"], walks["nodes"]))
            say("done")
            pyatspi.Registry.stop()
            return False
    return True


def main():
    for kind in ("object:children-changed", "object:state-changed:showing", "object:property-change:accessible-name",
                 "focus:", "object:state-changed:focused", "window:create"):
        pyatspi.Registry.registerEventListener(on_event, kind)
    GLib.timeout_add(100, tick)
    pyatspi.Registry.start()
    sys.exit(0 if state["step"] == len(STEPS) else 1)


main()
