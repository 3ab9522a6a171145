#!/usr/bin/env python3
"""Every X server the tests and the demonstration scripts start through xvfb-run runs with
-noreset. By default Xvfb resets when its last client leaves, and a client that connects during
the reset is dropped: a check that polls the screen with xdotool while a Qt program starts leaves
the server without clients between two polls, and the program, finding no display, aborts.

    x_server_check.py --root DIR    the tree's CMakeLists.txt, Python checks and shell scripts
    x_server_check.py --self-test   the rule on a table of lines
"""

import argparse
import pathlib
import re
import sys

# "${XVFB_RUN} -a", "xvfb-run -a" and the argument list "xvfb-run", "-a": a start, not a mention.
START = re.compile(r'(?:\$\{XVFB_RUN\}|\bxvfb-run)"?,?\s+"?-a\b')
COMMENT = re.compile(r"^\s*#")


def faults(text):
    """The numbers of the lines that start a server without -noreset."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        if COMMENT.match(line) or not START.search(line):
            continue
        if "-noreset" not in line:
            found.append(number)
    return found


def sources(root):
    own = pathlib.Path(__file__).resolve()
    for pattern in ("tests/**/CMakeLists.txt", "tests/**/*.py", "scripts/*.sh"):
        yield from (path for path in sorted(root.glob(pattern)) if path.resolve() != own)


CASES = (
    # (line, a fault)
    ('        COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${Python3_EXECUTABLE}', True),
    ('        COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24 -noreset" ${Python3_EXECUTABLE}', False),
    ("        COMMAND ${XVFB_RUN} -a $<TARGET_FILE:notifier_window_test>", True),
    ('    arguments = ["xvfb-run", "-a", controlhost, "live"]', True),
    ('X_SERVER = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset"]', False),
    ('    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0"', True),
    ('    print("check.py: run under xvfb-run -a -s -noreset dbus-run-session --")', False),
    ("# Tests that start an X server through `xvfb-run -a` take turns", False),
    ("find_program(XVFB_RUN xvfb-run)", False),
    ('    command -v xvfb-run >/dev/null || fail "no xvfb-run"', False),
)


def self_test():
    wrong = [(line, fault) for line, fault in CASES if bool(faults(line)) != fault]
    for line, fault in wrong:
        print(f"x_server_check.py: {'missed' if fault else 'wrongly flagged'}: {line}", file=sys.stderr)
    return 1 if wrong else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", type=pathlib.Path)
    parser.add_argument("--self-test", action="store_true")
    options = parser.parse_args()
    if options.self_test:
        return self_test()
    if options.root is None:
        parser.error("--root or --self-test")
    status = 0
    starts = 0
    for path in sources(options.root):
        text = path.read_text(encoding="utf-8")
        starts += sum(1 for line in text.splitlines() if not COMMENT.match(line) and START.search(line))
        for number in faults(text):
            print(f"{path.relative_to(options.root)}:{number}: xvfb-run starts a server without -noreset",
                  file=sys.stderr)
            status = 1
    if starts == 0:
        print("x_server_check.py: no xvfb-run start found; the patterns have gone stale", file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
