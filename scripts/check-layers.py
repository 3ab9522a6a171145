#!/usr/bin/env python3
"""Checks that every library include follows the one table of allowed dependencies.

Each library file is given to its target by where it lies (the table's second column); each
`#include "..."` must name a file of the same target or of a target it links, directly or
through the targets those link; each `#include <...>` of Qt, FFmpeg or OpenAL must be one the
target's row allows. Libraries never include test code (tools/, tests/, bench/). A source folder
that no row holds is an error too, so a new target cannot arrive without its row. Test tools
are free, except those that keep apart from a library (APART): the simulator takes from the
client only what both sides of the wire share.

    scripts/check-layers.py [--root DIR] [--qt-include DIR]...   check (exit 1 on a violation)
    scripts/check-layers.py --table                              print the table as Markdown
    scripts/check-layers.py --check-doc FILE                     the table in FILE is current
    scripts/check-layers.py --write-doc FILE                     rewrite the table in FILE

A new target is one row of TARGETS, added in the commit that adds the target.
"""

import argparse
import collections
import difflib
import glob
import os
import re
import sys

Row = collections.namedtuple("Row", "target where links outside")

# The targets, bottom up. `where` holds folders (ending in "/") and single classes (a path
# without extension: its header and source); a file belongs to the longest entry that holds it.
# `links` are the targets linked directly; what they link comes along. `outside` names the
# outside libraries whose headers the target's files may include (see OUTSIDE below); these do
# not come along through links.
TARGETS = (
    Row("foundation", ("foundation/",), (), ()),
    Row("netkit", ("network/kit/",), ("foundation",), ()),
    Row("mediaframe", ("codec/frame/",), ("foundation",), ()),
    Row("platform", ("platform/",), ("foundation",), ()),
    Row("platform_qt", ("platform/qt/",), ("platform",), ("QtWidgets",)),
    Row("watermark", ("watermark/",), ("foundation",), ()),
    # The OpenAL device wrapper: its files stay in codec/audio/, but the notification program
    # plays its sound through it without linking the decoders.
    Row("audio_output", ("codec/audio/OpenAlOutput",), ("foundation",), ("OpenAL",)),
    Row("storage", ("storage/",), ("foundation", "netkit", "mediaframe"), ()),
    # What both ends of the wire share: the byte buffer, the packet and the upgrade package's
    # header layout. The recorder simulator links it and never `network` (APART below).
    Row("netwire", ("network/socket/ByteBuffer", "network/protocol/Packet", "network/protocol/setup/UpgradePackage"),
        ("foundation",), ()),
    Row("network", ("network/",), ("foundation", "netwire", "netkit", "mediaframe", "platform", "storage"), ()),
    Row("codec", ("codec/",), ("foundation", "netkit", "mediaframe", "watermark", "audio_output"),
        ("FFmpeg", "OpenAL")),
    Row("screen", ("screen/",), ("foundation", "netkit", "mediaframe", "codec", "platform"), ("QtGui",)),
    Row("screen_widgets", ("screen/widgets/",), ("screen", "platform_qt"), ("QtWidgets",)),
    # The control library; control/ also holds libvelmora.so's exported entry points. Qt Gui
    # only for the screen's frame, never Widgets: its views are control_qt.
    Row("control", ("control/",), ("screen", "network", "codec", "storage", "platform"), ("QtGui",)),
    Row("control_qt", ("control/qt/",), ("control", "screen_widgets", "platform_qt"), ("QtWidgets",)),
    # libvelmora.so's C entry: it makes the control on its Qt view.
    Row("velmora", ("control/VelmoraExports",), ("control_qt", "watermark", "codec"), ()),
    # The application services shared by both programs.
    Row("app", ("app/", "app/oem/"), ("foundation", "netkit"), ()),
    Row("app_lnf", ("app/lnf/",), ("app",), ("QtGui",)),
    Row("app_ui", ("app/ui/",), ("app", "app_lnf", "platform_qt"), ("QtWidgets",)),
    # The notification program: its logic, then its windows and executable, whose sound player
    # plays one OpenAL source on the wrapper's device.
    Row("notifier", ("notifier/",), ("foundation", "netkit", "network", "app"), ()),
    Row("notifier_qt", ("notifier/qt/",), ("notifier", "platform_qt", "app_lnf", "app_ui", "audio_output"),
        ("QtWidgets", "QtDBus", "OpenAL")),
    # The monitoring program.
    Row("torvo2", ("monitor/",), ("control_qt", "app_ui"), ("QtWidgets",)),
)

# Test tools that keep apart from a library: (tool folder, library folder, the classes it may
# take from there). The simulator writes its own protocol code, so that one misreading of a
# layout cannot pass in both the client and the simulator; from the client it takes only what
# netwire holds (and links only netwire).
APART = (
    ("tools/recsim/", "network/", next(row.where for row in TARGETS if row.target == "netwire")),
    # The MP4 checker reads the files our writer makes, so it takes nothing from the control.
    ("tools/mp4check/", "control/", ()),
)

# Includes a library file may make although its row forbids them, each with its reason:
# (including file, included path, why). Keep it short; mend the code instead where possible.
KNOWN_EXCEPTIONS = ()

# Test code: tools, tests and benchmarks may include the libraries, never the other way.
TEST_FOLDERS = ("tools/", "tests/", "bench/")
# Top-level folders that hold no library sources.
NOT_SOURCES = ("scripts/", "cmake/", "docs/", "build/")
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".inl", ".ipp")

# Outside libraries by the headers they are included by. Qt modules are found by looking the
# header up in Qt's include folders; a module brings the modules below it.
OUTSIDE = {
    "FFmpeg": re.compile(r"^(libavcodec|libavformat|libavutil|libavfilter|libavdevice|libswscale"
                         r"|libswresample|libpostproc)/"),
    "OpenAL": re.compile(r"^AL/"),
}
QT_MODULES_BELOW = {"QtCore": (), "QtGui": ("QtCore",), "QtWidgets": ("QtGui", "QtCore"), "QtDBus": ("QtCore",)}
QT_INCLUDE_ROOTS = ("/usr/include/*/qt6", "/usr/include/qt6", "/usr/lib/qt6/include")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
DOC_BEGIN = "<!-- check-layers table: scripts/check-layers.py --write-doc rewrites it -->"
DOC_END = "<!-- end of check-layers table -->"


class TableError(Exception):
    pass


def links_of(rows):
    by_target = {row.target: row for row in rows}
    if len(by_target) != len(rows):
        raise TableError("a target has two rows")
    for row in rows:
        for linked in row.links:
            if linked not in by_target:
                raise TableError(f"{row.target} links {linked}, which has no row")
        for name in row.outside:
            if name not in OUTSIDE and name not in QT_MODULES_BELOW:
                raise TableError(f"{row.target} names {name}, which is no outside library of the table")
    reach = {}

    def visit(target, path):
        if target in path:
            raise TableError("the links form a cycle: " + " -> ".join(path[path.index(target):] + [target]))
        if target not in reach:
            found = set()
            for linked in by_target[target].links:
                found.add(linked)
                found |= visit(linked, path + [target])
            reach[target] = found
        return reach[target]

    for row in rows:
        visit(row.target, [])
    return reach


def owner(path, rows):
    """The row holding a repository path, or None."""
    stem = os.path.splitext(path)[0]
    best, best_length = None, -1
    for row in rows:
        for entry in row.where:
            holds = path.startswith(entry) if entry.endswith("/") else stem == entry
            if holds and len(entry) > best_length:
                best, best_length = row, len(entry)
    return best


def qt_roots(extra):
    roots = list(extra)
    for pattern in QT_INCLUDE_ROOTS:
        roots.extend(sorted(glob.glob(pattern)))
    return [root for root in roots if os.path.isdir(root)]


def qt_module(header, roots):
    """The Qt module of an angle-bracket include, "Qt" when it looks like Qt's but is found in no
    module, None when it is not Qt's."""
    first = header.split("/", 1)[0]
    if first.startswith("Qt") and ("/" in header or first in QT_MODULES_BELOW):
        return first
    if "/" in header:
        return None
    for root in roots:
        for module in sorted(os.listdir(root)):
            if os.path.isfile(os.path.join(root, module, header)):
                return module
    return "Qt" if re.match(r"^Q[A-Z]\w*$", header) else None


def allowed_outside(row):
    allowed = set(row.outside)
    for name in row.outside:
        allowed.update(QT_MODULES_BELOW.get(name, ()))
    return allowed


def describe_links(row, reach):
    may = [row.target] + sorted(reach[row.target])
    return f"{row.target} may include only {', '.join(may)}"


def describe_outside(row):
    allowed = sorted(allowed_outside(row))
    if allowed:
        return f"{row.target} may use only {', '.join(allowed)}"
    return f"{row.target} may use none of {', '.join(sorted(QT_MODULES_BELOW) + sorted(OUTSIDE))}"


def source_files(root, under=""):
    """The source files under a folder of root, as repository paths; from the top, the library
    folders only."""
    for folder, subfolders, files in os.walk(os.path.join(root, under)):
        relative = os.path.relpath(folder, root)
        relative = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        skipped = () if under else TEST_FOLDERS + NOT_SOURCES
        subfolders[:] = sorted(name for name in subfolders
                               if not name.startswith(".")
                               and not (relative + name + "/").startswith(skipped))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES) and relative:
                yield relative + name


def includes(root, path):
    """(line, quoted, included) of each include of a file."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1) == '"', match.group(2)


def check(root, rows, exceptions, roots, apart=APART):
    """The violations under root as (file, line, text) and the number of library files checked."""
    reach = links_of(rows)
    known = {(path, included) for path, included, _ in exceptions}
    violations = []
    checked = 0
    for path in source_files(root):
        row = owner(path, rows)
        if row is None:
            violations.append((path, 0, "no row of the table holds this file: add its target's row"))
            continue
        checked += 1
        for number, quoted, included in includes(root, path):
            if (path, included) in known:
                continue
            if quoted:
                text = quoted_violation(row, included, rows, reach)
            else:
                text = outside_violation(row, included, roots)
            if text:
                violations.append((path, number, text))
    for tool, library, taken in apart:
        if not os.path.isdir(os.path.join(root, tool)):
            continue
        for path in source_files(root, tool):
            for number, quoted, included in includes(root, path):
                if quoted and included.startswith(library) and os.path.splitext(included)[0] not in taken:
                    names = ", ".join(os.path.basename(name) for name in taken)
                    violations.append((path, number, f'"{included}": {tool} keeps its own code apart from '
                                                     f"{library}; it takes only {names}"))
    return violations, checked


def quoted_violation(row, included, rows, reach):
    if included.startswith(TEST_FOLDERS):
        return f'"{included}": a library never includes test code (tools/, tests/, bench/)'
    target = owner(included, rows)
    if target is None:
        return f'"{included}": no row of the table holds it'
    if target.target != row.target and target.target not in reach[row.target]:
        return f'"{included}" ({target.target}): {describe_links(row, reach)}'
    return None


def outside_violation(row, included, roots):
    allowed = allowed_outside(row)
    for name, pattern in OUTSIDE.items():
        if pattern.match(included) and name not in allowed:
            return f"<{included}> ({name}): {describe_outside(row)}"
    module = qt_module(included, roots)
    if module is not None and module not in allowed:
        return f"<{included}> ({module}): {describe_outside(row)}"
    return None


def table(rows):
    lines = ["| Target | Files | Links | Outside libraries |", "|---|---|---|---|"]
    for row in rows:
        where = ", ".join(f"`{entry}`" if entry.endswith("/") else f"`{entry}.*`" for entry in row.where)
        links = ", ".join(row.links) or "nothing of ours"
        outside = ", ".join(row.outside) or "-"
        lines.append(f"| `{row.target}` | {where} | {links} | {outside} |")
    return "\n".join(lines) + "\n"


def doc_parts(path):
    with open(path, encoding="utf-8") as doc:
        text = doc.read()
    begin, end = text.find(DOC_BEGIN), text.find(DOC_END)
    if begin < 0 or end < begin:
        raise TableError(f"{path} has no table between the lines\n{DOC_BEGIN}\n{DOC_END}")
    begin += len(DOC_BEGIN) + 1
    return text[:begin], text[begin:end], text[end:]


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the repository to check (default: this script's)")
    parser.add_argument("--qt-include", action="append", default=[],
                        help="a folder of Qt's module folders (QtCore/, QtGui/, ...), before the usual ones")
    action = parser.add_mutually_exclusive_group()
    action.add_argument("--table", action="store_true", help="print the table as Markdown")
    action.add_argument("--check-doc", metavar="FILE", help="check that FILE holds the current table")
    action.add_argument("--write-doc", metavar="FILE", help="rewrite the table in FILE")
    options = parser.parse_args(arguments)

    try:
        links_of(TARGETS)
        if options.table:
            sys.stdout.write(table(TARGETS))
            return 0
        if options.check_doc or options.write_doc:
            path = options.check_doc or options.write_doc
            before, current, after = doc_parts(path)
            if options.write_doc:
                with open(path, "w", encoding="utf-8") as doc:
                    doc.write(before + table(TARGETS) + after)
                return 0
            wanted = table(TARGETS)
            if current != wanted:
                sys.stdout.writelines(difflib.unified_diff(current.splitlines(True), wanted.splitlines(True),
                                                           path, "scripts/check-layers.py --table"))
                print(f"check-layers: {path} differs from the table; "
                      f"run scripts/check-layers.py --write-doc {path}")
                return 1
            print(f"check-layers: {path} holds the current table")
            return 0
        roots = qt_roots(options.qt_include)
        violations, checked = check(os.path.abspath(options.root), TARGETS, KNOWN_EXCEPTIONS, roots)
    except (TableError, OSError) as error:
        print(f"check-layers: {error}", file=sys.stderr)
        return 2
    for path, line, text in violations:
        print(f"{path}:{line}: {text}")
    plural = "" if len(violations) == 1 else "s"
    print(f"check-layers: {checked} library files, {len(violations)} violation{plural}")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
