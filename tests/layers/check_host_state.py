#!/usr/bin/env python3
"""A host of libvelmora.so holds none of the control's state: each count, singleton and cached
choice of the control is defined in the shared library and nowhere in the host's executable, so
the process has one of each. A name that the library no longer defines fails too: the list has
gone stale and must follow the control.

    check_host_state.py HOST LIBRARY
"""

import re
import subprocess
import sys

# (what it is, the demangled name as `nm -C` prints it)
STATE = (
    ("the count of live controls", r"velmora::\(anonymous namespace\)::controlsAlive"),
    ("the count of live data objects", r"velmora::\(anonymous namespace\)::liveCount"),
    ("the users of the codec libraries and the sound output",
     r"velmora::\(anonymous namespace\)::sharedServices\(\)::services"),
    ("the playback pacing singleton", r"codec::MediaSyncher::instance\(\)"),
    ("the JPEG encoder's stretch chosen once", r"velmora::StudioJpegEncoder::stretch\(.*\)::chosen"),
    ("the control itself", r"velmora::VelmoraCtrl::.*"),
    ("the dispatch table", r"velmora::dispatch::.*"),
)


def defined(binary):
    """The demangled names a binary defines, its local symbols included."""
    done = subprocess.run(["nm", "-C", "--defined-only", binary], capture_output=True, text=True, check=True)
    names = []
    for line in done.stdout.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            names.append(parts[2])
    return names


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    host, library = arguments
    in_host, in_library = defined(host), defined(library)
    failures = []
    for what, pattern in STATE:
        name = re.compile(pattern + "$")
        if not any(name.match(symbol) for symbol in in_library):
            failures.append(f"{library}: defines no {pattern} ({what}): the list is stale")
        found = [symbol for symbol in in_host if name.match(symbol)]
        if found:
            failures.append(f"{host}: defines {what} outside the shared library: {found[0]}"
                            + (f" and {len(found) - 1} more" if len(found) > 1 else ""))
    for failure in failures:
        print(failure)
    print(f"check_host_state: {len(STATE)} kinds of the control's state, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
