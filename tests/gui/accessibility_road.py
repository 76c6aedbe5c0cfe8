#!/usr/bin/python3
"""Drives velun-manager through the AT-SPI accessibility bus, as a screen
reader or an automation tool would: every control is found by its role and its
accessible name, text is typed through the editable-text interface and buttons
are pressed through their actions. Run by accessibility_road.sh on a private
session bus, display and /etc; fails on the first control it cannot find.

  accessibility_road.py --program P --work-dir D --hosts FILE --tree OUT
                        (--calls LOG | --real-engine) [NAME=VALUE ...]   (the program's environment)

With --calls the engine is the fake one, and what it was asked is read from
its record of calls; with --real-engine it is the Docker engine DOCKER_HOST
names (in the program's environment), asked itself what it holds.
"""
import argparse
import json
import re
import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

WAIT_SECONDS = 30
ENTRY_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY}
DIALOG_ROLES = {pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT}
VOLUMES = ("velun_clamav_db", "velun_minio_data", "velun_postgres_data")
STRUCTURE_ROLES = {pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL, pyatspi.ROLE_LAYERED_PANE, pyatspi.ROLE_SCROLL_BAR}


class RoadFailure(Exception):
    pass


def step(text):
    print(f"--- {text}", flush=True)


def role_name(accessible):
    try:
        return accessible.getRoleName()
    except GLib.Error:
        return "?"


def children(accessible):
    try:
        count = accessible.childCount
    except GLib.Error:
        return []
    found = []
    for index in range(count):
        try:
            child = accessible.getChildAtIndex(index)
        except GLib.Error:
            continue
        if child is not None:
            found.append(child)
    return found


def showing(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except GLib.Error:
        return False


def descendants(root, depth=0):
    """Every accessible under root, skipping table cells (the table is read
    through its table interface)."""
    for child in children(root):
        yield child
        try:
            # A dialog that closed meanwhile is gone from under the walk.
            walk_on = depth < 40 and child.getRole() != pyatspi.ROLE_TABLE
        except GLib.Error:
            continue
        if walk_on:
            yield from descendants(child, depth + 1)


def wait_for(what, probe, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise RoadFailure(f"not found within {seconds} s: {what}")
        # The desktop's notification service below answers meanwhile.
        end = time.monotonic() + 0.1
        while time.monotonic() < end:
            if not context.iteration(False):
                time.sleep(0.01)


NOTIFICATIONS_XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
</interface></node>"""


class NotificationService:
    """The desktop's notification service, as far as the road needs it: it
    notes every Notify call."""

    def __init__(self, bus):
        self.received = []
        info = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML)
        bus.register_object("/org/freedesktop/Notifications", info.interfaces[0], self.on_call, None, None)
        Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, None, None)

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, _, icon, summary, body, _, hints, _ = parameters.unpack()
            self.received.append({"app": app, "icon": icon, "summary": summary, "body": body,
                                  "urgency": hints.get("urgency")})
            invocation.return_value(GLib.Variant("(u)", (len(self.received),)))
        else:
            invocation.return_value(GLib.Variant("(as)", (["body"],)))


class Road:
    def __init__(self, options, environment):
        self.options = options
        self.environment = environment
        self.process = None
        self.app = None

    # --- the application and its controls --------------------------------------

    def start(self):
        # Qt reads org.a11y.Status once, when it starts: the assistive
        # technology says it is there first (which also starts the registry).
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 10000, None)
        self.notifications = NotificationService(bus)
        # The registry up and answering before the program looks for it: a
        # program that registers while the registry is still starting can be
        # left out of the desktop's list.
        wait_for("the accessibility registry", lambda: pyatspi.Registry.getDesktop(0) is not None and
                 pyatspi.Registry.getDesktop(0).childCount >= 0)
        env = dict(os.environ)
        env.update(self.environment)
        self.log = open(os.path.join(os.environ["HOME"], "velun-manager.log"), "w")
        self.process = subprocess.Popen([self.options.program], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self.app = wait_for("the application on the accessibility bus", self.find_application)
        except RoadFailure:
            listed = [(app.name, app.get_process_id()) for app in children(pyatspi.Registry.getDesktop(0))]
            print(f"the desktop lists {listed}; the program is process {self.process.pid}, "
                  f"{'running' if self.process.poll() is None else 'ended'}", file=sys.stderr, flush=True)
            raise
        wait_for("the main window", lambda: self.find_in(self.app, {pyatspi.ROLE_FRAME}, "VELUN Manager"))

    def find_application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.process.pid:
                    return app
            except GLib.Error:
                continue
        return None

    def find_in(self, root, roles, name, only_showing=True, prefix=False):
        for accessible in descendants(root):
            try:
                if accessible.getRole() in roles and (accessible.name.startswith(name) if prefix
                                                      else accessible.name == name):
                    if not only_showing or showing(accessible):
                        return accessible
            except GLib.Error:
                continue
        return None

    def control(self, roles, name, root=None):
        found = self.find_in(root or self.app, roles, name)
        if found is None:
            raise RoadFailure(f"no {' or '.join(sorted(str(role) for role in roles))} named {name!r}")
        return found

    def labelled_by(self, label_text, roles):
        """The control a label names, as a screen reader announces it (a choice
        is named by what it shows, and said with its label)."""
        label = self.control({pyatspi.ROLE_LABEL}, label_text)
        for relation in label.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR:
                for index in range(relation.getNTargets()):
                    target = relation.getTarget(index)
                    if target.getRole() in roles:
                        return target
        raise RoadFailure(f"the label {label_text!r} names no {' or '.join(sorted(str(role) for role in roles))}")

    def dialog(self, title, seconds=WAIT_SECONDS):
        return wait_for(f"the dialog {title!r}",
                        lambda: self.find_in(self.app, DIALOG_ROLES, title), seconds)

    def press(self, accessible):
        action = accessible.queryAction()
        names = [action.getName(index) for index in range(action.nActions)]
        for wanted in ("Press", "press", "click", "Toggle"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return
        raise RoadFailure(f"{accessible.name!r} has no press action (it has {names})")

    def press_button(self, name, root=None):
        button = self.control({pyatspi.ROLE_PUSH_BUTTON}, name, root)
        wait_for(f"{name!r} enabled", lambda: button.getState().contains(pyatspi.STATE_ENABLED))
        self.press(button)

    def type_into(self, name, text):
        entry = self.control(ENTRY_ROLES, name)
        entry.queryEditableText().setTextContents(text)
        wait_for(f"{name!r} to read {text!r}", lambda: entry.queryText().getText(0, -1) == text)

    def dialog_text(self, dialog):
        """The dialog's message: its description, and the labels it holds."""
        labels = [label.name for label in descendants(dialog)
                  if label.getRole() == pyatspi.ROLE_LABEL and label.name]
        return dialog.description, labels

    def answer(self, title, button):
        dialog = self.dialog(title)
        description, labels = self.dialog_text(dialog)
        print(f"dialog {title!r}: {description!r}", flush=True)
        self.press_button(button, dialog)
        wait_for(f"the dialog {title!r} to close",
                 lambda: self.find_in(self.app, DIALOG_ROLES, title) is None)
        return description, labels

    def select_tab(self, name, landmark_roles, landmark):
        """Presses the page tab, then waits until `landmark`, a control on
        that page, is on the screen."""
        tab = self.find_in(self.app, {pyatspi.ROLE_PAGE_TAB}, name, only_showing=False)
        if tab is None:
            raise RoadFailure(f"no page tab named {name!r}")
        self.press(tab)
        return wait_for(f"{landmark!r} on the page {name!r}",
                        lambda: self.find_in(self.app, landmark_roles, landmark))

    def table_rows(self, name):
        table = self.control({pyatspi.ROLE_TABLE}, name)
        cells = table.queryTable()
        headers = [cells.getColumnHeader(column).name if cells.getColumnHeader(column) else str(column)
                   for column in range(cells.nColumns)]
        rows = []
        for row in range(cells.nRows):
            values = {}
            for column in range(cells.nColumns):
                cell = cells.getAccessibleAt(row, column)
                if cell is not None:
                    values[headers[column]] = (cell.name, cell.description)
            rows.append(values)
        return rows

    def nameless(self):
        """Every object on the screen a reader would meet without a name:
        containers (fillers, the tab pages' stack) and scroll bars are
        structure that readers pass over and need none."""
        found = []
        for accessible in descendants(self.app):
            try:
                if (not accessible.name and accessible.getRole() not in STRUCTURE_ROLES
                        and showing(accessible)):
                    found.append(f"{role_name(accessible)} ({accessible.description or 'no description'})")
            except GLib.Error:
                continue
        return found

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    # --- the tree as the road sees it -------------------------------------------------

    def write_tree(self, path):
        lines = []

        def walk(accessible, depth, parent_showing=True):
            try:
                on_screen = showing(accessible)
                role = role_name(accessible)
                line = f"{'  ' * depth}{role}: {accessible.name!r}"
                if accessible.description:
                    line += f" ({accessible.description})"
                if parent_showing and not on_screen and depth > 0:
                    line += " [not on the screen, nor anything below]"
                lines.append(line)
                if accessible.getRole() == pyatspi.ROLE_TABLE:
                    table = accessible.queryTable()
                    for row in range(table.nRows):
                        cell = table.getAccessibleAt(row, 0)
                        lines.append(f"{'  ' * (depth + 1)}row {row}: {cell.name!r} ({cell.description})")
                    return
                for child in children(accessible):
                    walk(child, depth + 1, parent_showing and on_screen)
            except GLib.Error as error:
                lines.append(f"{'  ' * depth}(gone: {error.message})")

        walk(self.app, 0)
        with open(path, "w") as out:
            out.write("\n".join(lines) + "\n")


# --- what each step leaves ---------------------------------------------------------

def docker_calls(path):
    calls, current = [], None
    with open(path) as log:
        for line in log:
            line = line.rstrip("\n")
            if line.startswith("CALL "):
                current = {"name": line[5:], "args": []}
            elif line.startswith("ARG ") and current is not None:
                current["args"].append(line[4:])
            elif line == "END" and current is not None:
                if current["name"] == "docker":
                    calls.append(" ".join(current["args"]))
                current = None
    # The container table's own reads come and go with the engine's events,
    # and its figures with the time it is seen.
    return [call for call in calls
            if not call.startswith(("events", "stats")) and " ps " not in f" {call} "]


class FakeEngine:
    """The fake engine: two containers listed, and its record of calls."""

    rows = {"app": "running", "db": "exited (0)"}
    first_row_description = "app, running, healthy"

    def __init__(self, calls):
        self.calls = calls
        self.before = 0

    def mark(self):
        self.before = len(docker_calls(self.calls))

    def expect_up(self, what, words="up -d"):
        new_calls = docker_calls(self.calls)[self.before:]
        expect(any(call.startswith("compose") and words in call for call in new_calls),
               f"{what}: the engine was asked for compose {words}")

    def expect_down(self, what):
        new_calls = docker_calls(self.calls)[self.before:]
        expect(any(call.startswith("compose") and "down" in call for call in new_calls),
               f"{what}: the engine was asked for compose down")

    def expect_volumes(self, present, what):
        if present:
            return  # the fake engine keeps no volumes
        calls = docker_calls(self.calls)[self.before:]
        for volume in VOLUMES:
            expect(any(call.startswith("volume rm") and volume in call for call in calls),
                   f"{what}: the volume {volume} removed")


class RealEngine:
    """A Docker engine of the test's own, with the deployment's one service."""

    rows = {"platform": "running"}
    first_row_description = "platform, running"

    def __init__(self, environment):
        self.environment = dict(os.environ)
        self.environment.update(environment)

    def docker(self, *args):
        done = subprocess.run(["docker", *args], env=self.environment, capture_output=True, text=True,
                              timeout=60)
        if done.returncode != 0:
            raise RoadFailure(f"docker {' '.join(args)} failed: {done.stderr.strip()}")
        return done.stdout.split()

    def containers(self, *options):
        return self.docker("ps", "-q", *options, "--filter", "label=com.docker.compose.project=velun")

    def mark(self):
        pass

    def expect_up(self, what, words=None):
        expect(len(self.containers()) == 1, f"{what}: the platform's container runs")

    def expect_down(self, what):
        expect(not self.containers(), f"{what}: no platform container runs")

    def expect_volumes(self, present, what):
        existing = set(self.docker("volume", "ls", "-q"))
        for volume in VOLUMES:
            expect((volume in existing) == present,
                   f"{what}: the volume {volume} is {'there' if present else 'gone'}")
        if not present:
            expect(not self.containers("-a"), f"{what}: no platform container is left, running or not")


def expect(condition, what):
    if not condition:
        raise RoadFailure(what)
    print(f"ok: {what}", flush=True)


def expect_all_named(road, page):
    nameless = road.nameless()
    expect(not nameless, f"every object on the page {page!r} has a name" + (f"; without one: {nameless}" if nameless else ""))


def hosts_block(path):
    with open(path) as hosts:
        text = hosts.read()
    if "# VELUN START" not in text:
        return None
    return text[text.index("# VELUN START"):text.index("# VELUN END")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--work-dir", required=True)
    engine_choice = parser.add_mutually_exclusive_group(required=True)
    engine_choice.add_argument("--calls")
    engine_choice.add_argument("--real-engine", action="store_true")
    parser.add_argument("--hosts", required=True)
    parser.add_argument("--tree", required=True)
    options, rest = parser.parse_known_args()
    environment = dict(item.split("=", 1) for item in rest)

    base_domain, address = "road.example", "10.20.30.40"
    install_dir = os.path.join(options.work_dir, "ZiruRuvez")
    record = os.path.join(options.work_dir, ".velun-config.json")
    road = Road(options, environment)
    engine = RealEngine(environment) if options.real_engine else FakeEngine(options.calls)
    try:
        step("start")
        road.start()
        road.control({pyatspi.ROLE_LABEL}, "Status: Not Installed")

        step("settings")
        road.type_into("Working Directory", options.work_dir)
        road.type_into("Base URL", base_domain)
        road.type_into("IP Address", address)
        road.control({pyatspi.ROLE_CHECK_BOX}, "Verbose Output")
        expect(road.labelled_by("Run on:", {pyatspi.ROLE_COMBO_BOX}).name == "this machine (Compose)",
               "the choice labelled 'Run on:' reads 'this machine (Compose)'")
        for label, name in (("Working Directory:", "Working Directory"), ("Base URL:", "Base URL"),
                            ("IP Address:", "IP Address")):
            expect(road.labelled_by(label, ENTRY_ROLES).name == name, f"the label {label!r} names its entry")
        road.control({pyatspi.ROLE_PUSH_BUTTON}, "Browse")
        expect_all_named(road, "Control Panel")
        for name in ("Start VELUN", "Open VELUN", "Update VELUN", "Stop VELUN", "Remove VELUN"):
            button = road.control({pyatspi.ROLE_PUSH_BUTTON}, name)
            expect(not button.getState().contains(pyatspi.STATE_ENABLED), f"{name!r} disabled before the install")
        log = road.control(ENTRY_ROLES, "Operation log")

        step("install")
        engine.mark()
        road.press_button("Install VELUN")
        road.answer("Admin Privileges Required", "Yes")
        description, labels = road.answer("Installation Complete", "OK")
        expect("VELUN version latest" in description or any("VELUN version latest" in l for l in labels),
               "the completion dialog says which version was installed")
        # Whether the window counted as active when the install ended depends
        # on the display (no window manager here): what arrived is reported.
        print(f"notifications after the install: {road.notifications.received}", flush=True)
        for notification in road.notifications.received:
            expect(notification["summary"] == "Installation Complete" and notification["app"] == "VELUN Manager",
                   "a notification says how the install ended")
        # Followed by the engine's address when DOCKER_HOST names one.
        wait_for("the status line to say installed",
                 lambda: road.find_in(road.app, {pyatspi.ROLE_LABEL}, "Status: Installed (Version latest)",
                                      prefix=True))
        with open(record) as saved:
            saved_record = json.load(saved)
        expect(saved_record.get("base_url") == base_domain and saved_record.get("ip_address") == address,
               "the record holds the typed base domain and address")
        expect(all(os.path.isfile(os.path.join(install_dir, name)) for name in ("compose.yaml", ".env", "velun.env")),
               "the deployment files are in the installation directory")
        block = hosts_block(options.hosts) or ""
        expect(re.search(rf"^{re.escape(address)}\s+admin\.{re.escape(base_domain)}\s", block, re.M),
               "the private /etc/hosts has the block for the typed domain and address")
        engine.expect_up("the install", "up -d --remove-orphans")
        engine.expect_volumes(True, "the install")
        # The install's closing status run has the log by now.
        log_text = wait_for("the status run's lines in the operation log",
                            lambda: (lambda text: text if "Status retrieved successfully" in text else None)(
                                log.queryText().getText(0, -1)))
        expect(log_text.startswith("ℹ️  "), "the operation log reads out its lines with their markers")

        step("container status")
        road.select_tab("Container Status", {pyatspi.ROLE_TABLE}, "Containers")
        rows = wait_for(f"{len(engine.rows)} row(s) in the container table",
                        lambda: (lambda r: r if len(r) == len(engine.rows) else None)(road.table_rows("Containers")))
        for row in rows:
            print("row:", {header: value[0] for header, value in row.items()}, flush=True)
        states = {row["Service"][0]: row["State"][0] for row in rows}
        expect(states == engine.rows, "the table reads each service with its state")
        expect(rows[0]["Image"][1] == engine.first_row_description,
               "every cell of a row announces its service and state")
        expect(list(rows[0]) == ["Service", "Container", "Image", "State", "Health", "Ports", "Up For", "CPU",
                                 "Memory"],
               "a Compose list offers its nine columns and no others")
        running = next(service for service, state in engine.rows.items() if state == "running")
        figures = wait_for(f"the CPU and memory of {running} in the container table",
                           lambda: next((row for row in road.table_rows("Containers")
                                         if row["Service"][0] == running and row["CPU"][0].endswith("%")
                                         and row["Memory"][0]), None))
        print("figures:", figures["CPU"][0], figures["Memory"][0], flush=True)
        expect(figures["Memory"][1] == figures["Service"][1],
               "a figure's cell announces its row's service and state too")
        # The tree with an installation and its containers in it.
        road.write_tree(options.tree)
        expect_all_named(road, "Container Status")
        road.control(ENTRY_ROLES, "Installation summary")
        road.control({pyatspi.ROLE_PUSH_BUTTON}, "Refresh Status")
        road.select_tab("Task Output", ENTRY_ROLES, "Task output")
        expect_all_named(road, "Task Output")

        step("logs")
        road.select_tab("Logs", ENTRY_ROLES, "Filter")
        # The filter's clear button is on the screen only while the filter holds
        # text; a text no line holds also keeps the engine's lines out of the walk.
        road.type_into("Filter", "no such line")
        wait_for("the filter's clear button on the screen",
                 lambda: [button for button in children(road.control(ENTRY_ROLES, "Filter"))
                          if button.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(button)])
        expect_all_named(road, "Logs")
        road.press(road.control({pyatspi.ROLE_PUSH_BUTTON}, "Clear filter"))
        wait_for("the filter to be empty again",
                 lambda: road.control(ENTRY_ROLES, "Filter").queryText().getText(0, -1) == "")

        step("history")
        road.select_tab("History", {pyatspi.ROLE_TABLE}, "History")
        road.control({pyatspi.ROLE_PUSH_BUTTON}, "Refresh History")
        expect_all_named(road, "History")
        road.select_tab("Control Panel", ENTRY_ROLES, "Operation log")

        for button, past, check in (("Stop VELUN", "stopped", engine.expect_down),
                                    ("Start VELUN", "started", engine.expect_up)):
            step(button)
            engine.mark()
            road.press_button(button)
            description, labels = road.answer("Success", "OK")
            expect(f"VELUN containers have been {past} successfully!" in (description + " ".join(labels)),
                   f"{button!r} ends with its success dialog")
            check(button)
            engine.expect_volumes(True, button)
            expect(hosts_block(options.hosts) is not None, f"{button!r} leaves the hosts block in place")

        step("remove")
        engine.mark()
        road.press_button("Remove VELUN")
        road.answer("Confirm Removal", "Yes")
        road.answer("Back Up First?", "No")
        road.answer("Removal Complete", "OK")
        wait_for("the status line to say not installed",
                 lambda: road.find_in(road.app, {pyatspi.ROLE_LABEL}, "Status: Not Installed", prefix=True))
        expect(not os.path.exists(install_dir), "the installation directory is gone")
        # Nothing is left that a restarted window would take for an installation.
        expect(not os.path.exists(record), "the record file is gone from the working directory")
        expect(hosts_block(options.hosts) is None, "the private /etc/hosts has no block left")
        engine.expect_down("the removal")
        engine.expect_volumes(False, "the removal")

        print(f"notifications during the road: {road.notifications.received}", flush=True)
        step("the road is complete")
        return 0
    except (RoadFailure, GLib.Error, NotImplementedError, KeyError, OSError) as failure:
        print(f"FAILED: {failure}", file=sys.stderr, flush=True)
        if road.app is not None:
            road.write_tree(options.tree)
            print(f"(the tree the road saw is in {options.tree})", file=sys.stderr)
        return 1
    finally:
        road.stop()
        log_path = os.path.join(os.environ["HOME"], "velun-manager.log")
        if os.path.exists(log_path) and os.path.getsize(log_path) > 0:
            with open(log_path) as program_log:
                tail = program_log.read()[-4000:]
            print("--- velun-manager's own output (last lines)\n" + tail, flush=True)


if __name__ == "__main__":
    sys.exit(main())
