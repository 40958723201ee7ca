#!/usr/bin/python3
"""Usage: setup_programs.py <folder> [source folder...]

Fills <folder> with links to every program that the set-up's Debian
packages (scripts/setup.sh --list), the packages they depend on and the
system's base (essential and required packages) put on the system, so a run
with PATH=<folder> finds only what a fresh machine has after the set-up.
A test that starts a program nothing installs then fails in CI instead of on
a newcomer's machine.

Each source folder given is searched for absolute program paths
("/usr/bin/name") in its C and C++ files: every one must be such a program,
since tests that name a path skip PATH.
"""

import os
import re
import subprocess
import sys

BIN_DIRS = ("/usr/bin", "/bin", "/usr/sbin", "/sbin")


def installed_packages():
    """name -> (essential, priority, depends) for every installed package."""
    fmt = "${Package}\t${Essential}\t${Priority}\t${Status}\t${Pre-Depends}, ${Depends}\t${Provides}\n"
    out = subprocess.run(["dpkg-query", "-W", "-f=" + fmt], check=True,
                         capture_output=True, text=True).stdout
    pkgs, provides = {}, {}
    for line in out.splitlines():
        name, essential, priority, status, depends, provided = (line.split("\t") + [""] * 6)[:6]
        if not status.endswith(" installed"):
            continue
        pkgs[name] = (essential == "yes", priority, depends)
        for p in provided.split(","):
            p = p.strip().split(" ")[0]
            if p:
                provides.setdefault(p, []).append(name)
    return pkgs, provides


def dependency_names(field):
    """Every package an installed package's Depends field may be satisfied by."""
    for clause in field.split(","):
        for alt in clause.split("|"):
            name = alt.strip().split(" ")[0].split(":")[0]
            if name:
                yield name


def closure(roots, pkgs, provides):
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        for real in ([name] if name in pkgs else []) + provides.get(name, []):
            if real in seen:
                continue
            seen.add(real)
            todo.extend(dependency_names(pkgs[real][2]))
    return seen


def package_files(names):
    files = set()
    names = sorted(names)
    for i in range(0, len(names), 200):
        out = subprocess.run(["dpkg-query", "-L"] + names[i:i + 200],
                             capture_output=True, text=True).stdout
        files.update(line for line in out.splitlines() if line.startswith("/"))
    return files


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    listed = subprocess.run(["bash", os.path.join(here, "setup.sh"), "--list"], check=True,
                            capture_output=True, text=True).stdout.split()
    pkgs, provides = installed_packages()
    missing = [p for p in listed if p not in pkgs]
    if missing:
        print("setup_programs: not installed (run scripts/setup.sh): " + " ".join(missing),
              file=sys.stderr)
        return 1
    base = [n for n, (essential, priority, _) in pkgs.items()
            if essential or priority == "required"]
    allowed = closure(listed + base, pkgs, provides)
    owned = {os.path.realpath(f) for f in package_files(allowed)}

    # Programs by name: a package's own file, or a link (an alternative such
    # as cc or awk) that ends at one.
    programs = {}
    for d in BIN_DIRS:
        if not os.path.isdir(d):
            continue
        for entry in sorted(os.listdir(d)):
            path = os.path.join(d, entry)
            real = os.path.realpath(path)
            if entry not in programs and real in owned and os.path.isfile(real) \
                    and os.access(real, os.X_OK):
                programs[entry] = path
    os.makedirs(folder, exist_ok=True)
    for entry in os.listdir(folder):
        os.unlink(os.path.join(folder, entry))
    for name, path in programs.items():
        os.symlink(path, os.path.join(folder, name))

    strays = set()
    literal = re.compile(r'"(/usr/s?bin/[A-Za-z0-9_.+-]+|/s?bin/[A-Za-z0-9_.+-]+)"')
    for src in sys.argv[2:]:
        for root, _, names in os.walk(src):
            for n in names:
                if not n.endswith((".c", ".cpp", ".h")):
                    continue
                p = os.path.join(root, n)
                with open(p, encoding="utf-8", errors="replace") as f:
                    for m in literal.finditer(f.read()):
                        if os.path.basename(m.group(1)) not in programs:
                            strays.add((m.group(1), p))
    for prog, p in sorted(strays):
        print(f"setup_programs: {p} starts {prog}, which no package of the set-up installs",
              file=sys.stderr)
    print(f"setup_programs: {len(programs)} programs from {len(allowed)} packages in {folder}")
    return 1 if strays else 0


if __name__ == "__main__":
    sys.exit(main())
