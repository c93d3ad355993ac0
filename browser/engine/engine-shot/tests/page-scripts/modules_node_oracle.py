#!/usr/bin/python3
"""Node as the oracle of module scripts.

Usage: modules_node_oracle.py PAGE_SHOT [SEED...] (default seeds 1 to 8).

For each seed, generates an acyclic graph of ES modules with one entry
(named, default and star exports, anonymous default functions, exported
functions used before their declaration, namespace re-exports (export * as),
named re-exports, default and namespace imports, side-effect imports, a
dependency imported twice and reached on two paths, and import() of a module
the graph already loaded), writes it to a temporary folder, and compares the
console lines of `node entry.mjs` (all seeds in one node process, one after
another) with those of `PAGE_SHOT run` on a page whose only script is the entry
as a module, served from 127.0.0.1. Prints "N passed, M failed" and exits 1 on a failure."""
import functools
import http.server
import os
import random
import subprocess
import sys
import tempfile
import threading

KINDS = ["named", "default", "namespace", "side", "twice", "star", "starns", "reexport"]
KINDS_SEEN = set()


def module_source(rng, i, count, exported):
    """Module i of count; imports only modules after it (the graph stays
    acyclic). Returns the source and records its exported names."""
    lines, logged, names = [], [], []
    deps = [j for j in range(i + 1, count) if rng.random() < 0.6]
    if i == 0 and count > 1 and 1 not in deps:
        deps.insert(0, 1)
    for j in deps:
        kind = rng.choice(KINDS)
        KINDS_SEEN.add(kind)
        specifier = "./m%d.mjs" % j
        if kind == "named":
            lines.append("import { v%d as a%d_%d } from '%s';" % (j, i, j, specifier))
            logged.append("a%d_%d" % (i, j))
        elif kind == "default":
            lines.append("import d%d_%d from '%s';" % (i, j, specifier))
            logged.append("typeof d%d_%d === 'function' ? d%d_%d() : d%d_%d" % ((i, j) * 3))
        elif kind == "namespace":
            lines.append("import * as ns%d_%d from '%s';" % (i, j, specifier))
            logged.append("ns%d_%d.v%d" % (i, j, j))
            logged.append("ns%d_%d.f%d()" % (i, j, j))
        elif kind == "side":
            lines.append("import '%s';" % specifier)
        elif kind == "twice":
            lines.append("import { f%d as g%d_%d } from '%s';" % (j, i, j, specifier))
            lines.append("import * as t%d_%d from \"%s\";" % (i, j, specifier))
            logged.append("g%d_%d() + t%d_%d.v%d" % (i, j, i, j, j))
        elif kind == "star":
            lines.append("export * from '%s';" % specifier)
            names.extend(n for n in exported[j] if n != "default")
        elif kind == "starns":
            lines.append("export * as sn%d_%d from '%s';" % (i, j, specifier))
            names.append("sn%d_%d" % (i, j))
        else:
            lines.append("export { v%d as r%d_%d } from '%s';" % (j, i, j, specifier))
            names.append("r%d_%d" % (i, j))
    value = rng.randint(1, 999)
    # An exported function declaration is hoisted: called before it is reached.
    lines.append("const early%d = typeof f%d;" % (i, i))
    logged.append("early%d" % i)
    lines.append("export const v%d = %d;" % (i, value))
    lines.append("export function f%d() { return v%d * 2 + %d; }" % (i, i, rng.randint(0, 9)))
    names += ["v%d" % i, "f%d" % i]
    pick = rng.random()
    if pick < 0.4:
        lines.append("export default 'default of m%d';" % i)
    elif pick < 0.7:
        lines.append("export default function named%d() { return %d; }" % (i, value + 1))
    else:
        lines.append("export default function () { return %d; }" % (value + 2))
    names.append("default")
    lines.append("console.log(%s);" % ", ".join(["'eval m%d'" % i] + logged))
    exported[i] = sorted(set(names))
    return "\n".join(lines) + "\n", deps


def reachable(deps, start=0):
    seen, stack = set(), [start]
    while stack:
        m = stack.pop()
        if m not in seen:
            seen.add(m)
            stack.extend(deps[m])
    return seen


def generate(seed, folder):
    """Writes m1.mjs ... and entry.mjs (module 0) and the page into folder."""
    rng = random.Random(seed)
    count = rng.randint(3, 7)
    exported, deps, sources = {}, {}, {}
    for i in reversed(range(count)):
        sources[i], deps[i] = module_source(rng, i, count, exported)
    # The entry's tail: the names of its first dependency's namespace (star
    # and named re-exports included) and an import() of a loaded module.
    pick = rng.choice(sorted(reachable(deps) - {0}))
    sources[0] += ("import * as first from './m1.mjs';\n"
                   "console.log('m1 names', JSON.stringify(Object.keys(first).sort()));\n"
                   "import('./m%d.mjs').then((ns) => console.log('dynamic', ns.v%d, ns.f%d()));\n"
                   % (pick, pick, pick))
    for i, text in sources.items():
        name = "entry.mjs" if i == 0 else "m%d.mjs" % i
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    with open(os.path.join(folder, "page.html"), "w") as f:
        f.write("<!doctype html><script type=module src=entry.mjs></script>\n")


# One node process runs every seed's entry in turn (node starts slowly),
# letting each settle before a separator line and the next.
NODE_DRIVER = """
for (const folder of process.argv.slice(2)) {
  console.log('### ' + folder);
  await import('./' + folder + '/entry.mjs');
  await new Promise((resolve) => setTimeout(resolve, 20));
}
"""


def node_outputs(root, folders):
    """Folder -> the console text node prints for its entry."""
    with open(os.path.join(root, "driver.mjs"), "w") as f:
        f.write(NODE_DRIVER)
    text = subprocess.run(["node", "driver.mjs"] + folders, cwd=root, capture_output=True, text=True).stdout
    out, current = {}, None
    for line in text.splitlines(keepends=True):
        if line.startswith("### "):
            current = line[4:].strip()
            out[current] = ""
        elif current:
            out[current] += line
    return out


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    page_shot = sys.argv[1]
    seeds = [int(s) for s in sys.argv[2:]] or list(range(1, 9))
    passed = failed = 0
    with tempfile.TemporaryDirectory() as root:
        handler = functools.partial(Quiet, directory=root)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        port = server.server_address[1]
        folders = []
        for seed in seeds:
            folders.append("s%d" % seed)
            os.mkdir(os.path.join(root, folders[-1]))
            generate(seed, os.path.join(root, folders[-1]))
        wants = node_outputs(root, folders)
        for seed, folder in zip(seeds, folders):
            want = wants.get(folder, "")
            got = subprocess.run([page_shot, "run", "http://127.0.0.1:%d/%s/page.html" % (port, folder)],
                                 capture_output=True, text=True).stdout
            if want == got and want:
                passed += 1
            else:
                failed += 1
                print("seed %d differs\n--- node\n%s--- page-shot\n%s" % (seed, want, got))
                for name in sorted(os.listdir(os.path.join(root, folder))):
                    with open(os.path.join(root, folder, name)) as f:
                        print("=== %s\n%s" % (name, f.read()))
        server.shutdown()
    missing = [k for k in KINDS if k not in KINDS_SEEN]
    if missing and len(seeds) >= 8:
        print("import kinds never generated: %s" % ", ".join(missing))
        failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
