#!/usr/bin/env python3
"""Checks that every include and every link line follows the one table of allowed dependencies.

Each library or tool file is given to its target by where it lies (the table's second column).
An include is read the way the compiler reads it: a quoted path is looked for beside the
including file, then from the repository root, and normalised (`storage/../control/X.h` is
`control/X.h`); an angle-bracket path whose first folder is a top-level folder of the repository
is ours as well. What it names must be a file of the same target or of a target it links,
directly or through the targets those link; an outside library's header (Qt, FFmpeg, OpenAL,
SQLite, ...) must be one the target's row names. An include written as a macro cannot be read,
so it is refused. Libraries never include test code (tools/, tests/, bench/); tools include
tools only through their rows; tests and benchmarks are free. A source folder that no row holds
is an error too, so a new target cannot arrive without its row; a folder of tools/ may instead
be held by an apart rule (APART).

The table and the CMake link lines are one truth: each row's targets (read from the
CMakeLists.txt files outside tests/ and bench/) must link exactly the targets of ours that the
row names, and every outside library they link must be one the row names; an outside library a
row names must be linked by its target or by one it links.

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
import posixpath
import re
import sys

Row = collections.namedtuple("Row", "target where links outside")

# The targets, bottom up. `where` holds folders (ending in "/"), single classes (a path without
# extension: its header and source) and single files (a path with its extension); a file belongs
# to the longest entry that holds it. `links` are the targets linked directly, exactly as the
# target's link line names them; what they link comes along, except through a sealed library
# (SEALED below). `outside` names the outside libraries whose headers the target's files may
# include (see OUTSIDE below); these do not come along through links.
TARGETS = (
    Row("foundation", ("foundation/",), (), ("SQLite",)),
    Row("netkit", ("kit/",), ("foundation",), ()),
    Row("mediaframe", ("mediaframe/",), ("foundation",), ()),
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
    Row("screen", ("screen/",), ("foundation", "netkit"), ("QtGui",)),
    Row("screen_widgets", ("screen/widgets/",), ("screen", "platform_qt"), ("QtWidgets",)),
    # The control library; control/ also holds libvelmora.so's exported entry points. Qt Gui
    # only for the screen's frame, never Widgets: its views are control_qt. libjpeg and libpng
    # for the snapshots it writes.
    # The control's face: the headers a host of libvelmora.so includes (the interfaces, the data
    # objects' declarations, what it holds references to) and the plain values' code. Of the
    # control's targets a host links only it and velmora.
    Row("velmora_face", ("control/Velmora.h", "control/DataObjects.h", "control/DvrStatus.h",
                         "control/automation/ComObject.h", "control/automation/HResult.h",
                         "control/automation/Identities.h", "control/automation/Ref.h",
                         "control/image/ImageStream.h", "control/LiveStatistics.h", "control/automation/OleDate", "control/automation/Variant"),
        ("foundation", "network"), ()),
    Row("control", ("control/",),
        ("velmora_face", "foundation", "network", "mediaframe", "storage", "screen", "codec", "platform"),
        ("QtGui", "libjpeg", "libpng")),
    Row("control_qt", ("control/qt/",), ("control", "screen_widgets", "platform_qt"), ("QtWidgets",)),
    # libvelmora.so's C entry: it makes the control on its Qt view.
    Row("velmora", ("control/VelmoraExports",), ("control", "control_qt", "watermark", "codec"), ()),
    # The application services shared by both programs. SQLite by name: the setup table compares
    # table names and rewinds its one reused select the way SQLite itself does, which
    # foundation's SQL layer does not offer.
    Row("app", ("app/", "app/oem/"), ("foundation",), ("libsodium", "SQLite")),
    Row("app_lnf", ("app/lnf/",), ("app",), ("QtGui", "XercesC")),
    Row("app_ui", ("app/ui/",), ("app", "app_lnf", "platform_qt"), ("QtWidgets",)),
    # The notification program: its logic, then its windows and executable, whose sound player
    # plays one OpenAL source on the wrapper's device. SQLite by name: the event log binds its
    # texts without a copy, which foundation's SQL layer does not offer.
    Row("notifier", ("notifier/",), ("foundation", "netkit", "network", "app"), ("SQLite",)),
    Row("notifier_qt", ("notifier/qt/",), ("notifier", "platform_qt", "app_lnf", "app_ui", "audio_output"),
        ("QtWidgets", "QtDBus", "OpenAL")),
    Row("torvo-callback2", ("notifier/qt/main",), ("notifier_qt",), ("QtWidgets",)),
    # What the monitoring program's window and its dialogs both stand on: the seams they ask
    # through, recorder discovery and the local storages' listing, Qt-free, below both.
    Row("seams", ("seams/",), ("foundation", "platform", "app", "velmora_face"), ()),
    # The monitoring program's logic without Qt, which reaches the control only through the
    # control's face.
    Row("monitor", ("monitor/",), ("seams", "foundation", "platform", "app", "velmora_face"), ()),
    # The monitoring program's dialogs: their logic without Qt, then their windows, which reach
    # the main window only through the seams below both.
    Row("dialogs", ("dialogs/",), ("foundation", "app", "seams"), ()),
    Row("dialogs_qt", ("dialogs/qt/",), ("dialogs", "app_ui", "app_lnf", "platform_qt"), ("QtWidgets",)),
    # The monitoring program's windows, above its dialogs; its executable.
    Row("monitor_qt", ("monitor/qt/",), ("monitor", "app_ui", "platform_qt", "dialogs_qt"), ("QtWidgets", "QtWebEngineWidgets")),
    Row("torvo2", ("monitor/main",), ("monitor_qt", "velmora"), ("QtWidgets",)),
    # Test tools. A tool's row stands for every target its folder's CMakeLists.txt defines (an
    # executable and the library its tests share); `links` are what those link beside each
    # other.
    Row("tools_common", ("tools/common/",), ("app",), ()),
    Row("foundation-probe", ("tools/foundation-probe/",), ("foundation",), ()),
    Row("h264kit", ("tools/h264kit/",), ("watermark", "foundation"), ("FFmpeg",)),
    Row("h264mark", ("tools/h264mark/",), ("h264kit", "watermark", "foundation"), ()),
    Row("h264trace", ("tools/h264trace/",), ("h264kit", "watermark", "foundation"), ()),
    Row("mkupgrade", ("tools/mkupgrade/",), ("netwire", "tools_common", "foundation"), ()),
    Row("netprobe", ("tools/netprobe/",), ("network", "tools_common"), ()),
    Row("eventsend", ("tools/eventsend/",), ("network",), ()),
    Row("fakedesktop", ("tools/fakedesktop/",), (), ("QtDBus",)),
    # The DNS-SD library's stand-in: nothing of ours (APART below).
    Row("fakednssd", ("tools/fakednssd/",), (), ()),
    # The recorder simulator: its own protocol code on netwire (APART below); the event sender
    # only for its announcements. OpenSSL for the login's digest.
    Row("recsim", ("tools/recsim/",), ("netwire", "tools_common", "eventsend"), ("OpenSSL",)),
    Row("audio_check", ("tools/audio_check/",), ("codec",), ("OpenAL",)),
    Row("liveview", ("tools/liveview/",), ("network", "codec", "screen_widgets", "platform_qt"), ("QtWidgets",)),
    Row("lnfkit", ("tools/lnfkit/",), ("app",), ("QtGui",)),
    # The storage's oracles keep apart from the engine (APART below); the driver records through
    # it.
    Row("strgimage", ("tools/strgimage/",), ("foundation",), ()),
    Row("strgworkload", ("tools/strgworkload/",), ("foundation",), ()),
    Row("strgworkload_driver", ("tools/strgworkload/driver/",), ("strgworkload", "storage"), ()),
    Row("strgio", ("tools/strgio/",), ("storage", "strgimage", "strgworkload_driver"), ()),
    Row("strgtool", ("tools/strgtool/",), ("storage", "control", "recsim", "strgworkload_driver", "strgio"), ()),
    Row("control_gallery", ("tools/control_gallery/",), ("app_ui",), ("QtWidgets",)),
    Row("dialog_gallery", ("tools/dialog_gallery/",), ("dialogs_qt",), ("QtWidgets",)),
    Row("controlhost", ("tools/controlhost/",), ("velmora", "velmora_face", "platform"), ("QtWidgets",)),
    Row("monitorstub", ("tools/monitorstub/",), ("foundation", "app", "app_ui", "platform"), ("QtWidgets",)),
    Row("demoseed", ("tools/demoseed/",), ("app", "foundation"), ()),
    # Written apart from the MP4 writer (APART below).
    Row("mp4check", ("tools/mp4check/",), (), ()),
    Row("fuzz", ("tools/fuzz/",), ("notifier", "strgio", "strgworkload", "storage", "strgimage"), ()),
)

# Shared libraries that keep what they are made of to themselves (a version script exports only
# their C entry): linking one brings none of the targets it links, so a host of libvelmora.so
# reaches the control only through the face it links beside it.
SEALED = ("velmora",)

# Test tools that keep apart from libraries: (tool folder, the folders it keeps apart from, the
# classes it may take from there). It holds the folder's files of the folder's own row; a
# subfolder with a row of its own is left out. A folder of tools/ that has no row needs one of
# these.
APART = (
    # The simulator writes its own protocol code, so that one misreading of a layout cannot pass
    # in both the client and the simulator; from the client it takes only what netwire holds.
    ("tools/recsim/", ("network/",), next(row.where for row in TARGETS if row.target == "netwire")),
    # The MP4 checker reads the files our writer makes, so it takes nothing from the control.
    ("tools/mp4check/", ("control/",), ()),
    # The DNS-SD stand-in declares the library's functions itself, so that one misreading of the
    # interface cannot pass in both it and discovery.
    ("tools/fakednssd/", ("seams/", "monitor/"), ()),
    # The image builder and inspector, the stream source, its model and the manifest are the
    # oracles of the storage's answers: the engine cannot agree with them by sharing a
    # misreading.
    ("tools/strgimage/", ("storage/", "tools/strgio/"), ()),
    ("tools/strgworkload/", ("storage/", "tools/strgio/"), ()),
)

# Includes a file may make although its row forbids them, each with its reason:
# (including file, included path, why). Keep it short; mend the code instead where possible.
KNOWN_EXCEPTIONS = ()

# Test code: tools, tests and benchmarks may include the libraries, never the other way; tools
# through their rows.
TEST_FOLDERS = ("tools/", "tests/", "bench/")
# Tests and benchmarks: free, and their CMake targets stand for no row.
FREE_FOLDERS = ("tests/", "bench/")
# Top-level folders that hold no library sources.
NOT_SOURCES = ("scripts/", "cmake/", "docs/", "build/")
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".inl", ".ipp", ".tcc")

# Outside libraries by the headers they are included by. Qt modules are found by looking the
# header up in Qt's include folders; a module brings the modules below it.
OUTSIDE = {
    "FFmpeg": re.compile(r"^(libavcodec|libavformat|libavutil|libavfilter|libavdevice|libswscale"
                         r"|libswresample|libpostproc)/"),
    "OpenAL": re.compile(r"^AL/"),
    "SQLite": re.compile(r"^sqlite3(ext)?\.h$"),
    "libsodium": re.compile(r"^sodium(\.h$|/)"),
    "XercesC": re.compile(r"^xercesc/"),
    "libjpeg": re.compile(r"^(jpeglib|jconfig|jmorecfg|jerror|turbojpeg)\.h$"),
    "libpng": re.compile(r"^(png|pngconf|pnglibconf)\.h$"),
    "OpenSSL": re.compile(r"^openssl/"),
}
# The browser's modules bring what Debian's Qt 6 WebEngine builds on: its headers include QtNetwork's
# and its link interface names the Quick, Qml, WebChannel, Positioning, OpenGL and PrintSupport
# modules, so a tree built with the browser reads and links them through it.
WEBENGINE_BELOW = ("QtNetwork", "QtQuick", "QtQml", "QtQmlModels", "QtWebChannel", "QtPositioning", "QtOpenGL",
                   "QtGui", "QtCore")
QT_MODULES_BELOW = {"QtCore": (), "QtGui": ("QtCore",), "QtWidgets": ("QtGui", "QtCore"), "QtDBus": ("QtCore",),
                    "QtWebEngineCore": WEBENGINE_BELOW,
                    "QtWebEngineWidgets": ("QtWebEngineCore", "QtWidgets", "QtPrintSupport") + WEBENGINE_BELOW}
QT_INCLUDE_ROOTS = ("/usr/include/*/qt6", "/usr/include/qt6", "/usr/lib/qt6/include")

# Outside libraries by the names a link line gives them: imported targets, and the pkg-config
# modules behind a PkgConfig:: target. Qt6::X is Qt's module QtX.
LINKED_OUTSIDE = {
    "OpenAL::OpenAL": "OpenAL",
    "SQLite::SQLite3": "SQLite",
    "XercesC::XercesC": "XercesC",
    "OpenSSL::Crypto": "OpenSSL",
    "OpenSSL::SSL": "OpenSSL",
}
PKG_CONFIG_MODULES = {
    "libavcodec": "FFmpeg", "libavformat": "FFmpeg", "libavutil": "FFmpeg", "libavfilter": "FFmpeg",
    "libavdevice": "FFmpeg", "libswscale": "FFmpeg", "libswresample": "FFmpeg", "libpostproc": "FFmpeg",
    "libsodium": "libsodium",
    "libjpeg": "libjpeg", "libturbojpeg": "libjpeg",
    "libpng": "libpng",
    "sqlite3": "SQLite",
    "openal": "OpenAL",
}
# Linked from the system, with no header of their own to keep to a row.
SYSTEM_LINKS = ("Threads::Threads",)

# An include directive: `#` (or its digraph `%:`), then include, include_next or import.
DIRECTIVE = re.compile(r"^\s*(?:#|%:)\s*(include_next|include|import)\b\s*(.*)$")
WRITTEN_PATH = re.compile(r'^([<"])([^>"]+)[>"]')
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
                inside = visit(linked, path + [target])
                if linked not in SEALED:
                    found |= inside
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
            if entry.endswith("/"):
                holds = path.startswith(entry)
            else:
                holds = (path if os.path.splitext(entry)[1] else stem) == entry
            if holds and len(entry) > best_length:
                best, best_length = row, len(entry)
    return best


def is_tool(row):
    return all(entry.startswith("tools/") for entry in row.where)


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


def outside_library(header, roots):
    """The outside library (or Qt module) a header belongs to, None when it is none of the
    table's."""
    for name, pattern in OUTSIDE.items():
        if pattern.match(header):
            return name
    return qt_module(header, roots)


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


def walk(root, under, skipped, names):
    """Repository paths of the files under a folder of root that names() accepts, leaving out
    hidden folders and those starting with one of skipped."""
    for folder, subfolders, files in os.walk(os.path.join(root, under)):
        relative = os.path.relpath(folder, root)
        relative = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        subfolders[:] = sorted(name for name in subfolders
                               if not name.startswith(".") and not (relative + name + "/").startswith(skipped))
        for name in sorted(files):
            if names(name) and relative:
                yield relative + name


def source_files(root):
    """The source files of the libraries and the tools, as repository paths."""
    return walk(root, "", FREE_FOLDERS + NOT_SOURCES, lambda name: name.endswith(SOURCE_SUFFIXES))


def without_comments(text):
    """The text with its comments blanked, line breaks kept, string and character literals left
    as they are, so that an include after a comment's end on the same line is seen."""
    out = []
    index, length = 0, len(text)
    while index < length:
        char = text[index]
        pair = text[index:index + 2]
        if pair == "/*":
            end = text.find("*/", index + 2)
            end = length if end < 0 else end + 2
            out.append(" " + "\n" * text.count("\n", index, end))
            index = end
        elif pair == "//":
            end = text.find("\n", index)
            end = length if end < 0 else end
            while end < length and text[end - 1] == "\\":
                following = text.find("\n", end + 1)
                end = length if following < 0 else following
            out.append("\n" * text.count("\n", index, end))
            index = end
        elif char in "\"'":
            end = index + 1
            while end < length and text[end] not in (char, "\n"):
                end += 2 if text[end] == "\\" else 1
            out.append(text[index:end + 1])
            index = end + 1
        else:
            out.append(char)
            index += 1
    return "".join(out)


def includes(root, path):
    """(line, written, how) of each include of a file; how is '"' or '<' for a path and None for
    an include the check cannot read (a macro). Comments are dropped and lines continued with a
    backslash joined first, as the compiler does; a byte-order mark is no part of the text."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        lines = without_comments(source.read().removeprefix("\ufeff")).split("\n")
    number = 0
    while number < len(lines):
        first = number
        text = lines[number]
        while text.endswith("\\") and number + 1 < len(lines):
            number += 1
            text = text[:-1] + lines[number]
        number += 1
        directive = DIRECTIVE.match(text)
        if directive is None:
            continue
        operand = directive.group(2).strip()
        written = WRITTEN_PATH.match(operand)
        if written:
            yield first + 1, written.group(2), written.group(1)
        else:
            yield first + 1, operand, None


def top_folders(root):
    return {name for name in os.listdir(root) if not name.startswith(".") and os.path.isdir(os.path.join(root, name))}


def resolve(root, path, written, how, tops, roots):
    """What an include names: ("ours", repository path), ("outside", header) or ("leaves", path)
    for a path that leaves the repository."""
    if how == '"':
        beside = posixpath.normpath(posixpath.join(posixpath.dirname(path), written))
        if not beside.startswith("../") and os.path.isfile(os.path.join(root, beside)):
            return "ours", beside
    normal = posixpath.normpath(written)
    if how == "<":
        first = normal.split("/", 1)[0]
        return ("ours", normal) if "/" in normal and first in tops else ("outside", written)
    if posixpath.isabs(normal) or normal == ".." or normal.startswith("../"):
        return "leaves", normal
    if not os.path.isfile(os.path.join(root, normal)) and normal.split("/", 1)[0] not in tops \
            and outside_library(written, roots):
        return "outside", written
    return "ours", normal


def check(root, rows, exceptions, roots, apart=APART):
    """The include violations under root as (file, line, text) and the number of library and
    tool files checked."""
    reach = links_of(rows)
    known = {(path, included) for path, included, _ in exceptions}
    tops = top_folders(root)
    violations = []
    checked = 0
    for path in source_files(root):
        row = owner(path, rows)
        rules = [rule for rule in apart if path.startswith(rule[0]) and owner(rule[0], rows) is row]
        if row is None and not rules:
            if path.startswith("tools/"):
                folder = "/".join(path.split("/")[:2]) + "/"
                text = f"no row of the table or apart rule holds the tool {folder}: add its row"
            else:
                text = "no row of the table holds this file: add its target's row"
            violations.append((path, 0, text))
            continue
        checked += 1
        for number, written, how in includes(root, path):
            if how is None:
                violations.append((path, number, f"#include {written}: an include written as a macro cannot be "
                                                 "checked; write the path itself"))
                continue
            kind, included = resolve(root, path, written, how, tops, roots)
            if (path, included) in known or (path, written) in known:
                continue
            shown = f"{how}{written}{'>' if how == '<' else how}"
            if kind == "ours" and included != written:
                shown += f' = "{included}"'
            text = None
            if kind == "leaves":
                text = f"{shown}: the path leaves the repository"
            elif row is not None and kind == "ours":
                text = ours_violation(row, shown, included, rows, reach)
            elif row is not None:
                text = outside_violation(row, shown, included, roots)
            if text is None and kind == "ours":
                text = apart_violation(rules, shown, included)
            if text:
                violations.append((path, number, text))
    return violations, checked


def ours_violation(row, shown, included, rows, reach):
    if included.startswith(FREE_FOLDERS) or (included.startswith(TEST_FOLDERS) and not is_tool(row)):
        if is_tool(row):
            return f"{shown}: a tool never includes tests/ or bench/"
        return f"{shown}: a library never includes test code (tools/, tests/, bench/)"
    target = owner(included, rows)
    if target is None:
        return f"{shown}: no row of the table holds it"
    if target.target != row.target and target.target not in reach[row.target]:
        return f"{shown} ({target.target}): {describe_links(row, reach)}"
    return None


def outside_violation(row, shown, included, roots):
    name = outside_library(included, roots)
    if name is not None and name not in allowed_outside(row):
        return f"{shown} ({name}): {describe_outside(row)}"
    return None


def apart_violation(rules, shown, included):
    for tool, libraries, taken in rules:
        if included.startswith(libraries) and os.path.splitext(included)[0] not in taken:
            kept = ", ".join(libraries)
            names = ", ".join(os.path.basename(name) for name in taken)
            takes = f"it takes only {names}" if taken else "it takes nothing from there"
            return f"{shown}: {tool} keeps its own code apart from {kept}; {takes}"
    return None


# The CMake side: each target's definition and link line, read from the CMakeLists.txt text.
Target = collections.namedtuple("Target", "name file line links link_lines")

CMAKE_COMMAND = re.compile(r"\b([A-Za-z_]\w*)[ \t]*\(")
CMAKE_ARGUMENT = re.compile(r'"[^"]*"|[^\s"]+')
LINK_KEYWORDS = ("PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES")
DEFINITIONS = ("add_library", "add_executable", "add_project_fuzz")


def cmake_commands(text):
    """(command, arguments, line) of each command of a CMake file, comments dropped."""
    kept = []
    for line in text.split("\n"):
        quoted = False
        for index, char in enumerate(line):
            if char == '"':
                quoted = not quoted
            elif char == "#" and not quoted:
                line = line[:index]
                break
        kept.append(line)
    text = "\n".join(kept)
    position = 0
    while True:
        match = CMAKE_COMMAND.search(text, position)
        if match is None:
            return
        depth, end = 1, match.end()
        while end < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        arguments = [argument.strip('"') for argument in CMAKE_ARGUMENT.findall(text[match.end():end - 1])]
        yield match.group(1), arguments, text.count("\n", 0, match.start()) + 1
        position = end


def cmake_targets(root):
    """The targets the CMakeLists.txt files outside tests/ and bench/ define, by name, and the
    pkg-config modules behind each PkgConfig:: target."""
    targets = {}
    modules = {}
    skipped = FREE_FOLDERS + NOT_SOURCES
    top = ["CMakeLists.txt"] if os.path.isfile(os.path.join(root, "CMakeLists.txt")) else []
    for cmake in top + list(walk(root, "", skipped, lambda name: name == "CMakeLists.txt")):
        with open(os.path.join(root, cmake), encoding="utf-8", errors="replace") as source:
            commands = list(cmake_commands(source.read()))
        for command, arguments, line in commands:
            if not arguments:
                continue
            name = arguments[0]
            if command in DEFINITIONS and "IMPORTED" not in arguments and "ALIAS" not in arguments:
                links = []
                if command == "add_project_fuzz" and "LINKS" in arguments:
                    for argument in arguments[arguments.index("LINKS") + 1:]:
                        if re.fullmatch(r"[A-Z_]+", argument):
                            break
                        links.append((argument, line))
                targets.setdefault(name, Target(name, cmake, line, [], []))
                targets[name].links.extend(links)
            elif command == "target_link_libraries" and name in targets:
                targets[name].link_lines.append(line)
                targets[name].links.extend((argument, line) for argument in arguments[1:]
                                           if argument not in LINK_KEYWORDS)
            elif command == "target_link_libraries":
                raise TableError(f"{cmake}:{line}: links {name} before (or without) defining it")
            elif command == "pkg_check_modules":
                modules["PkgConfig::" + name] = [re.split(r"[<>=]", argument)[0] for argument in arguments[1:]
                                                 if not re.fullmatch(r"[A-Z_]+", argument)]
    return targets, modules


def linked_outside(link, modules):
    """The outside libraries a link names; () for one of the system's."""
    if link.startswith("Qt6::") or link.startswith("Qt::"):
        return ("Qt" + link.split("::", 1)[1],)
    if link in LINKED_OUTSIDE:
        return (LINKED_OUTSIDE[link],)
    if link in modules:
        return tuple(PKG_CONFIG_MODULES.get(module, module) for module in modules[link])
    return ()


def link_violations(root, rows):
    """The mismatches between the table and the link lines as (file, line, text)."""
    reach = links_of(rows)
    by_target = {row.target: row for row in rows}
    targets, modules = cmake_targets(root)
    known_outside = set(OUTSIDE) | set(QT_MODULES_BELOW)
    violations = []

    def row_of(target):
        if target.name in by_target:
            return by_target[target.name]
        row = owner(target.file, rows)
        return row if row is not None and is_tool(row) else None

    standing = collections.defaultdict(list)
    for target in targets.values():
        row = row_of(target)
        if row is None:
            violations.append((target.file, target.line, f"the target {target.name} has no row of the table: "
                                                         "add its row"))
        else:
            standing[row.target].append(target)
    outside_of = {}
    for row in rows:
        found = set()
        for target in standing[row.target]:
            for link, _ in target.links:
                found.update(linked_outside(link, modules))
        outside_of[row.target] = found
    for row in rows:
        own = standing[row.target]
        if not own:
            violations.append(("scripts/check-layers.py", 0, f"the row {row.target} has no CMake target: "
                                                             "define it or drop the row"))
            continue
        names = {target.name for target in own}
        shown = ", ".join(sorted(names))
        linked = set()
        for target in own:
            for link, line in target.links:
                if link in names:
                    continue
                if link in targets and row_of(targets[link]) is not None:
                    linked.add(row_of(targets[link]).target)
                elif link in by_target:
                    linked.add(link)
                elif link.startswith(("$", "-")) or "${" in link:
                    violations.append((target.file, line, f"{target.name} links {link}, which the check "
                                                                 "cannot read: name the target itself"))
                elif link in SYSTEM_LINKS or "::" not in link and "/" not in link and not linked_outside(link, modules):
                    continue
                else:
                    for name in linked_outside(link, modules) or (link,):
                        if name not in known_outside:
                            violations.append((target.file, line,
                                               f"{target.name} links {link}, which is no outside library of the "
                                               "table: add it to OUTSIDE"))
                        elif name not in row.outside:
                            violations.append((target.file, line,
                                               f"{target.name} links {name} ({link}), which the row {row.target} "
                                               "does not name: add it to the row or drop the link"))
        first = min(own, key=lambda target: (target.file, target.line))
        first_line = min(first.link_lines, default=first.line)
        for extra in sorted(linked - set(row.links)):
            violations.append((first.file, first_line, f"{shown} links {extra}, which the row {row.target} does "
                                                       "not allow: add it to the row or drop the link"))
        for missing in sorted(set(row.links) - linked):
            violations.append((first.file, first_line, f"the row {row.target} allows {missing}, which {shown} "
                                                       "does not link: drop it from the row or link it"))
        for name in row.outside:
            if not any(name in outside_of[target] for target in {row.target} | reach[row.target]):
                violations.append((first.file, first_line, f"the row {row.target} names {name}, which neither "
                                                           f"{shown} nor what it links links"))
    return violations


# The build side: what the configured tree compiles, includes and links (scripts/build_graph.py).
# Link-line names of outside libraries, and those of the system and the toolchain that no row
# needs to name.
LINKED_NAMES = {
    "avcodec": "FFmpeg", "avformat": "FFmpeg", "avutil": "FFmpeg", "avfilter": "FFmpeg", "avdevice": "FFmpeg",
    "swscale": "FFmpeg", "swresample": "FFmpeg", "postproc": "FFmpeg",
    "openal": "OpenAL", "sqlite3": "SQLite", "sodium": "libsodium", "xerces-c": "XercesC",
    "jpeg": "libjpeg", "turbojpeg": "libjpeg", "png": "libpng", "png16": "libpng",
    "ssl": "OpenSSL", "crypto": "OpenSSL",
    # What Qt Gui's imported target brings along.
    "OpenGL": "QtGui", "GLX": "QtGui", "GL": "QtGui", "EGL": "QtGui",
}
# The test frameworks: tools may link them (a fuzz target's replay test), libraries never.
TEST_LIBRARIES = ("gtest", "gtest_main", "gmock", "gmock_main", "benchmark", "benchmark_main")
# Targets the build makes for itself: the holders of the shared precompiled headers
# (cmake/ProjectTargets.cmake), which compile one generated file and are no row's.
MACHINERY = re.compile(r"^torvo_pch_")
SYSTEM_NAMES = ("pthread", "dl", "m", "rt", "c", "stdc++", "atomic", "gcc", "gcc_s")
SYSTEM_INCLUDE_ROOTS = ("/usr/include/", "/usr/local/include/")
LIBRARY_NAME = re.compile(r"^(?:-l(?P<flag>.+)|.*/lib(?P<file>[^/]+?)\.(?:so(?:\.[0-9.]+)?|a))$")


def linked_name(fragment):
    """The library a link fragment names: (kind, name) with kind "flag" (not a library), "system",
    "outside" (a library of the table, or a Qt module) or "unknown"."""
    match = LIBRARY_NAME.match(fragment)
    if match is None:
        return ("flag", fragment) if fragment.startswith("-") else ("unknown", fragment)
    name = match.group("flag") or match.group("file")
    if name.startswith("Qt6"):
        return "outside", "Qt" + name[3:]
    if name in LINKED_NAMES:
        return "outside", LINKED_NAMES[name]
    if name in SYSTEM_NAMES or name.startswith(("asan", "ubsan", "tsan", "clang_rt")):
        return "system", name
    if name in TEST_LIBRARIES:
        return "test", name
    return "unknown", name


def header_library(path):
    """The outside library (or Qt module) a header outside the repository belongs to, None when
    it is none of the table's (the C and C++ libraries, the system)."""
    qt = re.search(r"/qt6/(Qt\w+)/", path)
    if qt:
        return qt.group(1)
    for root in SYSTEM_INCLUDE_ROOTS:
        if path.startswith(root):
            relative = path[len(root):]
            candidates = [relative] + ([relative.split("/", 1)[1]] if "/" in relative else [])
            for candidate in candidates:
                for name, pattern in OUTSIDE.items():
                    if pattern.match(candidate):
                        return name
    return None


def build_violations(root, build, rows):
    """The mismatches between the table and what the tree in `build` really compiles, includes,
    depends on and links, as (file, line, text)."""
    import build_graph

    reach = links_of(rows)
    by_target = {row.target: row for row in rows}
    source_root, built = build_graph.targets(build)
    root = os.path.realpath(root)
    if source_root != root:
        raise TableError(f"{build} was configured from {source_root}, not {root}")
    skipped = tuple(os.path.join(root, folder) for folder in NOT_SOURCES if folder == "build/")
    skipped += (os.path.realpath(build) + "/",)

    def repository_path(path):
        if path == root:
            return ""
        if not path.startswith(root + "/") or path.startswith(skipped):
            return None
        return path[len(root) + 1:]

    def row_of(target):
        folder = repository_path(target.folder)
        if target.kind == "UTILITY" or folder is None or (folder + "/").startswith(FREE_FOLDERS) \
                or MACHINERY.match(target.name):
            return None, True
        if target.name in by_target:
            return by_target[target.name], False
        row = owner(folder + "/", rows)
        return (row, False) if row is not None and is_tool(row) else (None, False)

    def outside_allowed(row):
        allowed = allowed_outside(row)
        for linked in reach[row.target]:
            allowed |= allowed_outside(by_target[linked])
        return allowed

    violations = []
    for target in sorted(built.values(), key=lambda target: target.name):
        row, free = row_of(target)
        if free:
            continue
        where = (repository_path(target.folder) + "/CMakeLists.txt").lstrip("/")
        if row is None:
            violations.append((where, 0, f"the target {target.name} has no row of the table: add its row"))
            continue
        may = {row.target} | reach[row.target]

        def judge(path, what):
            relative = repository_path(path)
            if relative is None:
                return None
            # cmake/ holds the build's own headers, such as the run-time paths of the tree that
            # tools and tests are given.
            if relative.startswith(FREE_FOLDERS) or (relative.startswith(TEST_FOLDERS + ("cmake/",))
                                                     and not is_tool(row)):
                return f"{target.name} {what} {relative}, test code: {describe_links(row, reach)}"
            if relative.startswith("cmake/"):
                return None
            holder = owner(relative if os.path.splitext(relative)[1] else relative + "/", rows)
            if holder is None:
                return f"{target.name} {what} {relative}, which no row of the table holds"
            if holder.target not in may:
                return f"{target.name} {what} {relative} ({holder.target}): {describe_links(row, reach)}"
            return None

        for source in target.sources:
            if not source.endswith(SOURCE_SUFFIXES):
                continue
            relative = repository_path(source)
            holder = owner(relative, rows) if relative else None
            if relative is None and not source.startswith(skipped):
                violations.append((where, 0, f"{target.name} compiles {source}, outside the repository"))
            elif relative is not None and holder is not row:
                shown = holder.target if holder else "no row"
                violations.append((where, 0, f"{target.name} compiles {relative} ({shown}), which is not "
                                             f"a file of the row {row.target}"))
        for include in target.includes:
            if include != root and (text := judge(include, "searches the include folder")):
                violations.append((where, 0, text))
        for header in target.headers:
            if text := judge(header, "reads"):
                violations.append((where, 0, text))
            elif repository_path(header) is None and not header.startswith(skipped):
                library = header_library(header)
                if library is not None and library not in outside_allowed(row):
                    violations.append((where, 0, f"{target.name} reads {header} ({library}): "
                                                 f"{describe_outside(row)}"))
        for dependency in target.depends:
            other = built.get(dependency)
            other_row, other_free = row_of(other) if other else (None, True)
            # A program is built before another only to be run by it: no link, no include.
            if other is None or other.kind == "EXECUTABLE" or MACHINERY.match(other.name):
                continue
            if other.kind != "UTILITY" and other_free:
                violations.append((where, 0, f"{target.name} depends on {dependency}, test code"))
            elif other_row is not None and other_row.target not in may:
                violations.append((where, 0, f"{target.name} depends on {dependency} ({other_row.target}): "
                                             f"{describe_links(row, reach)}"))
        for fragment in target.libraries:
            if fragment in built:
                continue
            kind, name = linked_name(fragment)
            if kind == "unknown":
                violations.append((where, 0, f"{target.name} links {fragment}, which is no outside library "
                                             "of the table: add it to OUTSIDE and its row"))
            elif kind == "test" and not is_tool(row):
                violations.append((where, 0, f"{target.name} links {fragment}, a test framework: "
                                             "libraries never link test code"))
            elif kind == "outside" and name not in outside_allowed(row):
                violations.append((where, 0, f"{target.name} links {fragment} ({name}): "
                                             f"{describe_outside(row)}"))
    return sorted(set(violations))


def table(rows):
    lines = ["| Target | Files | Links | Outside libraries |", "|---|---|---|---|"]
    for row in rows:
        where = ", ".join(f"`{entry}`" if entry.endswith("/") or os.path.splitext(entry)[1] else f"`{entry}.*`"
                          for entry in row.where)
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
    parser.add_argument("--build", metavar="DIR",
                        help="also check what the built tree in DIR really compiles, reads and links")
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
        root = os.path.abspath(options.root)
        violations, checked = check(root, TARGETS, KNOWN_EXCEPTIONS, roots)
        violations += link_violations(root, TARGETS)
        if options.build:
            sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
            import build_graph
            try:
                violations += build_violations(root, options.build, TARGETS)
            except build_graph.GraphError as error:
                raise TableError(str(error)) from error
    except (TableError, OSError) as error:
        print(f"check-layers: {error}", file=sys.stderr)
        return 2
    for path, line, text in violations:
        print(f"{path}:{line}: {text}")
    plural = "" if len(violations) == 1 else "s"
    print(f"check-layers: {checked} library and tool files, {len(violations)} violation{plural}")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
