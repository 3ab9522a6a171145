#!/usr/bin/env python3
"""Checks that the placeholder kit is complete and well-formed.

usage: kit_check.py KIT_FOLDER SOURCE_ROOT

- the kit's Lnf.xml files (lnf/default, and lnf/callback of the notification program) validate
  against tools/lnfkit/lnf.xsd (xmllint);
- every .lng is valid UTF-8 (iconv);
- every "IDS_..." literal in app/, monitor/, dialogs/ and notifier/ is a key of every .lng;
- every id of app/lnf/LnfIds.h is present in its section (the callback_ sections in
  lnf/callback);
- every layout and state image of the main window's button table (monitor/MainButtons.cpp),
  which names them as data, is present in lnf/default;
- `file` reports every image as PNG or BMP with the size the XML gives;
- app.ini has both programs' sections with both keys.
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

SECTIONS = {"constants": "constants", "colors": "colors", "layouts": "layouts", "images": "images",
            "image_lists": "imageLists"}
# The notification program's own look: its sections in LnfIds.h carry this prefix.
CALLBACK_PREFIX = "callback_"


def fail(problems, text):
    problems.append(text)


def lng_keys(path):
    keys = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("\r")[0].strip(" ")
            if line.startswith(";"):
                continue
            m = re.search(r"\[([^\]]*)\]", line)
            if m:
                keys.add(m.group(1))
    return keys


def source_literals(root):
    found = set()
    for folder in ("app", "monitor", "dialogs", "notifier"):
        base = os.path.join(root, folder)
        for dirpath, _, files in os.walk(base):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                        found.update(re.findall(r'"(IDS_[A-Z0-9_]+)"', f.read()))
    return found


def lnf_ids(root, prefix=""):
    """The ids LnfIds.h names, per Lnf.xml section, of the sections with the prefix."""
    text = open(os.path.join(root, "app/lnf/LnfIds.h"), encoding="utf-8").read()
    ids = {}
    for section, body in re.findall(r"namespace (\w+) \{(.*?)\}  // namespace", text, re.S):
        if not section.startswith(prefix) or section[len(prefix):] not in SECTIONS:
            continue
        section = section[len(prefix):]
        values = dict(re.findall(r"inline constexpr int (k\w+) = (-?\d+);", body))
        wanted = set()
        for name, value in values.items():
            if name.endswith("First"):
                count = int(values[name[:-5] + "Count"])
                wanted.update(range(int(value), int(value) + count))
            elif not name.endswith("Count"):
                wanted.add(int(value))
        ids[SECTIONS[section]] = wanted
    return ids


def check_lnf(problems, lnf_folder, root, prefix):
    """Checks one look-and-feel folder; answers the number of its images."""
    lnf_xml = os.path.join(lnf_folder, "Lnf.xml")
    r = subprocess.run(["xmllint", "--noout", "--schema", os.path.join(root, "tools/lnfkit/lnf.xsd"), lnf_xml],
                       capture_output=True, text=True)
    if r.returncode != 0:
        fail(problems, "xmllint: " + r.stderr.strip())
        return 0

    tree = ET.parse(lnf_xml).getroot()
    for section, wanted in lnf_ids(root, prefix).items():
        node = tree.find(".//" + section)
        present = {int(e.get("id", "0")) for e in node} if node is not None else set()
        missing = sorted(wanted - present)
        if missing:
            fail(problems, f"{lnf_xml} section {section} lacks ids {missing}")

    for kind, tag in (("PNG", "image"), ("BMP", "imageList")):
        for entry in tree.iter(tag):
            path = os.path.join(lnf_folder, entry.get("file"))
            if tag == "image":
                size = (int(entry.get("width")), int(entry.get("height")))
            else:
                size = (int(entry.get("cx")) * int(entry.get("count")), int(entry.get("cy")))
            described = subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout
            expected = f"{size[0]} x {size[1]}"
            if kind == "PNG" and not (described.startswith("PNG image data") and expected in described):
                fail(problems, f"{entry.get('file')}: {described.strip()} (expected PNG {expected})")
            if kind == "BMP" and not (described.startswith("PC bitmap") and f"{expected} x 24" in described):
                fail(problems, f"{entry.get('file')}: {described.strip()} (expected 24-bit BMP {expected})")
    return sum(1 for _ in tree.iter("image"))


def check_button_table(problems, lnf_folder, root):
    """The main window's buttons: each row's layout and its four state images."""
    table = os.path.join(root, "monitor/MainButtons.cpp")
    if not os.path.exists(table):
        return
    rows = re.findall(r"\{(\d+), ButtonKind::\w+, ButtonPlacement::\w+, (\d+), (\d+),",
                      open(table, encoding="utf-8").read())
    if not rows:
        fail(problems, f"{table}: no button rows found")
        return
    tree = ET.parse(os.path.join(lnf_folder, "Lnf.xml")).getroot()
    layouts = {int(e.get("id", "0")) for e in tree.find("layouts")}
    images = {int(e.get("id", "0")) for e in tree.find("images")}
    for command, layout, first in rows:
        if int(layout) not in layouts:
            fail(problems, f"button {command}: layout {layout} is not in lnf/default")
        missing = [i for i in range(int(first), int(first) + 4) if i not in images]
        if missing:
            fail(problems, f"button {command}: images {missing} are not in lnf/default")


def main():
    kit, root = sys.argv[1], sys.argv[2]
    problems = []
    lang = os.path.join(kit, "lang")
    languages = sorted(f for f in os.listdir(lang) if f.lower().endswith(".lng"))
    if not languages:
        fail(problems, "no language files in " + lang)
    literals = source_literals(root)
    for name in languages:
        path = os.path.join(lang, name)
        r = subprocess.run(["iconv", "-f", "UTF-8", "-t", "UTF-8", path], capture_output=True)
        if r.returncode != 0:
            fail(problems, f"{name}: not UTF-8")
            continue
        missing = sorted(literals - lng_keys(path))
        if missing:
            fail(problems, f"{name} lacks {', '.join(missing)}")

    images = 0
    for folder, prefix in (("default", ""), ("callback", CALLBACK_PREFIX)):
        images += check_lnf(problems, os.path.join(kit, "lnf", folder), root, prefix)

    check_button_table(problems, os.path.join(kit, "lnf", "default"), root)

    ini = open(os.path.join(kit, "app.ini"), encoding="utf-8").read()
    for section in ("TORVO2", "TORVOCallback2"):
        m = re.search(r"^\[" + section + r"\]\n(.*?)(?=^\[|\Z)", ini, re.M | re.S)
        if not m:
            fail(problems, f"app.ini lacks [{section}]")
            continue
        for key in ("Language", "Lnf"):
            if not re.search(r"^" + key + r"=\S", m.group(1), re.M):
                fail(problems, f"app.ini [{section}] lacks {key}")

    for problem in problems:
        print("kit-check:", problem)
    if not problems:
        print(f"kit-check: {len(languages)} language files, {len(literals)} keys from the sources, "
              f"{images} images checked")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
