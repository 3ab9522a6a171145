#!/usr/bin/env python3
"""Every lock and every descriptor of the product code has its owner: a lock is a project
`Mutex` or `LeafMutex` whose guarded members say so (GUARDED_BY and its kin, checked by the
thread-safety build), or whose rule the analysis cannot hold says why in a `// lock rule:`
comment above it; a descriptor is held by `foundation::UniqueFd` or by a type that owns one.
Tools, tests and benchmarks are free.

    check_owners.py [--root DIR]     check (exit 1 on a finding)
    check_owners.py --self-test      the check on planted files
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

FREE = ("tests/", "tools/", "bench/", "cmake/", "scripts/", "docs/", "build/")
SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".hxx")

# The owners themselves: the project's locks wrap the standard ones, and these types own a
# descriptor through the socket interface that tests replace, closing it as UniqueFd would.
OWNERS = {
    "foundation/thread/Mutex.h": "the project's locks",
    "foundation/thread/SharedMutex.h": "the project's reader-writer lock",
    "foundation/UniqueFd.h": "the descriptor's owner",
    "network/socket/NetworkChannel.h": "a socket's owner, closed through the socket interface",
    "notifier/DatagramSocket.h": "a datagram socket's owner, closed through the socket interface",
}

# Raw copies a type cannot own, each with its reason.
RAW_COPIES = {
    ("platform/TerminationSignals.cpp", "handlerFd"):
        "the signal handler's copy of the pipe the object owns: a handler reaches only an atomic",
}


STANDARD_LOCK = re.compile(r"^\s*(?:(?:static|inline|mutable|constinit)\s+)*std::(?:recursive_|shared_|timed_|"
                           r"recursive_timed_|shared_timed_)?mutex\s+(\w+)\s*[;{=]")
PROJECT_LOCK = re.compile(r"^\s*(?:mutable\s+)?(?:foundation::)?(?:Mutex|LeafMutex|SharedMutex)\s+(\w+)\s*[;{=]")
DESCRIPTOR = re.compile(r"^\s*(?:mutable\s+)?(?:std::atomic<\s*)?(?:int|(?:network::)?SocketHandle)\s*>?\s+"
                        r"(_?\w*(?:fd|Fd|FD|socket|Socket|pipe|Pipe|descriptor|Descriptor|wakeup|Wakeup)\w*)"
                        r"\s*(?:[;{=]|GUARDED_BY)")
ANNOTATION = r"\b(?:GUARDED_BY|PT_GUARDED_BY|REQUIRES|REQUIRES_SHARED|ACQUIRED_AFTER|ACQUIRED_BEFORE|EXCLUDES|" \
             r"RETURN_CAPABILITY|ASSERT_CAPABILITY)\([^)]*\b{}\b"


def product_files(root):
    listed = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True)
    if listed.returncode == 0 and listed.stdout:
        names = listed.stdout.split()
    else:
        names = [os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                 for folder, _, files in os.walk(root) for name in files]
    return sorted(name for name in names if name.endswith(SUFFIXES) and not name.startswith(FREE)
                  and os.path.isfile(os.path.join(root, name)))


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        return source.read()


def pair_text(root, path):
    """The file with its header or source beside it: a member's annotations may stand in either."""
    stem = os.path.splitext(path)[0]
    texts = [read(root, path)]
    for suffix in SUFFIXES:
        other = stem + suffix
        if other != path and os.path.isfile(os.path.join(root, other)):
            texts.append(read(root, other))
    return "\n".join(texts)


def has_lock_rule(lines, index):
    """A `// lock rule:` comment on the declaration's line or in the comment block just above it."""
    if "// lock rule:" in lines[index]:
        return True
    above = index - 1
    while above >= 0 and lines[above].strip().startswith("//"):
        if "// lock rule:" in lines[above]:
            return True
        above -= 1
    return False


def findings(root):
    found = []
    for path in product_files(root):
        if path in OWNERS:
            continue
        lines = read(root, path).split("\n")
        together = None
        for index, line in enumerate(lines):
            where = f"{path}:{index + 1}"
            if (match := STANDARD_LOCK.match(line) or DESCRIPTOR.match(line)) and (path, match.group(1)) in RAW_COPIES:
                continue
            if match := STANDARD_LOCK.match(line):
                found.append(f"{where}: std lock {match.group(1)}: take a foundation::Mutex or LeafMutex, "
                             "which the thread-safety build can name")
            elif match := PROJECT_LOCK.match(line):
                name = match.group(1)
                together = together if together is not None else pair_text(root, path)
                if has_lock_rule(lines, index):
                    continue
                if not re.search(ANNOTATION.format(re.escape(name)), together):
                    found.append(f"{where}: lock {name} guards nothing the analysis knows: annotate what it "
                                 "guards, or say why it cannot be in a `// lock rule:` comment")
            elif match := DESCRIPTOR.match(line):
                found.append(f"{where}: descriptor {match.group(1)} held raw: hold it in a foundation::UniqueFd")
    return found


PLANTED = {
    "foundation/thread/Mutex.h": ("    std::mutex _mutex;\n", 0),
    "storage/Good.h": ("    foundation::Mutex _mutex;\n    int _count GUARDED_BY(_mutex);\n"
                       "    foundation::UniqueFd _fd;\n", 0),
    "storage/Ruled.h": ("    // lock rule: orders the condition's wait; what it orders are atomics.\n"
                        "    foundation::Mutex _mutex;\n", 0),
    "storage/Split.h": ("    mutable foundation::Mutex _mutex;\n", 0),
    "storage/Split.cpp": ("int Split::count() const REQUIRES(_mutex) { return 1; }\n", 0),
    "storage/Raw.h": ("    std::mutex _lock;\n    static std::shared_mutex gate;\n", 2),
    "storage/Bare.h": ("    foundation::Mutex _mutex;\n    int _count;\n", 1),
    "storage/Gate.h": ("    foundation::SharedMutex _gate;\n    LeafMutex _leaf;\n", 2),
    "storage/Fd.h": ("    int _fd = -1;\n    int pipeFd;\n    std::atomic<SocketHandle> _socket{-1};\n"
                     "    int _count = 0;\n", 3),
    "tools/x/Tool.h": ("    std::mutex _mutex;\n    int _fd;\n", 0),
}


def self_test():
    with tempfile.TemporaryDirectory() as root:
        for path, (text, _) in PLANTED.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        found = findings(root)
        failed = False
        for path, (_, expected) in PLANTED.items():
            count = sum(1 for line in found if line.startswith(path + ":"))
            if count != expected:
                print(f"self-test: {path}: {count} findings, expected {expected}: {found}")
                failed = True
        print("check_owners self-test:", "failed" if failed else "passed")
        return 1 if failed else 0


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--self-test", action="store_true")
    options = parser.parse_args(arguments)
    if options.self_test:
        return self_test()
    found = findings(os.path.abspath(options.root))
    for line in found:
        print(line)
    print(f"check_owners: {len(found)} finding{'' if len(found) == 1 else 's'}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
