#!/usr/bin/python3
"""CPU an idle window uses: the window open on a small repository under Xvfb, left alone for a
while (60 s by default) after it has drawn; the program's user and system time over that span,
as a share of one core.

Usage: bench_idle.py ORDANE_BINARY [SECONDS]
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The sibling scripts are imported without leaving compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_startup import small_repository  # noqa: E402


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def main(binary, seconds):
    if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
        print("bench_idle: Xvfb and xdotool are needed", file=sys.stderr)
        return 1
    root = tempfile.mkdtemp(prefix="ordane-bench-idle-")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten",
                             "tcp", "-noreset"], pass_fds=[write_fd], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_fd)
    with os.fdopen(read_fd, "rb") as pipe:
        display = ":" + pipe.readline().strip().decode()
    app = None
    try:
        repo = small_repository(root)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", ORDANE_REPO=repo, HOME=root,
                   XDG_CONFIG_HOME=os.path.join(root, "config"))
        env.pop("WAYLAND_DISPLAY", None)
        app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Ordane$"], env=env,
                       capture_output=True, timeout=60, check=True)
        time.sleep(3)  # drawn, settings attached, the repository watched
        before = cpu_seconds(app.pid)
        start = time.monotonic()
        time.sleep(seconds)
        used = cpu_seconds(app.pid) - before
        span = time.monotonic() - start
        print(f"idle window: {used * 1000:.0f} ms of CPU in {span:.1f} s = {100 * used / span:.3f}% of a core "
              f"(goal: under 0.05%)")
        return 0
    finally:
        for proc in (app, xvfb):
            if proc is not None and proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
                proc.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 60))
