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
- every state image of the main window's buttons and of the notification window's nine buttons
  (notifier/qt/TorvoCallback2Dlg.cpp) names a caption or a glyph, and every image that names one
  shows it: inside its edges some pixels are markedly brighter than its face, and the images of
  one state of different buttons differ, so that a user can tell the buttons apart;
- the seven event icons of the search results (image list 1 of lnf/default) are each drawn on
  the magenta key and all differ, so that a user can tell the event types apart;
- every text colour reads against the colour of its background role: the pop-up menus' item
  texts (style keys 6 and 7 over 0 and 1) at 4.5:1 or more, their disabled text (key 8 over 2)
  between 2:1 and 3:1, so that an enabled item never looks disabled; the screen's and the
  calendar's texts at 4.5:1 or more (WCAG's relative luminance and contrast ratio);
- app.ini has both programs' sections with both keys.
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pngrows import png_rows  # noqa: E402

SECTIONS = {"constants": "constants", "colors": "colors", "layouts": "layouts", "images": "images",
            "image_lists": "imageLists"}
# The notification program's own look: its sections in LnfIds.h carry this prefix.
CALLBACK_PREFIX = "callback_"


# A button's frame: its caption is looked for inside these edges.
FRAME = 3
# A caption pixel is at least this much brighter (sum of R, G and B) than the image's face.
CAPTION_CONTRAST = 150
FEWEST_CAPTION_PIXELS = 8


def caption_pixels(rows, face):
    """The pixels inside the frame that stand out brighter than the face's brightness."""
    inside = [sum(rgb) for row in rows[FRAME:len(rows) - FRAME] for rgb in row[FRAME:len(row) - FRAME]]
    return sum(1 for value in inside if value >= face + CAPTION_CONTRAST)


def check_faces(problems, lnf_folder):
    """Every image that names a caption or glyph shows one, and buttons of a state differ."""
    tree = ET.parse(os.path.join(lnf_folder, "Lnf.xml")).getroot()
    by_state = {}
    for entry in tree.iter("image"):
        face = entry.get("caption") or entry.get("glyph")
        if not face:
            continue
        path = os.path.join(lnf_folder, entry.get("file"))
        rows = png_rows(path)
        # The face is the entry's colour, which the kit fills the image with.
        colour = int(entry.get("color"), 16)
        face = sum((colour >> shift) & 0xFF for shift in (16, 8, 0))
        if caption_pixels(rows, face) < FEWEST_CAPTION_PIXELS:
            fail(problems, f"{entry.get('file')}: its caption or glyph '{face}' does not show")
        by_state.setdefault((entry.get("state"), entry.get("width"), entry.get("height")), {}) \
            .setdefault(face, set()).add(bytes(v for row in rows for rgb in row for v in rgb))
    for (state, width, height), faces in by_state.items():
        seen = {}
        for face, pictures in faces.items():
            for picture in pictures:
                if picture in seen and seen[picture] != face:
                    fail(problems, f"{lnf_folder}: '{face}' and '{seen[picture]}' look the same "
                                   f"({state}, {width} x {height})")
                seen[picture] = face


EVENT_ICONS_LIST = "1"
EVENT_ICON_COUNT = 7
MAGENTA_KEY = (0xFF, 0x00, 0xFF)
# An icon covers at least this many pixels of its cell.
FEWEST_ICON_PIXELS = 20


def bmp_rows(path):
    """The (R, G, B) rows, top first, of a 24-bit uncompressed BMP."""
    data = open(path, "rb").read()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        start = offset + y * stride
        rows.append([(data[start + 3 * x + 2], data[start + 3 * x + 1], data[start + 3 * x])
                     for x in range(width)])
    return rows[::-1] if height > 0 else rows


def check_event_icons(problems, lnf_folder):
    """Every event icon shows something, and no two look the same."""
    tree = ET.parse(os.path.join(lnf_folder, "Lnf.xml")).getroot()
    entry = next((e for e in tree.iter("imageList") if e.get("id") == EVENT_ICONS_LIST), None)
    if entry is None:
        fail(problems, f"{lnf_folder}: no event icon list {EVENT_ICONS_LIST}")
        return
    cx, cy = int(entry.get("cx")), int(entry.get("cy"))
    rows = bmp_rows(os.path.join(lnf_folder, entry.get("file")))
    if len(rows) != cy or len(rows[0]) < cx * EVENT_ICON_COUNT:
        fail(problems, f"{entry.get('file')}: not {EVENT_ICON_COUNT} frames of {cx} x {cy}")
        return
    seen = {}
    for index in range(EVENT_ICON_COUNT):
        frame = tuple(tuple(row[index * cx:(index + 1) * cx]) for row in rows)
        drawn = sum(1 for row in frame for rgb in row if rgb != MAGENTA_KEY)
        if drawn < FEWEST_ICON_PIXELS:
            fail(problems, f"{entry.get('file')}: event icon {index} is empty ({drawn} pixels)")
        if frame in seen:
            fail(problems, f"{entry.get('file')}: event icons {seen[frame]} and {index} look the same")
        seen.setdefault(frame, index)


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


def table_rows(problems, root, relative, pattern):
    """The rows of a button table the sources name as data; None when the file is not there."""
    table = os.path.join(root, relative)
    if not os.path.exists(table):
        return None
    rows = re.findall(pattern, open(table, encoding="utf-8").read())
    if not rows:
        fail(problems, f"{table}: no button rows found")
    return rows


def check_button_table(problems, lnf_folder, root):
    """The main window's buttons: each row's layout and its four state images."""
    rows = table_rows(problems, root, "monitor/MainButtons.cpp",
                      r"\{(\d+), ButtonKind::\w+, ButtonPlacement::\w+, (\d+), (\d+),")
    if not rows:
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
    check_faces_named(problems, tree, "lnf/default",
                      {i for _, _, first in rows for i in range(int(first), int(first) + 4)})


def check_faces_named(problems, tree, folder, ids):
    """The images of ids name a caption or a glyph."""
    for entry in tree.iter("image"):
        if int(entry.get("id", "0")) in ids and not (entry.get("caption") or entry.get("glyph")):
            fail(problems, f"{folder} image {entry.get('id')} ({entry.get('file')}) names no caption or glyph")


def check_callback_buttons(problems, lnf_folder, root):
    """The notification window's nine buttons: each state image names what it shows."""
    rows = table_rows(problems, root, "notifier/qt/TorvoCallback2Dlg.cpp",
                      r"\{TorvoCallback2Dlg::k\w+, \d+, \{(\d+), (\d+), (\d+), (\d+)\}\}")
    if not rows:
        return
    if len(rows) != 9:
        fail(problems, f"notifier/qt/TorvoCallback2Dlg.cpp: {len(rows)} button rows found, not 9")
    tree = ET.parse(os.path.join(lnf_folder, "Lnf.xml")).getroot()
    check_faces_named(problems, tree, "lnf/callback", {int(i) for row in rows for i in row})


# (text colour id, background colour id, lowest ratio, highest ratio or None, what it is)
TEXT_ROLES = [
    (121, 115, 4.5, None, "menu item text"),
    (122, 116, 4.5, None, "menu highlighted item text"),
    (123, 117, 2.0, 3.0, "menu disabled item text"),
    (111, 108, 4.5, None, "screen text"),
    (203, 200, 4.5, None, "calendar day text"),
]


def luminance(argb):
    """WCAG's relative luminance of a colour's red, green and blue."""
    def linear(channel):
        value = channel / 255
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue)


def contrast(a, b):
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def check_contrast(problems, lnf_folder):
    """Each text colour against its background role's colour."""
    tree = ET.parse(os.path.join(lnf_folder, "Lnf.xml")).getroot()
    colours = {int(e.get("id")): int(e.get("argb"), 16) for e in tree.iter("color") if e.get("argb")}
    for text, background, lowest, highest, what in TEXT_ROLES:
        if text not in colours or background not in colours:
            fail(problems, f"{lnf_folder}: {what}: colour {text} or {background} missing")
            continue
        ratio = contrast(colours[text], colours[background])
        if ratio < lowest or (highest is not None and ratio > highest):
            bounds = f"{lowest}:1 to {highest}:1" if highest is not None else f"at least {lowest}:1"
            fail(problems, f"{lnf_folder}: {what} ({text} on {background}) reads {ratio:.2f}:1, "
                           f"wants {bounds}")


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
    check_callback_buttons(problems, os.path.join(kit, "lnf", "callback"), root)
    for folder in ("default", "callback"):
        check_faces(problems, os.path.join(kit, "lnf", folder))
    check_event_icons(problems, os.path.join(kit, "lnf", "default"))
    check_contrast(problems, os.path.join(kit, "lnf", "default"))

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
