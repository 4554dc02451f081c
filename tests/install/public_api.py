#!/usr/bin/env python3
"""The public API, read from the public headers by the compiler.

Every function (and extern variable) that the public headers declare and do
not define inline must be exported by the shared libraries, or a program
that calls it fails to link. This script reads the headers' declarations
from clang's syntax tree (one translation unit per library, including every
public header of the list that cmake/public_headers.py prints) and

  symbols  prints the mangled name of each such declaration, a line each
           ("MANGLED<TAB>ornel::Name<TAB>header");
  check    compares them with the dynamic symbols of the given libraries and
           names every declaration that none of them exports;
  consumer writes a C++ program that includes each public header and takes
           the address of the functions it declares that can be named
           without a cast (those with one declaration of their name), so
           linking it against the installed libraries fails on a missing
           export.

Usage:
  public_api.py symbols  SRC INCLUDE_DIR [--widgets]
  public_api.py check    SRC INCLUDE_DIR LIB.so [LIB.so ...] [--widgets]
  public_api.py consumer SRC INCLUDE_DIR OUT.cpp [--widgets]
INCLUDE_DIR holds <ornel/...> (the build tree's include/ or an installed prefix's).
"""
import json
import os
import shutil
import subprocess
import sys


def public_headers(src, widgets):
    """The core library's public headers; with `widgets`, those of both libraries."""
    def run(extra):
        out = subprocess.run([sys.executable, os.path.join(src, "cmake", "public_headers.py"), src] + extra,
                             check=True, capture_output=True, text=True).stdout
        return [h for h in out.split() if h]
    return run([]) + (run(["--widgets"]) if widgets else [])


def qt_flags():
    try:
        out = subprocess.run(["pkg-config", "--cflags", "Qt6Widgets", "Qt6PrintSupport"],
                             check=True, capture_output=True, text=True).stdout
        return out.split() + ["-fPIC"]
    except (OSError, subprocess.CalledProcessError):
        return []


def ast(include_dir, headers, widgets):
    compiler = shutil.which("clang++") or "clang++"
    tu = "".join(f"#include <ornel/{h}>\n" for h in headers)
    cmd = [compiler, "-std=c++20", "-fsyntax-only", "-x", "c++", "-", f"-I{include_dir}",
           "-Xclang", "-ast-dump=json", "-Xclang", "-ast-dump-filter=ornel"]
    if widgets:
        cmd += qt_flags()
    text = subprocess.run(cmd, input=tu, check=True, capture_output=True, text=True).stdout
    dec = json.JSONDecoder()
    i, n, roots = 0, len(text), []
    while i < n:
        while i < n and text[i] not in "{":
            i += 1
        if i >= n:
            break
        obj, i = dec.raw_decode(text, i)
        roots.append(obj)
    return roots


class Walker:
    """Collects out-of-line declarations, tracking the file each one is in
    (clang prints a location's file only when it changes)."""

    def __init__(self, include_dir, headers):
        self.include_dir = os.path.realpath(include_dir)
        # The build tree's include folders link to the sources: a file seen
        # through either path names the same public header.
        self.known = {os.path.realpath(os.path.join(include_dir, "ornel", h)): h for h in headers}
        self.file = None
        self.decls = {}  # mangled -> dict
        self.access = "public"

    def note_file(self, node):
        for loc in (node.get("loc", {}), node.get("range", {}).get("begin", {})):
            for key in ("spellingLoc", "expansionLoc"):
                if key in loc and "file" in loc[key]:
                    self.file = loc[key]["file"]
            if "file" in loc:
                self.file = loc["file"]

    def header(self):
        if not self.file:
            return "?"
        p = os.path.realpath(self.file)
        if p in self.known:
            return self.known[p]
        marker = os.sep + "ornel" + os.sep
        if p.startswith(self.include_dir):
            rel = os.path.relpath(p, self.include_dir)
            return rel[len("ornel/"):] if rel.startswith("ornel/") else rel
        j = p.rfind(marker)
        return p[j + len(marker):] if j >= 0 else p

    def walk(self, node, scope, in_record=False):
        self.note_file(node)
        kind = node.get("kind")
        name = node.get("name")
        if kind in ("FunctionTemplateDecl", "ClassTemplateDecl", "ClassTemplatePartialSpecializationDecl",
                    "ClassTemplateSpecializationDecl", "TypeAliasTemplateDecl", "VarTemplateDecl"):
            self.skip(node)
            return
        if kind == "NamespaceDecl":
            if not name:
                self.skip(node)
                return
            for c in node.get("inner", []):
                self.walk(c, scope + [name], False)
            return
        if kind in ("CXXRecordDecl",):
            if not name or node.get("isImplicit"):
                self.skip(node)
                return
            # Access runs in sections: a class starts private, a struct public.
            saved = self.access
            self.access = "private" if node.get("tagUsed") == "class" else "public"
            for c in node.get("inner", []):
                if c.get("kind") == "AccessSpecDecl":
                    self.access = c.get("access", self.access)
                self.walk(c, scope + [name], True)
            self.access = saved
            return
        if kind in ("LinkageSpecDecl",):
            for c in node.get("inner", []):
                self.walk(c, scope, in_record)
            return
        if kind in ("FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl",
                    "CXXConversionDecl"):
            self.function(node, scope, kind)
            self.skip(node)
            return
        if kind == "VarDecl":
            self.variable(node, scope, in_record)
            self.skip(node)
            return
        self.skip(node)

    def skip(self, node):
        # Descends only to keep the current file right.
        for c in node.get("inner", []):
            self.note_file(c)
            self.skip(c)

    def record(self, node, scope, kind, defined):
        mangled = node.get("mangledName")
        if not mangled:
            return
        d = self.decls.setdefault(mangled, {
            "name": "::".join(scope + [node.get("name", "")]),
            "header": self.header(),
            "kind": kind,
            "free": kind == "FunctionDecl",
            "scope": list(scope),
            "defined": False,
            "public": self.access == "public",
        })
        d["defined"] = d["defined"] or defined

    def function(self, node, scope, kind):
        if node.get("isImplicit") or node.get("explicitlyDeleted") or node.get("explicitlyDefaulted") == "deleted":
            return
        if node.get("storageClass") == "static" and kind == "FunctionDecl":
            return
        has_body = any(c.get("kind") == "CompoundStmt" for c in node.get("inner", []))
        defined = (has_body or node.get("inline") or node.get("constexpr")
                   or node.get("explicitlyDefaulted") == "default" or node.get("pure"))
        self.record(node, scope, kind, bool(defined))

    def variable(self, node, scope, in_record):
        # Extern variables at namespace scope and static data members are
        # defined in the library; constexpr and inline ones in the header.
        sc = node.get("storageClass")
        if not (sc == "extern" or (in_record and sc == "static")):
            return
        defined = bool(node.get("inline") or node.get("constexpr") or (node.get("init") and not in_record))
        self.record(node, scope, "VarDecl", defined)


def declarations(src, include_dir, widgets):
    headers = public_headers(src, widgets)
    w = Walker(include_dir, headers)
    for root in ast(include_dir, headers, widgets):
        w.walk(root, [])
    core = set(public_headers(src, False)) if widgets else None
    out = []
    for mangled, d in sorted(w.decls.items()):
        if not d["name"].startswith("ornel::"):
            continue
        if core is not None and d["header"] in core:
            continue  # the core library's own declarations are checked against it
        out.append((mangled, d))
    return headers, out


def exported(libs):
    names = set()
    for lib in libs:
        text = subprocess.run(["nm", "-D", "--defined-only", lib], check=True, capture_output=True,
                              text=True).stdout
        for line in text.splitlines():
            parts = line.split()
            if len(parts) >= 3:
                names.add(parts[2].split("@")[0])
    return names


def ctor_variants(mangled):
    # A constructor or destructor may be exported as its complete- or
    # base-object variant (C1/C2, D0/D1/D2), which the compiler may alias.
    alts = {mangled}
    for a, b in (("C1E", "C2E"), ("C2E", "C1E"), ("D1E", "D2E"), ("D2E", "D1E"), ("D0E", "D1E")):
        if a in mangled:
            alts.add(mangled.replace(a, b))
    return alts


def main():
    args = [a for a in sys.argv[1:] if a != "--widgets"]
    widgets = "--widgets" in sys.argv[1:]
    if len(args) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    cmd, src, include_dir = args[0], args[1], args[2]
    headers, every = declarations(src, include_dir, widgets)
    # What the library must export: the declarations not defined in a header.
    decls = [(m, d) for m, d in every if not d["defined"]]
    if cmd == "symbols":
        for mangled, d in decls:
            print(f"{mangled}\t{d['name']}\t{d['header']}")
        return 0
    if cmd == "check":
        have = exported(args[3:])
        missing = [(m, d) for m, d in decls if not (ctor_variants(m) & have)]
        for m, d in missing:
            print(f"not exported: {d['name']} ({d['header']}, {m})")
        if missing:
            print(f"public API: {len(missing)} of {len(decls)} declared functions are not exported", file=sys.stderr)
            return 1
        print(f"public API: all {len(decls)} declared functions of {len(headers)} headers are exported")
        return 0
    if cmd == "consumer":
        out = args[3]
        by_name = {}
        for m, d in every:
            by_name.setdefault(d["name"], []).append((m, d))
        lines = ["// Generated from the public header list: includes every public header and",
                 "// takes the address of the functions each declares that have one",
                 "// declaration of their name, so a missing export fails to link.",
                 "#include <cstdio>", ""]
        lines += [f"#include <ornel/{h}>" for h in headers]
        lines += ["", "static int taken = 0;", "template <class T> static void Take(T p) { if (p) ++taken; }", "",
                  "int main() {"]
        per_header = {}
        for name, items in sorted(by_name.items()):
            if len(items) != 1:
                continue  # overloaded: named by the symbol check instead
            m, d = items[0]
            if d["defined"] or d["kind"] in ("CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl", "VarDecl"):
                continue
            if "operator" in name or not d["public"]:
                continue
            per_header.setdefault(d["header"], []).append(name)
        for h in headers:
            for name in per_header.get(h, []):
                lines.append(f"    Take(&{name});  // {h}")
        lines += ['    std::printf("%d public functions linked\\n", taken);', "    return taken > 0 ? 0 : 1;", "}", ""]
        with open(out, "w") as f:
            f.write("\n".join(lines))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
