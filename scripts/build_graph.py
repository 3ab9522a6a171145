"""What a configured and built tree really is, read from CMake's file API (the code model) and
Ninja's record of the headers each object read: every target with its sources, include
folders, the targets it depends on, the libraries on its link line and the headers its objects
read. It judges nothing; scripts/check-layers.py compares it with the table.

The code model is written only for a tree configured while its query file exists: `query(build)`
plants the query, and the next configure (scripts/test.sh plants it before its first) answers it.
"""

import collections
import glob
import json
import os
import subprocess

QUERY = os.path.join(".cmake", "api", "v1", "query", "codemodel-v2")
REPLY = os.path.join(".cmake", "api", "v1", "reply")

# One target as built. Paths are real (links resolved) and absolute; `depends` names targets of
# the tree; `libraries` holds the link line's library fragments as written (for an archive of
# the tree, its target's name); `headers` every file its objects read, sources included.
Target = collections.namedtuple("Target", "name kind folder sources includes depends libraries headers")


class GraphError(Exception):
    pass


def query(build):
    """Plants the code model's query, so that the next configure of the tree answers it."""
    path = os.path.join(build, QUERY)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "a", encoding="utf-8").close()


def _reply(build, name):
    with open(os.path.join(build, REPLY, name), encoding="utf-8") as reply:
        return json.load(reply)


def _code_model(build):
    indexes = sorted(glob.glob(os.path.join(build, REPLY, "index-*.json")))
    if not indexes:
        query(build)
        raise GraphError(f"{build} holds no code model: configure it again (the query is planted now)")
    index = _reply(build, os.path.basename(indexes[-1]))
    for reply in index.get("objects", ()):
        if reply.get("kind") == "codemodel":
            return _reply(build, reply["jsonFile"])
    raise GraphError(f"{build}: the file API's reply has no code model")


def object_headers(build):
    """Every object file's read files as Ninja recorded them: {object path relative to the build
    folder: [real paths]}."""
    try:
        listing = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True,
                                 text=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        raise GraphError(f"cannot read {build}'s recorded headers: {error}") from error
    read = {}
    current = None
    for line in listing.split("\n"):
        if not line.strip():
            current = None
        elif not line[0].isspace():
            current = read.setdefault(line.split(":", 1)[0], [])
        elif current is not None:
            path = line.strip()
            current.append(os.path.realpath(path if os.path.isabs(path) else os.path.join(build, path)))
    return read


def targets(build):
    """The targets of a configured tree, by name, as Target."""
    build = os.path.realpath(build)
    model = _code_model(build)
    configuration = model["configurations"][0]
    source_root = os.path.realpath(model["paths"]["source"])
    described = {entry["id"]: _reply(build, entry["jsonFile"]) for entry in configuration["targets"]}
    names = {identity: target["name"] for identity, target in described.items()}
    archives = {}
    for target in described.values():
        for artifact in target.get("artifacts", ()):
            archives[os.path.realpath(os.path.join(build, artifact["path"]))] = target["name"]
    headers_of = object_headers(build)

    found = {}
    for target in described.values():
        folder = os.path.realpath(os.path.join(source_root, target["paths"]["source"]))
        sources = [os.path.realpath(os.path.join(source_root, source["path"]))
                   for source in target.get("sources", ()) if not source.get("isGenerated")]
        includes = sorted({os.path.realpath(include["path"]) for group in target.get("compileGroups", ())
                           for include in group.get("includes", ())})
        depends = sorted({names[dependency["id"]] for dependency in target.get("dependencies", ())})
        libraries = []
        for fragment in target.get("link", {}).get("commandFragments", ()):
            if fragment.get("role") != "libraries":
                continue
            written = fragment["fragment"].strip()
            path = os.path.realpath(written if os.path.isabs(written) else os.path.join(build, written))
            libraries.append(archives.get(path, written))
        object_folder = os.path.join(target["paths"]["build"], "CMakeFiles", target["name"] + ".dir") + "/"
        object_folder = object_folder.removeprefix("./")
        headers = sorted({header for object_path, read in headers_of.items()
                          if object_path.startswith(object_folder) for header in read})
        found[target["name"]] = Target(target["name"], target["type"], folder, sources, includes, depends,
                                       libraries, headers)
    return source_root, found
