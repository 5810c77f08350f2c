#!/usr/bin/python3
"""Start-up of the command-line modes against git's, whole processes, in the same run (hyperfine):

  ordane --version   against  git --version                                    goal: at most 2x
  ordane --actions   against  git status --porcelain=v2 --branch + git for-each-ref   goal: at most 1.0x

on a small repository made here (a few commits, a branch, a tag, changes). Prints each mean and
the two ratios.

Usage: bench_startup.py ORDANE_BINARY [RUNS]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def git(repo, *args):
    subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True)


def small_repository(root):
    repo = os.path.join(root, "repo")
    os.makedirs(repo)
    git(repo, "init", "-q", "-b", "main")
    git(repo, "config", "user.name", "Bench")
    git(repo, "config", "user.email", "bench@example.org")
    for i in range(5):
        with open(os.path.join(repo, f"file{i}.txt"), "w") as f:
            f.write("".join(f"line {j} of commit {i}\n" for j in range(40)))
        git(repo, "add", ".")
        git(repo, "commit", "-q", "-m", f"commit {i}")
    git(repo, "branch", "topic")
    git(repo, "tag", "v1")
    with open(os.path.join(repo, "file0.txt"), "a") as f:
        f.write("changed\n")
    with open(os.path.join(repo, "new.txt"), "w") as f:
        f.write("new\n")
    return repo


def main(binary, runs):
    if shutil.which("hyperfine") is None:
        print("bench_startup: hyperfine is not installed", file=sys.stderr)
        return 1
    root = tempfile.mkdtemp(prefix="ordane-bench-startup-")
    try:
        repo = small_repository(root)
        report = os.path.join(root, "report.json")
        commands = {
            "git --version": "git --version",
            "ordane --version": f"{binary} --version",
            "git status": f"git -C {repo} status --porcelain=v2 --branch",
            "git for-each-ref": f"git -C {repo} for-each-ref",
            "ordane --actions": f"{binary} --actions {repo}",
        }
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"))
        env.pop("ORDANE_REPO", None)
        argv = ["hyperfine", "-N", "--style", "basic", "--warmup", "20", "--runs", str(runs),
                "--export-json", report]
        for name, command in commands.items():
            argv += ["--command-name", name, command]
        subprocess.run(argv, check=True, env=env, stdout=subprocess.DEVNULL)
        with open(report) as f:
            results = {r["command"]: r for r in json.load(f)["results"]}
        mean = {name: results[name]["mean"] * 1000 for name in commands}
        for name in commands:
            r = results[name]
            print(f"{name:18} {r['mean'] * 1000:7.2f} ms ± {r['stddev'] * 1000:5.2f}  "
                  f"(user {r['user'] * 1000:.2f} ms, system {r['system'] * 1000:.2f} ms)")
        version = mean["ordane --version"] / mean["git --version"]
        actions = mean["ordane --actions"] / (mean["git status"] + mean["git for-each-ref"])
        print(f"ordane --version / git --version: {version:.2f}x (goal: at most 2x)")
        print(f"ordane --actions / (git status + git for-each-ref): {actions:.2f}x (goal: at most 1.0x)")
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 200))
