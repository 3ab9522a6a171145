#!/usr/bin/env python3
"""Fails when library code compares a reason or a state with a bare number.

Reasons, states and message numbers each have one home (network/session/DisconnectReason.h,
control/Velmora.h's enumerations, the screen's tile states, the playback client's stop codes); a
bare `reason == 8` says nothing to its reader and goes stale when the home changes. A variable
or member named `reason`, `state` or `connectionState` (or a call of `state()`) compared with an
integer literal, on either side, is refused, and so is a `case` with a number in a switch on
one of them.

    tests/layers/check_named_reasons.py [--root DIR]   check (exit 1 on a finding)
    tests/layers/check_named_reasons.py --self-test    run the table of cases below
"""

import argparse
import os
import re
import sys

NAMES = r"(?:reason|state|connectionState)"
# The name, as a variable, a member or a call: `reason`, `stopped.reason`, `tile->state()`.
OPERAND = rf"(?<![\w.>])(?:[A-Za-z_]\w*(?:\([^()]*\))?(?:\.|->))*_?{NAMES}\b(?:\(\))?"
NUMBER = r"-?(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*\b"
# Spaced as the formatter spaces a comparison, so that `array<int, 4> state` is no `4 > state`.
COMPARISON = r"(?:\s*(?:==|!=|<=|>=)\s*|\s+[<>]\s+)"
BARE = re.compile(rf"{OPERAND}{COMPARISON}{NUMBER}|(?<![\w.]){NUMBER}{COMPARISON}{OPERAND}")
SWITCH = re.compile(rf"\bswitch\s*\(\s*{OPERAND}\s*\)")
CASE = re.compile(rf"\bcase\s+{NUMBER}\s*:")

# The library folders: everything of ours but the tests, the tools and what holds no code.
NOT_LIBRARIES = ("tools", "tests", "bench", "scripts", "cmake", "docs", "build")
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".inl", ".ipp")


def code_lines(text):
    """The lines of a source with comments and the contents of strings and characters blanked,
    numbered from 1."""
    out = []
    index, length = 0, len(text)
    while index < length:
        char = text[index]
        pair = text[index:index + 2]
        if pair == "//":
            end = text.find("\n", index)
            end = length if end < 0 else end
        elif pair == "/*":
            end = text.find("*/", index + 2)
            end = length if end < 0 else end + 2
        elif char == '"' or (char == "'" and not (index and (text[index - 1].isalnum() or text[index - 1] == "_"))):
            end = index + 1
            while end < length and text[end] != char and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, length)
            out.append(char + " " * (end - index - 2) + char)
            index = end
            continue
        else:
            out.append(char)
            index += 1
            continue
        out.append("".join(c if c == "\n" else " " for c in text[index:end]))
        index = end
    return enumerate("".join(out).split("\n"), 1)


def findings(text):
    """(line, text) of each bare number compared with a reason or a state."""
    found = []
    switch_depth = []  # brace depths at which a switch on a reason or a state opened
    depth = 0
    for number, line in code_lines(text):
        for match in BARE.finditer(line):
            found.append((number, match.group(0)))
        if switch_depth and CASE.search(line) and depth == switch_depth[-1] + 1:
            found.append((number, CASE.search(line).group(0)))
        opened = SWITCH.search(line)
        for index, char in enumerate(line):
            if char == "{":
                if opened and index > opened.end() - 1 and (not switch_depth or switch_depth[-1] != depth):
                    switch_depth.append(depth)
                    opened = None
                depth += 1
            elif char == "}":
                depth -= 1
                if switch_depth and switch_depth[-1] == depth:
                    switch_depth.pop()
    return found


def library_files(root):
    for name in sorted(os.listdir(root)):
        if name.startswith(".") or name in NOT_LIBRARIES or not os.path.isdir(os.path.join(root, name)):
            continue
        for folder, subfolders, files in os.walk(os.path.join(root, name)):
            subfolders.sort()
            for file in sorted(files):
                if file.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, file), root).replace(os.sep, "/")


def check(root):
    problems = []
    for path in library_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, text in findings(source.read()):
                problems.append(f"{path}:{number}: {text}: name the value from its home "
                                "(DisconnectReason.h, Velmora.h's enumerations, ...)")
    return problems


# (what it shows, source, the findings' lines)
CASES = (
    ("a reason against a number", "if (reason == 8 || reason == 10) {}", [1, 1]),
    ("a number against a reason", "return 3 != reason;", [1]),
    ("a member and a call", "a = tile.state().connectionState != 3;\nb = stopped.reason >= 1;", [1, 2]),
    ("a pointer's member", "if (_screen->tile(n).state().connectionState == 2) {}", [1]),
    ("a hexadecimal number and a suffix", "ok = state == 0x10 || state < 4u;", [1, 1]),
    ("the choice of a reason", "put(reason == 3 ? 10 : reason);", [1]),
    ("a switch on a reason with numbered cases",
     "switch (reason) {\n    case 3:\n        break;\n    case kReasonTimedOut:\n        break;\n}", [2]),
    ("a named value passes", "if (reason == vlmDisconnectTimeout || state != kTileConnected) {}", []),
    ("a name that merely ends like one passes", "if (stateCount == 2 || treason > 1) {}", []),
    ("a loop over other states passes", "for (int index = 0; index < 4; ++index) {}", []),
    ("comments, strings and characters pass",
     "// don't: reason == 8\ntrace(\"state == 3\");\n/* state == 1\n */ c = '\\'';\nx = reason == 5;", [5]),
    ("shifts and a template's size pass", "mask = state << 2 >> 1;\nstd::array<int, 4> state;", []),
    ("a switch on something else with numbered cases passes",
     "switch (code) {\n    case 3:\n        break;\n}", []),
)


def self_test():
    failed = 0
    for name, source, lines in CASES:
        got = [number for number, _ in findings(source)]
        if got != lines:
            failed += 1
            print(f"check_named_reasons self-test: {name}: findings on lines {got}, expected {lines}")
    print(f"check_named_reasons self-test: {len(CASES) - failed} of {len(CASES)} cases pass")
    return 1 if failed else 0


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--self-test", action="store_true", help="run the table of cases")
    options = parser.parse_args(arguments)
    if options.self_test:
        return self_test()
    problems = check(os.path.abspath(options.root))
    for problem in problems:
        print(problem)
    print(f"check_named_reasons: {len(problems)} bare number{'' if len(problems) == 1 else 's'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
