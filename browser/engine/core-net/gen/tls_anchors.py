#!/usr/bin/python3
"""Writes the root trust anchors of a PEM bundle (Debian's ca-certificates)
as a C++ table of DER certificates."""
import base64
import sys


def certificates(pem_text):
    der = []
    inside = False
    lines = []
    for line in pem_text.splitlines():
        line = line.strip()
        if line == "-----BEGIN CERTIFICATE-----":
            inside, lines = True, []
        elif line == "-----END CERTIFICATE-----" and inside:
            der.append(base64.b64decode("".join(lines)))
            inside = False
        elif inside:
            lines.append(line)
    return der


def main():
    bundle, output = sys.argv[1], sys.argv[2]
    with open(bundle, encoding="ascii", errors="replace") as f:
        ders = certificates(f.read())
    if not ders:
        sys.exit("no certificates in " + bundle)
    out = ['// Generated at build time from ' + bundle + '; do not edit.',
           '#include "tls_anchors.h"', '', 'namespace core_net::tls {', 'namespace {']
    for i, der in enumerate(ders):
        body = ",".join(str(b) for b in der)
        out.append(f"constexpr unsigned char ANCHOR_{i}[] = {{{body}}};")
    out.append("constexpr Anchor ANCHORS[] = {")
    for i, der in enumerate(ders):
        out.append(f"    {{ANCHOR_{i}, {len(der)}}},")
    out += ["};", "}  // namespace", "",
            "std::span<const Anchor> anchors() { return ANCHORS; }", "",
            "}  // namespace core_net::tls", ""]
    with open(output, "w", encoding="ascii") as f:
        f.write("\n".join(out))


main()
