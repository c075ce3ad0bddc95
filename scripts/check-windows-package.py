#!/usr/bin/env python3
"""Checks the Windows SDK zip of scripts/package-windows.sh before release.

  check-windows-package.py ZIP DEBUG_ZIP --version 2.15.5.33 --source ROOT
      --forbid PATH [--forbid PATH ...]

The zip must hold the modules, import libraries, headers, examples and
documentation; THIRD-PARTY-NOTICES.txt must name every library linked into
the modules; the DLL and kymlor.exe must carry a version resource of the
given version, be stripped and point to their debug files (which the debug
zip holds, with the modules' symbols), and name none of the forbidden
folders (the build and source trees). Prints every fault; exit status 1 when
there is one.
"""
import argparse
import glob
import os
import struct
import sys
import zipfile

LIBRARY = "KymlorSdk_7700QZ_USB3"
MODULES = (LIBRARY + ".dll", "kymlor.exe")
# What the notices must name: every library linked into the modules.
NOTICES = ("libpng", "zlib", "libjpeg-turbo", "Independent JPEG Group", "libtiff",
           "GCC RUNTIME LIBRARY EXCEPTION", "libgcc", "libstdc++", "winpthreads")

faults = []


def fault(text):
    faults.append(text)


def sections(image):
    """Section names and (offset, size) in the file of a PE image; long
    names (/nnn) resolved through the COFF string table."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        return {}
    count, _, symbols, nsymbols, optional_size = struct.unpack_from("<HIIIH", image, pe + 6)
    strings = symbols + 18 * nsymbols
    result = {}
    table = pe + 24 + optional_size
    for i in range(count):
        raw = image[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("latin-1")
        size, offset = struct.unpack_from("<II", image, table + 40 * i + 16)
        if raw.startswith("/") and symbols:
            start = strings + int(raw[1:])
            raw = image[start:image.index(b"\0", start)].decode("latin-1")
        result[raw] = (offset, size)
    return result


def version_resource(image):
    """(file version as a.b.c.d from VS_FIXEDFILEINFO, FileVersion text)."""
    fixed = image.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0:
        return None, None
    ms, ls = struct.unpack_from("<II", image, fixed + 8)
    numbers = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    key = "FileVersion\0".encode("utf-16-le")
    at = image.find(key, fixed)
    if at < 0:
        return numbers, None
    at += len(key)
    while image[at:at + 2] == b"\0\0":
        at += 2
    end = at
    while image[end:end + 2] != b"\0\0":
        end += 2
    return numbers, image[at:end].decode("utf-16-le")


def check_module(name, image, debug, version, forbidden):
    numbers, text = version_resource(image)
    if numbers != version:
        fault("%s: fixed file version %s, not %s" % (name, numbers, version))
    if text != version:
        fault("%s: FileVersion text %r, not %s" % (name, text, version))
    found = sections(image)
    debug_sections = [s for s in found if s.startswith(".debug")]
    if debug_sections:
        fault("%s: not stripped (%s)" % (name, ", ".join(debug_sections)))
    if struct.unpack_from("<I", image, struct.unpack_from("<I", image, 0x3C)[0] + 16)[0]:
        fault("%s: still has a symbol table" % name)
    link = found.get(".gnu_debuglink")
    if link is None:
        fault("%s: no .gnu_debuglink" % name)
    else:
        offset, _ = link
        target = image[offset:image.index(b"\0", offset)].decode("latin-1")
        if target != name + ".debug":
            fault("%s: debug link names %r" % (name, target))
    if debug is None:
        fault("%s: the debug zip has no %s.debug" % (name, name))
    elif b"Kymlor_" not in debug:
        fault("%s.debug: holds no symbols of the library" % name)
    for path in forbidden:
        for encoded in (path.encode(), path.encode("utf-16-le")):
            if encoded in image:
                fault("%s: names the build machine's folder %s" % (name, path))
                break


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zip")
    parser.add_argument("debug_zip")
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--forbid", action="append", default=[])
    args = parser.parse_args()

    with zipfile.ZipFile(args.zip) as z, zipfile.ZipFile(args.debug_zip) as d:
        names = z.namelist()
        top = names[0].split("/")[0]
        files = {n[len(top) + 1:]: n for n in names if not n.endswith("/")}
        debug_files = {os.path.basename(n): n for n in d.namelist() if not n.endswith("/")}

        expected = ["bin/" + m for m in MODULES] + [
            "lib/%s.lib" % LIBRARY, "lib/%s.dll.a" % LIBRARY, "lib/%s.def" % LIBRARY,
            "README.txt", "THIRD-PARTY-NOTICES.txt", "docs/html/index.html"]
        for header in glob.glob(os.path.join(args.source, "include", "*.h")):
            if os.path.basename(header) != "KymlorPosix.h":
                expected.append("include/" + os.path.basename(header))
        for example in glob.glob(os.path.join(args.source, "examples", "*.c")):
            expected.append("examples/" + os.path.basename(example))
        for guide in glob.glob(os.path.join(args.source, "docs", "*.md")):
            expected.append("docs/" + os.path.basename(guide))
        for entry in expected:
            if entry not in files:
                fault("the zip lacks %s" % entry)
        if "include/KymlorPosix.h" in files:
            fault("the zip holds the Linux header KymlorPosix.h")

        if "THIRD-PARTY-NOTICES.txt" in files:
            notices = z.read(files["THIRD-PARTY-NOTICES.txt"]).decode("utf-8", "replace")
            for library in NOTICES:
                if library not in notices:
                    fault("THIRD-PARTY-NOTICES.txt does not name %s" % library)
        if "README.txt" in files:
            readme = z.read(files["README.txt"]).decode("utf-8", "replace")
            for example in (e for e in files if e.startswith("examples/")):
                base = os.path.splitext(os.path.basename(example))[0]
                for line in ("examples/%s.c lib/%s.dll.a" % (base, LIBRARY),
                             "examples\\%s.c lib\\%s.lib" % (base, LIBRARY)):
                    if line not in readme:
                        fault("README.txt has no build line '%s'" % line)

        for module in MODULES:
            if "bin/" + module not in files:
                continue
            debug = d.read(debug_files[module + ".debug"]) if module + ".debug" in debug_files else None
            check_module(module, z.read(files["bin/" + module]), debug, args.version, args.forbid)

    for text in faults:
        print("check-windows-package: " + text, file=sys.stderr)
    if faults:
        return 1
    print("check-windows-package: %s is complete (version %s)" % (os.path.basename(args.zip), args.version))
    return 0


if __name__ == "__main__":
    sys.exit(main())
