#!/usr/bin/env python3
"""scripts/check-layers.py on small planted trees: what it lets pass, what it refuses and how it
says so, run as a program the way CTest runs it on the repository."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

# A tree that keeps every rule: each library and tool includes itself, what it links and what
# links bring along, its own outside libraries; the tests include anything.
CLEAN = {
    "foundation/Exception.h": ["<string>"],
    "control/Velmora.h": ['"foundation/Exception.h"'],
    "kit/Condition.h": ['"foundation/Exception.h"'],
    "network/session/Dispatcher.cpp": ['"kit/Condition.h"', '"foundation/Exception.h"',
                                       '"mediaframe/MediaFrame.h"', '"storage/Storage.h"'],
    "mediaframe/MediaFrame.h": ['"foundation/Exception.h"'],
    "codec/h264/AvH264Decoder.cpp": ["<libavcodec/avcodec.h>", '"mediaframe/MediaFrame.h"',
                                     '"codec/audio/OpenAlOutput.h"'],
    "codec/audio/OpenAlOutput.h": ["<AL/alc.h>", '"foundation/Exception.h"'],
    "screen/Screen.h": ["<QImage>", "<QString>", '"kit/Condition.h"'],
    "screen/widgets/ScreenView.h": ["<QWidget>", '"screen/Screen.h"'],
    "tools/recsim/Core.cpp": ['"network/protocol/Packet.h"', '"network/socket/ByteBuffer.h"',
                              '"foundation/Exception.h"', '"tools/common/PasswordFile.h"', "<openssl/md5.h>"],
    "tools/netprobe/Probe.cpp": ['"network/session/Dispatcher.h"', '"tools/common/PasswordFile.h"'],
    "tools/strgworkload/driver/Driver.cpp": ['"storage/Storage.h"', '"tools/strgworkload/Model.h"'],
    "tools/controlhost/Host.cpp": ['"control/Velmora.h"', '"control/automation/Variant.h"'],
    "monitor/main.cpp": ['"control/Velmora.h"', '"control/DataObjects.h"'],
    "tests/network/DispatcherTest.cpp": ['"tools/recsim/Core.h"', "<QWidget>"],
    "docs/notes.cpp": ['"tools/x.h"'],
}

TEST_CODE = "a library never includes test code (tools/, tests/, bench/)"
FACE_REACH = "foundation, mediaframe, netkit, netwire, network, platform, storage"
SEAMS_REACH = "app, foundation, mediaframe, netkit, netwire, network, platform, seams, storage, velmora_face"
STORAGE_MAY = "storage may include only storage, foundation, mediaframe, netkit"
NONE_OUTSIDE = "QtCore, QtDBus, QtGui, QtWebEngineCore, QtWebEngineWidgets, QtWidgets, FFmpeg, OpenAL, OpenSSL, SQLite, XercesC, libjpeg, libpng, libsodium"

# Qt's module folders, planted so that the test does not depend on the host's Qt.
QT = {"QtCore/QString": "", "QtGui/QImage": "", "QtWidgets/QWidget": ""}


def plant(root, files):
    """Plants source files, each with its includes (a line starting with "#" is written as it
    is), and CMakeLists.txt files with their text."""
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            if isinstance(includes, str):
                out.write(includes)
                continue
            out.write("#pragma once\n" if path.endswith(".h") else "// planted\n")
            out.writelines(f"{include}\n" if include.startswith("#") else f"#include {include}\n"
                           for include in includes)


def link_lines(rows):
    """The CMakeLists.txt files of a tree whose link lines are exactly the table's: each row's
    target defined in the folder of its first entry, linking its row's targets and outside
    libraries."""
    imported = {name: link for link, name in check_layers.LINKED_OUTSIDE.items()}
    files = {}
    for row in rows:
        entry = row.where[0]
        folder = entry if entry.endswith("/") else os.path.dirname(entry) + "/"
        text = files.setdefault(folder + "CMakeLists.txt", "")
        links = list(row.links)
        for name in row.outside:
            if name.startswith("Qt"):
                links.append("Qt6::" + name[2:])
            elif name in imported:
                links.append(imported[name])
            else:
                module = next(module for module, library in check_layers.PKG_CONFIG_MODULES.items()
                              if library == name)
                prefix = f"{row.target.upper()}_{name.upper()}"
                text += f"pkg_check_modules({prefix} REQUIRED IMPORTED_TARGET {module}>=1)\n"
                links.append(f"PkgConfig::{prefix}")
        text += f"add_library({row.target} STATIC)  # planted\n"
        if links:
            text += f"target_link_libraries({row.target}\n    PUBLIC {' '.join(links)})\n"
        files[folder + "CMakeLists.txt"] = text
    return files


class PlantedTree(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.root = os.path.join(self._folder.name, "repo")
        self.qt = os.path.join(self._folder.name, "qt")
        plant(self.root, CLEAN)
        plant(self.root, link_lines(check_layers.TARGETS))
        for path in QT:
            os.makedirs(os.path.join(self.qt, os.path.dirname(path)), exist_ok=True)
            open(os.path.join(self.qt, path), "w").close()

    def tearDown(self):
        self._folder.cleanup()

    def run_check(self):
        done = subprocess.run([sys.executable, SCRIPT, "--root", self.root, "--qt-include", self.qt],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout.splitlines()[:-1], done.stdout

    def test_a_tree_that_keeps_the_rules_passes(self):
        status, violations, output = self.run_check()
        self.assertEqual((status, violations), (0, []), output)
        self.assertIn("check-layers: 14 library and tool files, 0 violations", output)

    def test_each_planted_violation_fails_with_its_file_line_and_rule(self):
        cases = [
            ("an upward include",
             {"foundation/Buffer.cpp": ["<cstring>", '"kit/Condition.h"']},
             'foundation/Buffer.cpp:3: "kit/Condition.h" (netkit): '
             "foundation may include only foundation"),
            ("a sideways include",
             {"watermark/Parser.cpp": ['"mediaframe/MediaFrame.h"']},
             'watermark/Parser.cpp:2: "mediaframe/MediaFrame.h" (mediaframe): '
             "watermark may include only watermark, foundation"),
            ("a class's own target is not its folder's",
             {"codec/audio/OpenAlOutput.cpp": ['"mediaframe/MediaFrame.h"']},
             'codec/audio/OpenAlOutput.cpp:2: "mediaframe/MediaFrame.h" (mediaframe): '
             "audio_output may include only audio_output, foundation"),
            ("a tools/ include",
             {"codec/Player.cpp": ['"tools/recsim/Core.h"']},
             'codec/Player.cpp:2: "tools/recsim/Core.h": ' + TEST_CODE),
            ("a tests/ include",
             {"network/Hex.h": ['"tests/support/Hex.h"']},
             'network/Hex.h:2: "tests/support/Hex.h": ' + TEST_CODE),
            ("Qt Widgets where only Qt Gui is allowed",
             {"screen/Osd.h": ["<QImage>", "<QWidget>"]},
             "screen/Osd.h:3: <QWidget> (QtWidgets): screen may use only QtCore, QtGui"),
            ("Qt written with its module folder",
             {"screen/Osd.cpp": ["<QtWidgets/QWidget>"]},
             "screen/Osd.cpp:2: <QtWidgets/QWidget> (QtWidgets): screen may use only QtCore, QtGui"),
            ("Qt below the screen",
             {"network/Channel.h": ["<QString>"]},
             "network/Channel.h:2: <QString> (QtCore): "
             "network may use none of " + NONE_OUTSIDE),
            ("FFmpeg outside the codecs",
             {"screen/Scale.cpp": ["<libswscale/swscale.h>"]},
             "screen/Scale.cpp:2: <libswscale/swscale.h> (FFmpeg): screen may use only QtCore, QtGui"),
            ("Qt or network in the storage",
             {"storage/Pager.cpp": ['"network/session/Dispatcher.h"']},
             'storage/Pager.cpp:2: "network/session/Dispatcher.h" (network): '
             "storage may include only storage, foundation, mediaframe, netkit"),
            ("the simulator taking the client's protocol code",
             {"tools/recsim/Live.cpp": ['"network/protocol/Packet.h"',
                                        '"network/protocol/live/LiveRecords.h"']},
             'tools/recsim/Live.cpp:3: "network/protocol/live/LiveRecords.h": '
             "tools/recsim/ keeps its own code apart from network/; "
             "it takes only ByteBuffer, Packet, UpgradePackage"),
            ("a folder with no row",
             {"gadgets/Gadget.cpp": []},
             "gadgets/Gadget.cpp:0: no row of the table holds this file: add its target's row"),
            ("an include of a folder with no row",
             {"network/Gadget.cpp": ['"gadgets/Gadget.h"']},
             'network/Gadget.cpp:2: "gadgets/Gadget.h": no row of the table holds it'),
            ("our header in angle brackets",
             {"storage/Timeline.cpp": ["<control/Velmora.h>"]},
             "storage/Timeline.cpp:2: <control/Velmora.h> (velmora_face): " + STORAGE_MAY),
            ("a path through another folder",
             {"storage/Timeline.cpp": ['"storage/../control/Velmora.h"']},
             'storage/Timeline.cpp:2: "storage/../control/Velmora.h" = "control/Velmora.h" (velmora_face): '
             + STORAGE_MAY),
            ("a path from the including file's folder",
             {"storage/Timeline.cpp": ['"../control/Velmora.h"']},
             'storage/Timeline.cpp:2: "../control/Velmora.h" = "control/Velmora.h" (velmora_face): ' + STORAGE_MAY),
            ("an include written as a macro",
             {"storage/Timeline.cpp": ['#define UP "control/Velmora.h"', "UP"]},
             "storage/Timeline.cpp:3: #include UP: an include written as a macro cannot be checked; "
             "write the path itself"),
            ("an include continued on the next line",
             {"storage/Timeline.cpp": ['\\\n    "control/Velmora.h"']},
             'storage/Timeline.cpp:2: "control/Velmora.h" (velmora_face): ' + STORAGE_MAY),
            ("a third-party header outside its row",
             {"storage/Index.cpp": ["<sqlite3.h>"]},
             "storage/Index.cpp:2: <sqlite3.h> (SQLite): storage may use none of " + NONE_OUTSIDE),
            ("a row allowing a target its link line does not link",
             {"screen/CMakeLists.txt": "add_library(screen STATIC)\n"
                                       "target_link_libraries(screen PUBLIC foundation Qt6::Gui)\n"},
             "screen/CMakeLists.txt:2: the row screen allows netkit, which screen does not link: "
             "drop it from the row or link it"),
            ("a link line linking a target its row does not allow",
             {"screen/CMakeLists.txt": "add_library(screen STATIC)\n# the decoders\n"
                                       "target_link_libraries(screen PUBLIC foundation netkit\n"
                                       "    PRIVATE codec Qt6::Gui)\n"},
             "screen/CMakeLists.txt:3: screen links codec, which the row screen does not allow: "
             "add it to the row or drop the link"),
            ("a link line linking an outside library its row does not name",
             {"storage/CMakeLists.txt": "add_library(storage STATIC)\n"
                                        "target_link_libraries(storage PUBLIC foundation netkit mediaframe "
                                        "SQLite::SQLite3)\n"},
             "storage/CMakeLists.txt:2: storage links SQLite (SQLite::SQLite3), which the row storage does "
             "not name: add it to the row or drop the link"),
            ("a target with no row",
             {"network/extra/CMakeLists.txt": "add_library(network_extra STATIC)\n"},
             "network/extra/CMakeLists.txt:1: the target network_extra has no row of the table: add its row"),
            ("a tool without a row",
             {"tools/gadget/main.cpp": ['"foundation/Exception.h"']},
             "tools/gadget/main.cpp:0: no row of the table or apart rule holds the tool tools/gadget/: "
             "add its row"),
            ("a tool including what its row does not link",
             {"tools/netprobe/Gallery.cpp": ['"app/ui/Buttons.h"']},
             'tools/netprobe/Gallery.cpp:2: "app/ui/Buttons.h" (app_ui): netprobe may include only netprobe, '
             "app, foundation, mediaframe, netkit, netwire, network, platform, storage, tools_common"),
            ("a host of the shared library including the control's insides",
             {"tools/controlhost/Live.cpp": ['"control/VelmoraCtrl.h"']},
             'tools/controlhost/Live.cpp:2: "control/VelmoraCtrl.h" (control): controlhost may include only '
             f"controlhost, {FACE_REACH}, velmora, velmora_face"),
            ("a host of the shared library including the control's windows",
             {"tools/controlhost/View.cpp": ['"control/qt/QtControlServices.h"']},
             'tools/controlhost/View.cpp:2: "control/qt/QtControlServices.h" (control_qt): controlhost may include '
             f"only controlhost, {FACE_REACH}, velmora, velmora_face"),
            ("the monitoring program including the control's dispatch table",
             {"monitor/Window.cpp": ['"control/automation/DispatchTable.h"']},
             'monitor/Window.cpp:2: "control/automation/DispatchTable.h" (control): monitor may include only '
             f"monitor, {SEAMS_REACH}"),
            ("a dialog including the main window's logic beside the seams",
             {"dialogs/Rules.cpp": ['"seams/MessageBoxes.h"', '"monitor/MainFrame.h"']},
             'dialogs/Rules.cpp:3: "monitor/MainFrame.h" (monitor): dialogs may include only '
             f"dialogs, {SEAMS_REACH}"),
            ("the seams including the main window's logic",
             {"seams/MessageBoxes.h": ['"monitor/MainFrame.h"']},
             'seams/MessageBoxes.h:2: "monitor/MainFrame.h" (monitor): seams may include only '
             f"seams, app, {FACE_REACH}, velmora_face"),
            ("the face including the control's insides",
             {"control/DataObjects.h": ['"control/VelmoraCtrl.h"']},
             'control/DataObjects.h:2: "control/VelmoraCtrl.h" (control): velmora_face may include only '
             f"velmora_face, {FACE_REACH}"),
            ("a host linking the static control beside the shared library",
             {"tools/controlhost/CMakeLists.txt": "add_executable(controlhost main.cpp)\n"
                                                  "target_link_libraries(controlhost PRIVATE velmora velmora_face "
                                                  "platform control Qt6::Widgets)\n"},
             "tools/controlhost/CMakeLists.txt:2: controlhost links control, which the row controlhost does not "
             "allow: add it to the row or drop the link"),
            ("a tool including test code",
             {"tools/netprobe/Hex.cpp": ['"tests/support/Hex.h"']},
             'tools/netprobe/Hex.cpp:2: "tests/support/Hex.h": a tool never includes tests/ or bench/'),
            ("the storage's oracle taking the engine's code",
             {"tools/strgworkload/Model.cpp": ['"storage/Storage.h"']},
             'tools/strgworkload/Model.cpp:2: "storage/Storage.h" (storage): '
             "strgworkload may include only strgworkload, foundation"),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                kept = {}
                for path in files:
                    full = os.path.join(self.root, path)
                    if os.path.exists(full):
                        with open(full, encoding="utf-8") as before:
                            kept[path] = before.read()
                plant(self.root, files)
                try:
                    status, violations, output = self.run_check()
                    self.assertEqual(status, 1, output)
                    self.assertEqual(violations, [expected])
                finally:
                    for path in files:
                        os.remove(os.path.join(self.root, path))
                    plant(self.root, kept)

    def test_rows_without_files_yet_and_empty_folders_pass(self):
        os.makedirs(os.path.join(self.root, "storage", "pager"))
        os.makedirs(os.path.join(self.root, "app", "lang"))
        self.assertEqual(self.run_check()[0], 0)


class Table(unittest.TestCase):
    Row = check_layers.Row

    def test_a_known_exception_is_let_through_and_only_that_include(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, {"foundation/Buffer.cpp": ['"network/Packet.h"', '"codec/Codec.h"']})
            exceptions = (("foundation/Buffer.cpp", "network/Packet.h", "planted"),)
            violations, _ = check_layers.check(root, check_layers.TARGETS, exceptions, [])
            self.assertEqual([(path, line) for path, line, _ in violations], [("foundation/Buffer.cpp", 3)])

    def test_links_come_along_but_outside_libraries_do_not(self):
        reach = check_layers.links_of(check_layers.TARGETS)
        self.assertIn("foundation", reach["screen_widgets"])
        self.assertNotIn("network", reach["storage"])
        screen = check_layers.owner("screen/X.h", check_layers.TARGETS)
        self.assertNotIn("FFmpeg", check_layers.allowed_outside(screen))

    def test_a_sealed_shared_library_brings_none_of_what_it_links(self):
        reach = check_layers.links_of(check_layers.TARGETS)
        for host in ("controlhost", "torvo2"):
            with self.subTest(host):
                self.assertIn("velmora", reach[host])
                self.assertIn("velmora_face", reach[host])
                self.assertFalse({"control", "control_qt", "codec", "screen"} & reach[host])
        self.assertIn("control", reach["velmora"])

    def test_a_file_entry_holds_that_file_alone(self):
        cases = [
            ("control/Velmora.h", "velmora_face"),
            ("control/DataObjects.h", "velmora_face"),
            ("control/DataObjects.cpp", "control"),
            ("control/automation/Variant.cpp", "velmora_face"),
            ("control/automation/Coerce.h", "control"),
            ("control/VelmoraCtrl.h", "control"),
            ("control/VelmoraExports.cpp", "velmora"),
        ]
        for path, target in cases:
            with self.subTest(path):
                self.assertEqual(check_layers.owner(path, check_layers.TARGETS).target, target)

    def test_a_table_with_a_cycle_or_an_unknown_target_is_refused(self):
        cycle = (self.Row("a", ("a/",), ("b",), ()), self.Row("b", ("b/",), ("a",), ()))
        with self.assertRaisesRegex(check_layers.TableError, "cycle: a -> b -> a"):
            check_layers.links_of(cycle)
        unknown = (self.Row("a", ("a/",), ("nowhere",), ()),)
        with self.assertRaisesRegex(check_layers.TableError, "a links nowhere, which has no row"):
            check_layers.links_of(unknown)
        outside = (self.Row("a", ("a/",), (), ("Boost",)),)
        with self.assertRaisesRegex(check_layers.TableError, "no outside library"):
            check_layers.links_of(outside)

    def test_a_document_is_current_only_with_the_table_as_printed(self):
        with tempfile.TemporaryDirectory() as folder:
            doc = os.path.join(folder, "map.md")
            with open(doc, "w", encoding="utf-8") as out:
                out.write(f"# Map\n\n{check_layers.DOC_BEGIN}\n| stale |\n{check_layers.DOC_END}\n\nAfter.\n")
            run = [sys.executable, SCRIPT]
            stale = subprocess.run(run + ["--check-doc", doc], capture_output=True, text=True, check=False)
            self.assertEqual(stale.returncode, 1, stale.stdout)
            self.assertIn("-| stale |", stale.stdout)
            subprocess.run(run + ["--write-doc", doc], check=True)
            current = subprocess.run(run + ["--check-doc", doc], capture_output=True, text=True, check=False)
            self.assertEqual(current.returncode, 0, current.stdout)
            with open(doc, encoding="utf-8") as written:
                text = written.read()
            self.assertTrue(text.startswith("# Map\n\n"))
            self.assertTrue(text.endswith(f"{check_layers.DOC_END}\n\nAfter.\n"))
            self.assertIn("| `storage` | `storage/` | foundation, netkit, mediaframe | - |", text)


if __name__ == "__main__":
    unittest.main()
