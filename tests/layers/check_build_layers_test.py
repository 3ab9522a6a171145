#!/usr/bin/env python3
"""The build side of scripts/check-layers.py: a small tree of three libraries and a tool, each
case configured and built with CMake and Ninja, with one way around the table planted. The text
check alone misses every planted way; the build check must name each, and pass the clean tree."""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)
spec = importlib.util.spec_from_file_location("check_layers", os.path.join(SCRIPTS, "check-layers.py"))
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)
import build_graph  # noqa: E402

Row = check_layers.Row
ROWS = (
    Row("foundation", ("foundation/",), (), ()),
    Row("storage", ("storage/",), ("foundation",), ()),
    Row("control", ("control/",), ("storage", "foundation"), ()),
    Row("probe", ("tools/probe/",), ("control",), ()),
)

CLEAN = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(planted CXX)
add_subdirectory(foundation)
add_subdirectory(storage)
add_subdirectory(control)
add_subdirectory(tools/probe)
add_subdirectory(tests/storage)
include(cmake/ProjectTargets.cmake OPTIONAL)
""",
    "foundation/CMakeLists.txt": "add_library(foundation STATIC Base.cpp)\n"
                                 "target_include_directories(foundation PUBLIC ${PROJECT_SOURCE_DIR})\n",
    "foundation/Base.h": "#pragma once\ninline int base() { return 1; }\n",
    "foundation/Base.cpp": '#include "foundation/Base.h"\nint baseTwice() { return 2 * base(); }\n',
    "storage/CMakeLists.txt": "add_library(storage STATIC Store.cpp)\n"
                              "target_link_libraries(storage PUBLIC foundation)\n",
    "storage/Store.h": '#pragma once\n#include "foundation/Base.h"\nint store();\n',
    "storage/Store.cpp": '#include "storage/Store.h"\nint store() { return base(); }\n',
    "control/CMakeLists.txt": "add_library(control STATIC Control.cpp)\n"
                              "target_link_libraries(control PUBLIC storage foundation)\n",
    "control/Control.h": "#pragma once\nint control();\n",
    "control/Control.cpp": '#include "control/Control.h"\n#include "storage/Store.h"\n'
                           "int control() { return store(); }\n",
    "tools/probe/CMakeLists.txt": "add_executable(probe main.cpp)\ntarget_link_libraries(probe PRIVATE control)\n",
    "tools/probe/main.cpp": '#include "control/Control.h"\nint main() { return control() == 1 ? 0 : 1; }\n',
    "tests/storage/CMakeLists.txt": "add_executable(store_test StoreTest.cpp)\n"
                                    "target_link_libraries(store_test PRIVATE storage control)\n",
    "tests/storage/StoreTest.cpp": '#include "control/Control.h"\n#include "storage/Store.h"\n'
                                   "int main() { return store() == control() ? 0 : 1; }\n",
}

STORE_USES_CONTROL = '#include "storage/Store.h"\nint store() { return base(); }\n'


def plant_control_include(header_line):
    """storage/Store.cpp reading control's header through the line given."""
    return {"storage/Store.cpp": header_line + '\n#include "storage/Store.h"\nint store() { return base(); }\n'}


def appended(path, text):
    return {path: CLEAN.get(path, "") + text}


# Each way around the table: (name, the files it plants or replaces, what the check must say).
BYPASSES = (
    ("byte-order mark before the include", plant_control_include('\ufeff#include "control/Control.h"'),
     "storage reads control/Control.h"),
    ("include after a comment's end", plant_control_include('/* the control\n*/ #include "control/Control.h"'),
     "storage reads control/Control.h"),
    ("set_property LINK_LIBRARIES",
     appended("storage/CMakeLists.txt", "set_property(TARGET storage APPEND PROPERTY LINK_LIBRARIES control)\n"),
     "storage depends on control"),
    ("link_libraries before the target",
     {"storage/CMakeLists.txt": "link_libraries(control)\n" + CLEAN["storage/CMakeLists.txt"]},
     "storage depends on control"),
    ("link line in the tests' folder",
     appended("tests/storage/CMakeLists.txt", "target_link_libraries(storage PRIVATE control)\n"),
     "storage depends on control"),
    ("link line in a cmake/ file",
     {"cmake/ProjectTargets.cmake": "target_link_libraries(storage PRIVATE control)\n"},
     "storage depends on control"),
    ("target_sources from control/",
     appended("storage/CMakeLists.txt", "target_sources(storage PRIVATE ${PROJECT_SOURCE_DIR}/control/Extra.cpp)\n")
     | {"control/Extra.cpp": "int extra() { return 3; }\n"},
     "storage compiles control/Extra.cpp"),
    (".hxx and .cxx files",
     {"storage/CMakeLists.txt": "add_library(storage STATIC Store.cpp Bridge.cxx)\n"
                                "target_link_libraries(storage PUBLIC foundation)\n",
      "storage/Bridge.cxx": '#include "control/Bridge.hxx"\nint bridge() { return bridged(); }\n',
      "control/Bridge.hxx": "#pragma once\ninline int bridged() { return 4; }\n"},
     "storage reads control/Bridge.hxx"),
    ("include folder of control/",
     appended("storage/CMakeLists.txt", "target_include_directories(storage PRIVATE ${PROJECT_SOURCE_DIR}/control)\n")
     | plant_control_include("#include <Control.h>"),
     "storage searches the include folder control"),
    ("symlink to a control header", {"storage/Mirror.h": ("symlink", "../control/Control.h")}
     | plant_control_include('#include "storage/Mirror.h"'),
     "storage reads control/Control.h"),
    ("outside library by plain name", appended("storage/CMakeLists.txt", "target_link_libraries(storage PRIVATE z)\n"),
     "links -lz, which is no outside library of the table"),
)


def plant(root, files):
    for path, content in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if os.path.lexists(full):
            os.remove(full)
        if isinstance(content, tuple):
            os.symlink(content[1], full)
        else:
            with open(full, "w", encoding="utf-8") as out:
                out.write(content)


def configure_and_build(root):
    build = os.path.join(root, "build")
    build_graph.query(build)
    for command in (["cmake", "-S", root, "-B", build, "-G", "Ninja"], ["ninja", "-C", build]):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError(f"{' '.join(command)} failed:\n{done.stdout}\n{done.stderr}")
    return build


class BuildCheckTest(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            plant(root, files)
            build = configure_and_build(root)
            text, _ = check_layers.check(root, ROWS, (), [], apart=())
            return text, check_layers.build_violations(root, build, ROWS)

    def test_clean_tree_passes(self):
        text, built = self.check({})
        self.assertEqual([], text)
        self.assertEqual([], built)

    def test_every_bypass_fails(self):
        have_zlib = any(os.path.exists(os.path.join(folder, "libz.so"))
                        for folder in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"))
        cases = [case for case in BYPASSES if have_zlib or "-lz" not in case[2]]
        with ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda case: self.check(case[1]), cases))
        for (name, _, said), (_, built) in zip(cases, results):
            with self.subTest(name):
                texts = [text for _, _, text in built]
                self.assertTrue(any(said in text for text in texts), f"{name}: {texts}")

    def test_the_graph_needs_its_query(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            subprocess.run(["cmake", "-S", root, "-B", os.path.join(root, "build"), "-G", "Ninja"],
                           check=True, capture_output=True)
            with self.assertRaisesRegex(build_graph.GraphError, "configure it again"):
                build_graph.targets(os.path.join(root, "build"))


if __name__ == "__main__":
    unittest.main()
