#!/usr/bin/env python3
"""The warning line of .ci/run: which phase grew most against the recorded figures."""
import importlib.util
import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
spec = importlib.util.spec_from_file_location(
    "ci_phase_growth", os.path.join(ROOT, "scripts", "ci-phase-growth.py"))
growth = importlib.util.module_from_spec(spec)
spec.loader.exec_module(growth)

DOC = """
# Performance
## CI
<!-- ci-phases -->
| phase | 2 cores, warm cache | 2 cores, cold | 8 cores, cold |
|---|---|---|---|
| `build (default)` | 300 s | 2700 s | 700 s |
| `tests (default)` | 400 s | 900 | 200 s |
| `build (asan)` | 60 s | — | 500 s |
| `tests (asan: parsers\|threads)` | 100 s | — | 80 s |
<!-- /ci-phases -->
"""


class PhaseGrowth(unittest.TestCase):
    def test_cases(self):
        columns = growth.recorded_columns(DOC)
        # The first column of a core count is the one held against (the warm figure for 2).
        self.assertEqual(columns[2]["build (default)"], 300)
        cases = [
            ("own core count", 2, [("build (default)", 350), ("tests (default)", 900)],
             "'tests (default)', 900 s against 400 s recorded for 2 cores (+500 s)"),
            ("nearest core count", 6, [("build (default)", 900), ("tests (default)", 250)],
             "'build (default)', 900 s against 700 s recorded for 8 cores (+200 s)"),
            ("a phase without a figure", 2, [("build (default)", 310), ("tests (tsan)", 500)],
             "'tests (tsan)', 500 s, a phase with no recorded figure"),
            ("a figure not recorded for that machine", 2, [("build (asan)", 90)],
             "'build (asan)', 90 s against 60 s"),
            ("a phase whose name holds a pipe", 8, [("tests (asan: parsers|threads)", 200)],
             "'tests (asan: parsers|threads)', 200 s against 80 s recorded for 8 cores (+120 s)"),
        ]
        for name, cores, phases, expected in cases:
            with self.subTest(name):
                self.assertIn(expected, growth.growth_line(phases, columns, cores))

    def test_a_document_without_the_table_is_an_error(self):
        with self.assertRaises(ValueError):
            growth.recorded_columns("# Performance\n")


if __name__ == "__main__":
    sys.exit(unittest.main())
