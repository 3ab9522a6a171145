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

# A tree that keeps every rule: each library includes itself, what it links and what links
# bring along, its own outside libraries; the test code includes the libraries freely.
CLEAN = {
    "foundation/Exception.h": ["<string>"],
    "network/kit/Condition.h": ['"foundation/Exception.h"'],
    "network/session/Dispatcher.cpp": ['"network/kit/Condition.h"', '"foundation/Exception.h"',
                                       '"codec/frame/MediaFrame.h"', '"storage/Storage.h"'],
    "codec/frame/MediaFrame.h": ['"foundation/Exception.h"'],
    "codec/h264/AvH264Decoder.cpp": ["<libavcodec/avcodec.h>", '"codec/frame/MediaFrame.h"',
                                     '"codec/audio/OpenAlOutput.h"'],
    "codec/audio/OpenAlOutput.h": ["<AL/alc.h>", '"foundation/Exception.h"'],
    "screen/Screen.h": ["<QImage>", "<QString>", '"codec/frame/MediaFrame.h"'],
    "screen/widgets/ScreenView.h": ["<QWidget>", '"screen/Screen.h"'],
    "tools/recsim/Core.cpp": ['"network/protocol/Packet.h"', '"network/socket/ByteBuffer.h"',
                              '"foundation/Exception.h"', '"tests/support/Hex.h"'],
    "tools/netprobe/Probe.cpp": ['"network/session/Dispatcher.h"', '"tools/recsim/Core.h"'],
    "tests/network/DispatcherTest.cpp": ['"tools/recsim/Core.h"', "<QWidget>"],
    "docs/notes.cpp": ['"tools/x.h"'],
}

TEST_CODE = "a library never includes test code (tools/, tests/, bench/)"

# Qt's module folders, planted so that the test does not depend on the host's Qt.
QT = {"QtCore/QString": "", "QtGui/QImage": "", "QtWidgets/QWidget": ""}


def plant(root, files):
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write("#pragma once\n" if path.endswith(".h") else "// planted\n")
            out.writelines(f"#include {include}\n" for include in includes)


class PlantedTree(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.root = os.path.join(self._folder.name, "repo")
        self.qt = os.path.join(self._folder.name, "qt")
        plant(self.root, CLEAN)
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
        self.assertIn("check-layers: 8 library files, 0 violations", output)

    def test_each_planted_violation_fails_with_its_file_line_and_rule(self):
        cases = [
            ("an upward include",
             {"foundation/Buffer.cpp": ["<cstring>", '"network/kit/Condition.h"']},
             'foundation/Buffer.cpp:3: "network/kit/Condition.h" (netkit): '
             "foundation may include only foundation"),
            ("a sideways include",
             {"watermark/Parser.cpp": ['"codec/frame/MediaFrame.h"']},
             'watermark/Parser.cpp:2: "codec/frame/MediaFrame.h" (mediaframe): '
             "watermark may include only watermark, foundation"),
            ("a class's own target is not its folder's",
             {"codec/audio/OpenAlOutput.cpp": ['"codec/frame/MediaFrame.h"']},
             'codec/audio/OpenAlOutput.cpp:2: "codec/frame/MediaFrame.h" (mediaframe): '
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
             "network may use none of QtCore, QtDBus, QtGui, QtWidgets, FFmpeg, OpenAL"),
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
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                plant(self.root, files)
                try:
                    status, violations, output = self.run_check()
                    self.assertEqual(status, 1, output)
                    self.assertEqual(violations, [expected])
                finally:
                    for path in files:
                        os.remove(os.path.join(self.root, path))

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
