#!/usr/bin/env python3
"""Every library the configured build links or opens comes from a package that
build-packages.txt names (or that one of them brings in).

usage: check_build_packages.py CMakeCache.txt build-packages.txt BINARY...

The libraries are the ones the CMake cache found (paths in its entries) and
the ones the shipped binaries load (ldd). What the release build needs (the
lazily opened libraries, the libraries the shipped binaries load) must come
from the lines run.sh installs; the rest (test and benchmark libraries) may
come from the lines marked "test" too."""
import os
import re
import subprocess
import sys

LIBRARY = re.compile(r"^/.*/lib[^/]*\.(so(\.[0-9]+)*|a)$")


def read_lists(path):
    build, test = set(), set()
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            (test if len(words) > 1 and words[1] == "test" else build).add(words[0])
    return build, test


def cache_libraries(path):
    """(entry, library path) for each library path in the cache's entries."""
    found = []
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r"^([A-Za-z0-9_.+-]+):([A-Z]+)=(.*)$", line.rstrip("\n"))
            if not m:
                continue
            for item in m.group(3).split(";"):
                if LIBRARY.match(item) and os.path.exists(item):
                    found.append((m.group(1), item))
    return found


def loaded_libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    return [m.group(1) for m in re.finditer(r"=> (/\S+) \(", out)]


def candidates(path):
    """The names dpkg may know a file by (merged /usr, links)."""
    names = []
    for p in (path, os.path.realpath(path)):
        for q in (p, p[4:] if p.startswith("/usr/") else "/usr" + p):
            if q not in names:
                names.append(q)
    return names


def owners(paths):
    """path -> the packages holding it (by any of its names), in one dpkg query."""
    names = {path: candidates(path) for path in paths}
    every = sorted({n for ns in names.values() for n in ns})
    held = {}
    if every:
        r = subprocess.run(["dpkg-query", "-S"] + every, capture_output=True, text=True)
        for line in r.stdout.splitlines():
            pkgs, _, file = line.partition(": ")
            held.setdefault(file.strip(), []).extend(p.strip().split(":")[0] for p in pkgs.split(","))
    return {path: next((held[n] for n in ns if n in held), None) for path, ns in names.items()}


def installed():
    """package -> (set of packages it depends on, essential or required)."""
    fmt = "${Package}\t${Status}\t${Essential}\t${Priority}\t${Depends}, ${Pre-Depends}\t${Provides}\n"
    out = subprocess.run(["dpkg-query", "-W", "-f", fmt], capture_output=True, text=True, check=True).stdout
    deps, base, provides = {}, set(), {}
    for line in out.splitlines():
        name, status, essential, priority, depends, provided = (line.split("\t") + [""] * 6)[:6]
        if not status.endswith(" installed"):
            continue
        wanted = set()
        for group in depends.split(","):
            for alt in group.split("|"):
                alt = re.sub(r"\(.*?\)", "", alt).strip().split(":")[0]
                if alt:
                    wanted.add(alt)
        deps[name] = wanted
        if essential == "yes" or priority == "required":
            base.add(name)
        for p in provided.split(","):
            p = re.sub(r"\(.*?\)", "", p).strip()
            if p:
                provides.setdefault(p, set()).add(name)
    return deps, base, provides


def closure(roots, deps, provides):
    seen, todo = set(), list(roots)
    while todo:
        p = todo.pop()
        if p in seen:
            continue
        seen.add(p)
        todo.extend(deps.get(p, ()))
        todo.extend(provides.get(p, ()))
    return seen


def main():
    cache, lists, binaries = sys.argv[1], sys.argv[2], sys.argv[3:]
    build, test = read_lists(lists)
    deps, base, provides = installed()
    missing_from_system = sorted(p for p in build | test if p not in deps)
    if missing_from_system:
        print("named but not installed here: " + " ".join(missing_from_system))
        return 1
    release = closure(build, deps, provides) | base
    everything = closure(build | test, deps, provides) | base
    own = os.path.dirname(os.path.realpath(cache)) + "/"
    needs = []  # (why, path, release)
    for entry, path in cache_libraries(cache):
        release_need = entry.startswith("QV_LAZY_") or entry == "QV_CRYPTOPP_ARCHIVE"
        needs.append(("cache entry " + entry, path, release_need))
    for binary in binaries:
        for path in loaded_libraries(binary):
            if os.path.realpath(path).startswith(own):
                continue  # the build's own libraries
            needs.append(("loaded by " + os.path.basename(binary), path, True))
    failures = 0
    checked = set()
    held = owners({path for _, path, _ in needs})
    for why, path, release_need in needs:
        if (path, release_need) in checked:
            continue
        checked.add((path, release_need))
        pkgs = held[path]
        if pkgs is None:
            print(f"{path} ({why}): no Debian package holds it")
            failures += 1
            continue
        allowed = release if release_need else everything
        if not any(p in allowed for p in pkgs):
            where = "a line without \"test\"" if release_need else "a line"
            print(f"{path} ({why}): package {', '.join(pkgs)} is not brought in by {where} of {lists}")
            failures += 1
    print(f"{len(checked)} libraries checked, {failures} without their package in {os.path.basename(lists)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
