#!/usr/bin/python3
"""Ordane installed as a desktop would find it: `cmake --install` into a temporary prefix (with
DESTDIR honoured), the tree checked, the launcher entry and the metainfo validated by the
desktop's own tools, the manual page rendered by man, the installed program run from its new
place, and the bash completion driven in an interactive bash on a terminal.

Usage: install_test.py BUILD_DIR
Exit status 0 on success, 1 on a failed check, 77 when a checking tool is missing (with the CI
variable set, a missing tool fails instead).
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

# The sibling scripts are imported without leaving compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessibility_session import make_repository, missing  # noqa: E402

failures = []


def check(condition, what):
    """Notes a failed check and goes on, so that one run reports every fault."""
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", file=sys.stderr)


def run(argv, timeout=120, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kwargs)


def action_ids(program, repo, env):
    """The RESOURCE/ACTION ids of `--actions`, read as JSON (the completion reads them by shape)."""
    import json

    listed = run([program, "--actions", repo], env=env)
    check(listed.returncode == 0, f"--actions from the installed program: {listed.stderr}")
    ids = []

    def walk(resource):
        for action in resource["actions"]:
            ids.append(resource["id"] + "/" + action["id"])
        for child in resource["children"]:
            walk(child)

    for top in json.loads(listed.stdout or "[]"):
        walk(top)
    return ids


def complete(bash_env, line, completion, cwd):
    """Types `line` and a Tab (two for a list) into an interactive bash on a terminal and
    returns what the terminal showed after the line."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvpe("bash", ["bash", "--noprofile", "--norc", "-i"], bash_env)
    output = b""

    def read_for(seconds):
        nonlocal output
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    return
                if not chunk:
                    return
                output += chunk

    def send(text):
        os.write(fd, text.encode())

    send("bind 'set bell-style none'; bind 'set show-all-if-ambiguous on'; PS1='$ '\n")
    if os.path.exists("/usr/share/bash-completion/bash_completion"):
        send(". /usr/share/bash-completion/bash_completion\n")
    send(f". {completion}\necho READY\n")
    deadline = time.time() + 20
    while b"READY\r\n" not in output and time.time() < deadline:
        read_for(0.2)
    start = len(output)
    send(line + "\t")
    read_for(3)
    shown = output[start:].decode(errors="replace")
    send("\x03exit\n")
    read_for(1)
    os.close(fd)
    os.waitpid(pid, 0)
    return shown


def main(build):
    for tool in ("desktop-file-validate", "appstreamcli", "man", "bash", "git"):
        if shutil.which(tool) is None:
            missing(tool)
    root = tempfile.mkdtemp(prefix="ordane-install-")
    try:
        stage = os.path.join(root, "stage")
        prefix = "/opt/ordane-test"
        env = dict(os.environ, DESTDIR=stage)
        installed = run(["cmake", "--install", build, "--prefix", prefix], env=env)
        check(installed.returncode == 0, f"cmake --install: {installed.stderr}")
        top = stage + prefix
        check(not os.path.exists(prefix), "DESTDIR is honoured: nothing lands in the prefix itself")

        expected = [
            "bin/ordane",
            "libexec/ordane/ordane-window",
            "libexec/ordane/ordane-cli.so",
            "libexec/ordane/ordane-network.so",
            "share/applications/so.norv.ordane.desktop",
            "share/metainfo/so.norv.ordane.metainfo.xml",
            "share/icons/hicolor/scalable/apps/so.norv.ordane.svg",
            "share/man/man1/ordane.1",
            "share/bash-completion/completions/ordane",
            "share/zsh/vendor-completions/_ordane",
        ] + [f"share/icons/hicolor/{s}x{s}/apps/so.norv.ordane.png" for s in (16, 24, 32, 48, 64, 128, 256, 512)]
        for relative in expected:
            check(os.path.isfile(os.path.join(top, relative)), f"installed {relative}")
        for size in (16, 48, 512):
            png = os.path.join(top, f"share/icons/hicolor/{size}x{size}/apps/so.norv.ordane.png")
            if os.path.isfile(png):
                with open(png, "rb") as f:
                    header = f.read(24)
                width = int.from_bytes(header[16:20], "big")
                height = int.from_bytes(header[20:24], "big")
                check((width, height) == (size, size), f"the {size} px icon is {width}x{height}")

        desktop = os.path.join(top, "share/applications/so.norv.ordane.desktop")
        validated = run(["desktop-file-validate", desktop])
        check(validated.returncode == 0 and validated.stdout.strip() == "",
              f"desktop-file-validate: {validated.stdout}{validated.stderr}")
        with open(desktop) as f:
            entry = f.read()
        for line in ("Exec=ordane %f", "Categories=Development;RevisionControl;", "Icon=so.norv.ordane",
                     "StartupWMClass=ordane"):
            check(line in entry.splitlines(), f"the desktop entry has {line}")
        metainfo = os.path.join(top, "share/metainfo/so.norv.ordane.metainfo.xml")
        appstream = run(["appstreamcli", "validate", "--no-net", metainfo])
        check(appstream.returncode == 0, f"appstreamcli validate: {appstream.stdout}{appstream.stderr}")

        # The manual page renders, and names every option --help lists.
        page = run(["man", "-l", os.path.join(top, "share/man/man1/ordane.1")],
                   env=dict(os.environ, MANWIDTH="100", MAN_KEEP_FORMATTING=""))
        check(page.returncode == 0 and "ordane - a desktop client for Git repositories" in page.stdout,
              f"man -l: {page.stderr}")
        program = os.path.join(top, "bin/ordane")
        help_text = run([program, "--help"]).stdout
        options = set(re.findall(r"(--[a-z-]+)", help_text))
        check(len(options) >= 10, f"--help of the installed program lists its options: {help_text}")
        for option in sorted(options):
            check(option in page.stdout, f"the manual page covers {option}")
        for section in ("ENVIRONMENT", "EXIT STATUS", "ORDANE_REPO", "ORDANE_SPLIT"):
            check(section in page.stdout, f"the manual page has {section}")

        # The installed program finds its window program and modules from its new place.
        version = run([program, "--version"])
        check(version.returncode == 0 and version.stdout.startswith("ordane "), f"--version: {version.stderr}")
        shot = os.path.join(root, "shot.png")
        clean = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "ORDANE_REPO")}
        drawn = run([program, "--shot", "history", "--shot-out", shot], env=clean)
        check(drawn.returncode == 0 and os.path.getsize(shot) > 1000, f"a screenshot: {drawn.stderr}")
        repo = make_repository(root)
        ids = action_ids(program, repo, clean)
        check(any(i.endswith("/stage-all") for i in ids), f"the repository's actions: {ids}")

        # The completion in an interactive bash, with the installed program first on PATH.
        completion = os.path.join(top, "share/bash-completion/completions/ordane")
        bash_env = dict(clean, PATH=os.path.join(top, "bin") + os.pathsep + os.environ["PATH"],
                        HOME=root, TERM="dumb", INPUTRC="/dev/null")
        shown = complete(bash_env, "ordane --shot h", completion, repo)
        check("ordane --shot history" in shown, f"--shot h completes to history: {shown!r}")
        shown = complete(bash_env, "ordane --theme ", completion, repo)
        check("dark" in shown and "light" in shown, f"--theme lists both themes: {shown!r}")
        stage_all = next((i for i in ids if i.endswith("/stage-all")), None)
        if stage_all is not None:
            prefix_text = stage_all[: stage_all.rindex("/") + 2]  # up to "/s"
            shown = complete(bash_env, f"ordane {repo} --invoke {prefix_text}", completion, repo)
            check(stage_all.split(":")[-1] in shown, f"--invoke completes from --actions: {shown!r}")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("installed tree, desktop entry, metainfo, manual page and completion all check out")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
