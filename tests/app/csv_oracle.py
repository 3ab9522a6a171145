#!/usr/bin/env python3
"""Writes awkward rows through CsvWriter (app_csv_tool) and reads them back with python3's csv
module, which must find exactly the fields written; every line must end with CRLF."""
import csv
import io
import subprocess
import sys

ROWS = [
    ["plain", "with,comma", 'with "quotes"', "line\nbreak", "carriage\rreturn", "both\r\nends"],
    ["  leading spaces", "trailing spaces  ", "", "Ünïcode – ✓", "日本語,カンマ", '"'],
    [",", '""', "\n", "x"],
    ["single"],
    ["", ""],
    [""],
    ["last"],
]


def main(tool):
    stdin = "".join("\t".join(field.encode("utf-8").hex() for field in row) + "\n" for row in ROWS)
    written = subprocess.run([tool], input=stdin.encode(), stdout=subprocess.PIPE, check=True).stdout
    text = written.decode("utf-8")
    read = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    assert read == ROWS, "read back %r" % read
    # Every record ends with CRLF; a bare LF or CR appears only inside quoted fields.
    assert text.endswith("\r\n")
    assert text.count("\r\n") >= len(ROWS)
    assert "plain,\"with,comma\",\"with \"\"quotes\"\"\"" in text
    assert "  leading spaces,trailing spaces  ,," in text
    print("%d rows read back" % len(read))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
