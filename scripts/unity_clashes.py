#!/usr/bin/env python3
"""Lists the library files that are kept out of unity batches.

A unity batch compiles several .cpp files of one library as one translation
unit, so names that each file keeps to itself (anonymous namespaces, statics,
file-scope using-declarations, macros) meet. Two definitions of one name fail
to compile; two with different parameters are quietly an overload set, where a
call can pick the other file's function. This script reads the unity sources
CMake generated in a build folder, finds for each library the file-scope names
that more than one of its files defines, and picks files to keep apart until no
two batched files share such a name and no macro of one is a word of
another (and none with a file-scope `using namespace`, a macro set before its
includes or an X11 header is batched). It writes cmake/unity_skip.cmake.

Usage: python3 scripts/unity_clashes.py BUILD_DIR
"""
import collections
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "namespace",
            "static_assert", "catch", "defined", "operator", "main"}
PATTERNS = [
    # functions (declarations and definitions) and their unqualified names
    re.compile(r"^(?:template\s*<.*>\s*)?[A-Za-z_][\w:<>,\s\*&\[\]]*?[\s\*&]([A-Za-z_]\w*)\s*\("),
    re.compile(r"^([A-Za-z_]\w*)\s*\("),
    # types
    re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)"),
    # variables and constants
    re.compile(r"^(?:[\w:<>,\s\*&\[\]]+?)[\s\*&]([A-Za-z_]\w*)\s*(?:=|\{|\[[^\]]*\]\s*(?:=|\{|;)|;)"),
    # aliases
    re.compile(r"^using\s+(?!namespace)([A-Za-z_]\w*)\s*="),
]


USING = re.compile(r"^using\s+(?:typename\s+)?([\w:]*::([A-Za-z_]\w*))\s*;")


# Headers whose macros (None, Bool, Status, Success...) would reach the files
# after theirs in a batch.
LEAKY_HEADERS = re.compile(r"^\s*#\s*include\s*<(X11/|gdk/gdkx\.h)")


def file_names(path, header=False):
    """File-scope names of a file, and whether it must be compiled on its own:
    a file-scope `using namespace`, a macro set before an #include (it would
    not be set for the headers an earlier file of the batch included first),
    or an X11 header."""
    names = set()
    using_namespace = False
    if not os.path.exists(path):  # generated during the build: kept apart
        return names, True
    macro_seen = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if re.match(r"^\s*#\s*(define|undef)\b", line):
                macro_seen = True
            if re.match(r"^\s*#\s*include\b", line) and macro_seen or LEAKY_HEADERS.match(line):
                using_namespace = True
            if not line or line[0] in " \t/}{*\n" and not line.startswith("[["):
                if not line.startswith("#"):
                    continue
            if line.startswith("namespace") or line.startswith("extern \"C\"") or line.startswith("#include"):
                continue
            if re.match(r"^using\s+namespace\b", line):
                using_namespace = True
                continue
            m = USING.match(line)
            if m:
                # A using-declaration repeated for the same entity is harmless:
                # the name is keyed by what it stands for.
                names.add((m.group(2), m.group(1)))
                continue
            m = re.match(r"^\s*#\s*define\s+([A-Za-z_]\w*)", line)
            if m:
                names.add((m.group(1), "#define"))
                continue
            stripped = line.rstrip()
            line = re.sub(r"^(\[\[[^\]]*\]\]\s*)+", "", line)  # attributes
            for pattern in PATTERNS:
                m = pattern.match(line)
                if m and m.group(1) not in KEYWORDS:
                    # Declarations of functions and types defined elsewhere
                    # (not definitions) do not clash.
                    if not header and (stripped.endswith(");") or re.match(r"^(struct|class)\s+\w+;$", stripped)):
                        break
                    names.add((m.group(1), None))
                    break
    return names, using_namespace


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
_closure = {}


def project_headers(path, include_dirs):
    """The project headers a file includes, directly or through others."""
    key = (path, include_dirs)
    if key in _closure:
        return _closure[key]
    _closure[key] = frozenset()  # a cycle ends here
    found = set()
    if os.path.exists(path):
        for line in open(path, encoding="utf-8", errors="replace"):
            m = INCLUDE.match(line)
            if not m:
                continue
            for base in (os.path.dirname(path),) + include_dirs:
                candidate = os.path.realpath(os.path.join(base, m.group(1)))
                if os.path.isfile(candidate):
                    if candidate.startswith(ROOT + "/") and "/node_modules/" not in candidate:
                        found.add(candidate)
                        found |= project_headers(candidate, include_dirs)
                    break
    _closure[key] = frozenset(found)
    return _closure[key]


def by_name(names):
    table = collections.defaultdict(set)
    for name, qualified in names:
        if qualified != "#define":
            table[name].add(qualified)
    return table


def clash(a, b):
    """Whether two name tables share a name that is not one using-declaration
    of the same entity on both sides."""
    for name in a.keys() & b.keys():
        quals = a[name] | b[name]
        if not (len(quals) == 1 and None not in quals):
            return True
    return False


def main():
    build = os.path.abspath(sys.argv[1])
    # Every file of each batched library: the files its unity sources include
    # and the ones compiled on their own (compile_commands.json).
    targets = collections.defaultdict(list)
    include_dirs = collections.defaultdict(set)
    batched = set()
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    for entry in commands:
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", entry.get("output", "") or entry["command"])
        if not m:
            continue
        target = m.group(1)
        source = entry["file"]
        for inc in re.findall(r"(?:^|\s)-I\s*(\S+)", entry["command"]):
            include_dirs[target].add(os.path.join(entry["directory"], inc))
        if "/Unity/unity_" in source:
            batched.add(target)
            with open(source) as unity:
                for line in unity:
                    inc = re.match(r'#include "(.*)"', line.strip())
                    if inc:
                        targets[target].append(inc.group(1))
        elif source.endswith(".cpp"):
            targets[target].append(source)
    skipped = {}
    for target, files in sorted(targets.items()):
        if target not in batched or any("/tests/" in f for f in files):
            continue
        info = {f: file_names(f) for f in files}
        words = {f: set(re.findall(r"\w+", open(f, errors="replace").read())) if os.path.exists(f) else set()
                 for f in files}
        keep_out = {f for f, (_, using_ns) in info.items() if using_ns}
        dirs = tuple(sorted(include_dirs[target]))
        headers = {f: project_headers(f, dirs) for f in files}
        header_names = {}
        for f in files:
            for h in headers[f]:
                if h not in header_names:
                    header_names[h] = by_name(file_names(h, header=True)[0])
        own = {f: by_name(names) for f, (names, _) in info.items()}

        def leaked(src, dst):
            """Names that headers of src bring to dst, which dst does not include."""
            table = collections.defaultdict(set)
            for h in headers[src] - headers[dst]:
                for name, quals in header_names[h].items():
                    table[name] |= quals
            return table

        conflicts = set()
        for i, a in enumerate(files):
            for b in files[i + 1:]:
                if a == b:
                    continue
                if (clash(own[a], own[b]) or clash(own[a], leaked(b, a)) or clash(own[b], leaked(a, b))):
                    conflicts.add((a, b))
        while True:
            degree = collections.Counter()
            for a, b in conflicts:
                if a not in keep_out and b not in keep_out:
                    degree[a] += 1
                    degree[b] += 1
            # A macro one file defines changes every later use of its name in
            # the batch.
            for f, (names, _) in info.items():
                if f in keep_out:
                    continue
                for name, qualified in names:
                    if qualified != "#define":
                        continue
                    for other in info:
                        if other != f and other not in keep_out and name in words[other]:
                            degree[f] += 1
                            degree[other] += 1
            if not degree:
                break
            worst = max(sorted(degree), key=lambda f: degree[f])
            keep_out.add(worst)
        # Files generated into the build folder are kept apart by CMake itself.
        keep_out = {f for f in keep_out if f.startswith(ROOT + "/") and os.path.exists(f)
                    and not os.path.relpath(f, ROOT).startswith(os.path.relpath(build, ROOT) + "/")}
        if keep_out:
            skipped[target] = sorted(os.path.relpath(f, ROOT) for f in keep_out)
        print(f"{target}: {len(files)} files, {len(keep_out)} kept apart", file=sys.stderr)
    out = ["# Generated by scripts/unity_clashes.py: library files compiled on their own,",
           "# outside the unity batches (file-scope names that another file of the same",
           "# library also defines or uses as a macro, a file-scope `using namespace`, a",
           "# macro set before an #include, an X11 header).",
           "set(TOLVAR_NO_UNITY_FILES"]
    for target, files in skipped.items():
        out.append(f"  # {target}")
        out += [f"  {f}" for f in files]
    out.append(")")
    with open(os.path.join(ROOT, "cmake", "unity_skip.cmake"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
