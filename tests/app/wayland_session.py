#!/usr/bin/python3
"""The real window on a Wayland compositor: Debian's weston with its headless back end and the
kiosk shell (the window fills the 1280x800 output), Qt's Wayland platform, a pointer and a
keyboard from the test's weston module (clicks, typing, the clipboard's copy and paste),
weston's screenshooter, and the accessibility bus on a private session bus read with the Atspi
typelib.

Usage: wayland_session.py ORDANE_BINARY INPUT_MODULE
Exit status 0 on success, 1 on a failed check, 77 when weston, Qt's Wayland platform, dbus or the
typelib is missing (with the CI variable set, a missing tool fails instead).
"""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import warnings
import zlib

warnings.simplefilter("ignore", DeprecationWarning)
# The sibling scripts are imported without leaving compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessibility_session import (Failed, check, git, make_repository, missing, open_window_on_bus,  # noqa: E402
                                   report, stop, wait_for)

SOCKET = "ordane-wayland-test"
QT_WAYLAND = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"
# Linux input event codes of the keys the test types.
KEYS = {"o": 24, "k": 37, "a": 30, "c": 46, "v": 47, "End": 107, "Return": 28, "Control": 29}
SURFACE = (0x1E, 0x21, 0x28)


def outer(binary, module):
    if not module or not os.path.exists(module):
        missing("the weston input module (libweston-10-dev at build time)")
    for tool in ("weston", "weston-screenshooter", "dbus-run-session", "dbus-send"):
        if shutil.which(tool) is None:
            missing(tool)
    if not os.path.exists(QT_WAYLAND):
        missing("Qt's Wayland platform (qt6-wayland)")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing("at-spi-bus-launcher")
    try:
        import gi  # noqa: F401

        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        missing("the Atspi typelib")

    root = tempfile.mkdtemp(prefix="ordane-wayland-")
    runtime = os.path.join(root, "run")
    os.makedirs(runtime, mode=0o700)
    fifo = os.path.join(root, "input")
    os.mkfifo(fifo)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS")}
    env.update({"XDG_RUNTIME_DIR": runtime, "ORDANE_WESTON_INPUT": fifo})
    log = open(os.path.join(root, "weston.log"), "w")
    # --debug lets weston-screenshooter take the output's picture, which needs a renderer that
    # keeps pixels (--use-pixman).
    weston = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--use-pixman", "--shell=kiosk-shell.so", f"--socket={SOCKET}",
         "--width=1280", "--height=800", "--no-config", "--debug", f"--modules={module}"],
        env=env, stdout=log, stderr=log, start_new_session=True)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(runtime, SOCKET)) and time.monotonic() < deadline:
            if weston.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.exists(os.path.join(runtime, SOCKET)):
            with open(os.path.join(root, "weston.log")) as f:
                print("FAIL: weston did not start\n" + f.read(), file=sys.stderr)
            return 1
        env.update({"WAYLAND_DISPLAY": SOCKET, "QT_QPA_PLATFORM": "wayland",
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "ORDANE_A11Y_ROOT": root,
                    "XDG_CONFIG_HOME": os.path.join(root, "config")})
        return subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", __file__, "--inner", binary],
                              env=env, timeout=240).returncode
    finally:
        stop(weston)
        shutil.rmtree(root, ignore_errors=True)


def read_png(path):
    """(width, height, pixel(x, y) -> (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, chunks = 8, []
    width = height = 0
    kind = 0
    while pos < len(data):
        length, name = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if name == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            check(depth == 8 and kind in (2, 6), f"an 8-bit RGB(A) screenshot, not depth {depth} kind {kind}")
        elif name == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    channels = 4 if kind == 6 else 3
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind_of_filter = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind_of_filter == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind_of_filter == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line

    def pixel(x, y):
        row = rows[y]
        return tuple(row[x * channels:x * channels + 3])

    return width, height, pixel


def inner(binary):
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    root = os.environ["ORDANE_A11Y_ROOT"]
    fifo = os.environ["ORDANE_WESTON_INPUT"]
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    app = None

    def send(*commands):
        with open(fifo, "w") as f:
            f.write("".join(c + "\n" for c in commands))

    def click(x, y):
        send(f"move {x} {y}", "press", "release")

    try:
        repo = make_repository(root)
        log = open(os.path.join(root, "ordane.log"), "w")
        app = subprocess.Popen([binary], env=dict(os.environ, ORDANE_REPO=repo), stdout=log, stderr=log,
                               start_new_session=True)

        # The accessibility tree, as under X11.
        win = open_window_on_bus(Atspi, app.pid)
        check(win.get_description() == "Repository changes, history, branches and remotes",
              "window description: " + repr(win.get_description()))

        def names():
            win.clear_cache()
            out, stack = set(), [win]
            while stack:
                node = stack.pop()
                for i in range(node.get_child_count()):
                    child = node.get_child_at_index(i)
                    if child is not None:
                        out.add(child.get_name())
                        stack.append(child)
            return out

        wait_for("the changes on the bus", lambda: "Stage notes.txt" in names())

        # Drawn: weston's own picture of its output shows the header across the top.
        def screenshot():
            for old in glob.glob(os.path.join(root, "wayland-screenshot-*.png")):
                os.remove(old)
            subprocess.run(["weston-screenshooter"], cwd=root, capture_output=True, timeout=20)
            shots = glob.glob(os.path.join(root, "wayland-screenshot-*.png"))
            return read_png(shots[0]) if shots else None

        def header_drawn():
            shot = screenshot()
            return shot if shot and shot[0] == 1280 and shot[2](5, 5) == SURFACE else None

        width, height, pixel = wait_for("the window's first frame", header_drawn)
        check((width, height) == (1280, 800), f"the output is 1280x800, not {width}x{height}")
        check(pixel(800, 500) != SURFACE, "the diff area is drawn beside the changes list")

        # A click on the unstaged file's "+" stages it (1280 x 800: at (292, 151)-(312, 171)).
        click(302, 161)
        wait_for("notes.txt staged by the click",
                 lambda: git(repo, "diff", "--cached", "--name-only") == "notes.txt\n")

        # Keys: into the message box, a message; Ctrl+A and Ctrl+C copy it through the Wayland
        # clipboard, End and Ctrl+V paste it after itself, and Return commits.
        click(160, 717)

        def keys(*names):
            send(*(f"key {KEYS[k]}" for k in names))

        def with_control(name):
            send(f"down {KEYS['Control']}", f"key {KEYS[name]}", f"up {KEYS['Control']}")

        keys("o", "k")
        with_control("a")
        with_control("c")
        keys("End")
        with_control("v")
        keys("Return")
        wait_for("the commit typed and pasted on the keyboard",
                 lambda: git(repo, "log", "-1", "--format=%s") == "okok\n")
        print("wayland session passed")
        return 0
    except Failed as failure:
        return report(failure, root)
    finally:
        stop(app, launcher)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--inner":
        sys.exit(inner(sys.argv[2]))
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(outer(sys.argv[1], sys.argv[2]))
