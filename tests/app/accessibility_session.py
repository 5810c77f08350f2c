#!/usr/bin/python3
"""The real window read and operated through the desktop's accessibility bus, as a screen
reader would: a virtual X server, a private session bus with the accessibility bus on it, the
program on a repository made by the git CLI, and a reader using the Atspi typelib.

Usage: accessibility_session.py ORDANE_BINARY
Exit status 0 on success, 1 on a failed check, 77 when Xvfb, dbus or the typelib is missing
(with the CI variable set, a missing tool fails instead).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import warnings

warnings.simplefilter("ignore", DeprecationWarning)

SKIP = 77


def missing(what):
    if os.environ.get("CI"):
        print(f"FAIL: {what} is missing", file=sys.stderr)
        sys.exit(1)
    print(f"SKIP: {what} is missing", file=sys.stderr)
    sys.exit(SKIP)


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True, text=True).stdout


def make_repository(root):
    repo = os.path.join(root, "repo")
    os.makedirs(repo)
    git(repo, "init", "-q", "-b", "main")
    git(repo, "config", "user.name", "Reader")
    git(repo, "config", "user.email", "reader@example.org")
    with open(os.path.join(repo, "notes.txt"), "w") as f:
        f.write("one\n")
    git(repo, "add", "notes.txt")
    git(repo, "commit", "-q", "-m", "first")
    with open(os.path.join(repo, "notes.txt"), "w") as f:
        f.write("two\n")
    with open(os.path.join(repo, "new.txt"), "w") as f:
        f.write("new\n")
    return repo


def outer(binary):
    """Starts Xvfb and runs this script again inside a private session bus."""
    for tool in ("Xvfb", "dbus-run-session", "dbus-send"):
        if shutil.which(tool) is None:
            missing(tool)
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing("at-spi-bus-launcher")
    try:
        import gi  # noqa: F401

        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        missing("the Atspi typelib")

    root = tempfile.mkdtemp(prefix="ordane-a11y-")
    runtime = os.path.join(root, "run")
    os.makedirs(runtime, mode=0o700)
    read_fd, write_fd = os.pipe()
    # -noreset: without it the server resets whenever its last client leaves (the bus launcher
    # comes and goes), and a window connecting in that moment is turned away.
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        print("FAIL: Xvfb did not start", file=sys.stderr)
        return 1
    env = dict(os.environ)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    env.update({"DISPLAY": ":" + number.decode(), "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "xcb",
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "ORDANE_A11Y_ROOT": root,
                    "XDG_CONFIG_HOME": os.path.join(root, "config")})
    try:
        return subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", __file__, "--inner", binary],
                              env=env, timeout=240).returncode
    finally:
        os.killpg(xvfb.pid, signal.SIGTERM)
        xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


class Failed(Exception):
    pass


def report(failure, root):
    """Prints the failed check and the program's output; returns the failing exit status."""
    print("FAIL: " + str(failure), file=sys.stderr)
    try:
        with open(os.path.join(root, "ordane.log")) as f:
            sys.stderr.write(f.read())
    except OSError:
        pass
    return 1


def stop(*processes):
    """Ends each process group still running: politely, then for good."""
    for proc in processes:
        if proc is not None and proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()


def check(condition, what):
    if not condition:
        raise Failed(what)


def wait_for(what, probe, seconds=20):
    """The first true value `probe` returns within `seconds`."""
    from gi.repository import GLib

    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = probe()
        except (KeyError, AttributeError, GLib.Error):
            # The tree moved under the reader between two calls; ask again.
            value = None
        if value:
            return value
        time.sleep(0.05)
    raise Failed("timed out waiting for " + what)


def open_window_on_bus(Atspi, pid):
    """The window of the program `pid` on the accessibility bus: its application, then the
    window named Ordane."""

    def application():
        desktop = Atspi.get_desktop(0)
        desktop.clear_cache()
        for i in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(i)
            if child is not None and child.get_process_id() == pid:
                return child
        return None

    found = wait_for("the application on the bus", application)

    def window():
        found.clear_cache()
        for i in range(found.get_child_count()):
            child = found.get_child_at_index(i)
            if child is not None and child.get_name() == "Ordane":
                return child
        return None

    return wait_for("the window", window)


def inner(binary):
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    root = os.environ["ORDANE_A11Y_ROOT"]
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    app = None
    try:
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                  "string:org.a11y.Bus"], capture_output=True, text=True).stdout
            if "true" in out:
                break
            time.sleep(0.05)
        else:
            raise Failed("the accessibility bus never appeared")

        repo = make_repository(root)
        log = open(os.path.join(root, "ordane.log"), "w")
        app = subprocess.Popen([binary], env=dict(os.environ, ORDANE_REPO=repo), stdout=log, stderr=log,
                               start_new_session=True)

        win = open_window_on_bus(Atspi, app.pid)

        def nodes():
            """name → (role name, states, accessible) for every node under the window."""
            win.clear_cache()
            out = {}
            stack = [win]
            while stack:
                node = stack.pop()
                for i in range(node.get_child_count()):
                    child = node.get_child_at_index(i)
                    if child is None:
                        continue
                    out[child.get_name()] = child
                    stack.append(child)
            return out

        def state(node, s):
            return node.get_state_set().contains(s)

        def role(node):
            return node.get_role()

        check(win.get_description() == "Repository changes, history, branches and remotes",
              "window description: " + repr(win.get_description()))

        # Changes: the tab list, the status line, the rows and their buttons.
        tree = wait_for("the changes screen", lambda: (lambda n: n if "Stage notes.txt" in n else None)(nodes()))
        check(role(tree["Repository view"]) == Atspi.Role.PAGE_TAB_LIST, "tab list role")
        changes_tab = tree["Changes"]
        check(role(changes_tab) == Atspi.Role.PAGE_TAB, "tab role")
        check(state(changes_tab, Atspi.StateType.SELECTED), "Changes tab selected")
        check(not state(tree["History"], Atspi.StateType.SELECTED), "History tab not selected")
        check(role(tree["Stage notes.txt"]) == Atspi.Role.PUSH_BUTTON, "stage button role")
        row = tree["Open notes.txt diff, M"]
        check(role(row) == Atspi.Role.LIST_ITEM, "row role")
        check(state(row, Atspi.StateType.SELECTED), "first row selected")
        check(not state(tree["Open new.txt diff, ?"], Atspi.StateType.SELECTED), "other row not selected")
        message = tree["Commit message"]
        check(role(message) == Atspi.Role.TEXT, "message role: " + str(role(message)))
        status = [n for name, n in tree.items() if role(n) in (Atspi.Role.STATIC, Atspi.Role.LABEL)]
        check(status, "a status text")
        status_before = status[0].get_name()

        # Press "Stage" through the bus: the git CLI sees the file staged.
        stage = tree["Stage notes.txt"]
        names = [stage.get_action_name(i) for i in range(stage.get_n_actions())]
        check("Press" in names, "Press action: " + repr(names))
        stage.do_action(names.index("Press"))
        wait_for("notes.txt staged", lambda: git(repo, "diff", "--cached", "--name-only") == "notes.txt\n")
        tree = wait_for("the unstage button", lambda: (lambda n: n if "Unstage notes.txt" in n else None)(nodes()))

        # Type a message through the editable text and commit through the button.
        msg = nodes()["Commit message"]
        msg.set_text_contents("Committed by a reader")
        wait_for("the message text", lambda: nodes()["Commit message"].get_text(0, -1) == "Committed by a reader")
        commit = wait_for("the commit button", lambda: nodes().get("Commit staged changes"))
        commit.do_action(0)
        wait_for("the commit", lambda: git(repo, "log", "-1", "--format=%s") == "Committed by a reader\n")
        check(git(repo, "status", "--porcelain") == "?? new.txt\n", "only new.txt left")

        # The status line counts what is left.
        def status_now():
            for name, n in nodes().items():
                if role(n) in (Atspi.Role.STATIC, Atspi.Role.LABEL) and name != status_before:
                    return name
            return None


        changed = wait_for("the status text to change", status_now)
        check(changed == "1 pending change", "status now: " + repr(changed))

        # History: the rows, the selected one first; then Branches.
        tree = wait_for("the history screen",
                        lambda: (lambda n: n if state(n["History"], Atspi.StateType.SELECTED) else None)(nodes()))
        rows = [n for name, n in tree.items() if name.startswith("Committed by a reader by Reader")]
        check(rows and state(rows[0], Atspi.StateType.SELECTED), "the new commit is selected")
        older = [n for name, n in tree.items() if name.startswith("first by Reader")]
        check(older and not state(older[0], Atspi.StateType.SELECTED), "the older commit is not selected")
        tree["Branches & Remotes"].do_action(0)
        tree = wait_for("the branches screen", lambda: (lambda n: n if "Create branch" in n or "New branch name" in n
                                                            else None)(nodes()))
        check(state(tree["Branches & Remotes"], Atspi.StateType.SELECTED), "Branches tab selected")
        check(role(tree["New branch name"]) == Atspi.Role.TEXT, "branch name input")
        print("accessibility session passed")
        return 0
    except Failed as failure:
        return report(failure, root)
    finally:
        stop(app, launcher)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--inner":
        sys.exit(inner(sys.argv[2]))
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(outer(sys.argv[1]))
