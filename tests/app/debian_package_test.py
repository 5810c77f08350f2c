#!/usr/bin/python3
"""The Debian package as a user gets it: `cpack -G DEB` from the build tree, installed with
apt-get on this machine, run from /usr/bin, then removed without a trace.

It changes the system's package set, so it runs only where that is wanted: with the CI variable
set (and as root). Elsewhere it reports itself skipped.

Usage: debian_package_test.py BUILD_DIR
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

# The sibling scripts are imported without leaving compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from install_test import check, failures, run  # noqa: E402

SKIP = 77


def installed(package):
    status = run(["dpkg-query", "-W", "-f=${Status}", package])
    return status.returncode == 0 and "install ok installed" in status.stdout


def main(build):
    if not os.environ.get("CI"):
        print("SKIP: installs a package into the system; runs with CI set", file=sys.stderr)
        return SKIP
    if os.geteuid() != 0:
        print("FAIL: installing the package needs root", file=sys.stderr)
        return 1
    if installed("ordane"):
        print("FAIL: a package named ordane is installed already; not touching it", file=sys.stderr)
        return 1
    out = tempfile.mkdtemp(prefix="ordane-deb-")
    try:
        made = run(["cpack", "-G", "DEB", "-B", out], timeout=900, cwd=build)
        check(made.returncode == 0, f"cpack: {made.stdout}{made.stderr}")
        debs = glob.glob(os.path.join(out, "ordane_*.deb"))
        check(len(debs) == 1, f"one package: {debs}")
        if failures:
            return 1
        deb = debs[0]
        fields = run(["dpkg-deb", "--field", deb, "Depends"]).stdout
        # Read from the programs' own links by dpkg-shlibdeps.
        for library in ("libgit2", "libqt6gui6", "libc6", "libstdc++6"):
            check(library in fields, f"Depends names {library}: {fields}")
        listing = run(["dpkg-deb", "--contents", deb]).stdout
        for path in ("./usr/bin/ordane", "./usr/libexec/ordane/ordane-window",
                     "./usr/share/applications/so.norv.ordane.desktop"):
            check(path in listing, f"the package holds {path}")

        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        put = run(["apt-get", "install", "-y", "--no-install-recommends", os.path.abspath(deb)], timeout=900, env=env)
        check(put.returncode == 0, f"apt-get install: {put.stdout[-2000:]}{put.stderr}")
        try:
            version = run(["/usr/bin/ordane", "--version"])
            check(version.returncode == 0 and version.stdout.startswith("ordane "),
                  f"/usr/bin/ordane --version: {version.stdout}{version.stderr}")
            shot = os.path.join(out, "shot.png")
            clean = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "ORDANE_REPO")}
            drawn = run(["/usr/bin/ordane", "--shot", "changes", "--shot-out", shot], env=clean)
            check(drawn.returncode == 0 and os.path.exists(shot), f"a screenshot from /usr/bin: {drawn.stderr}")
        finally:
            removed = run(["apt-get", "remove", "--purge", "-y", "ordane"], timeout=900, env=env)
            check(removed.returncode == 0, f"apt-get remove: {removed.stdout[-2000:]}{removed.stderr}")
        check(not installed("ordane"), "the package is gone")
        for path in ("/usr/bin/ordane", "/usr/libexec/ordane", "/usr/share/applications/so.norv.ordane.desktop",
                     "/usr/share/man/man1/ordane.1.gz", "/usr/share/metainfo/so.norv.ordane.metainfo.xml"):
            check(not os.path.exists(path), f"{path} is removed")
    finally:
        shutil.rmtree(out, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("the package installs, runs from /usr/bin and removes cleanly")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
