#!/usr/bin/env python3
"""Reference for the sortable list's row order: the quicksort with the pivot in the middle, scans
bounded by hi and lo, and a swap only when the two texts differ, comparing UTF-16 code units.

Reads a JSON object {"texts": [...], "ascending": bool} on stdin and writes the JSON list of the
original row indices in their sorted order."""
import json
import sys


def units(text):
    data = text.encode("utf-16-le")
    return [data[k] | (data[k + 1] << 8) for k in range(0, len(data), 2)]


def main():
    request = json.load(sys.stdin)
    rows = [(units(text), index) for index, text in enumerate(request["texts"])]
    ascending = request["ascending"]

    def before(a, b):
        return a < b if ascending else a > b

    def quicksort(lo, hi):
        if lo >= hi:
            return
        pivot = rows[(lo + hi) // 2][0]
        i, j = lo, hi
        while i <= j:
            while i < hi and before(rows[i][0], pivot):
                i += 1
            while j > lo and before(pivot, rows[j][0]):
                j -= 1
            if i <= j:
                if rows[i][0] != rows[j][0]:
                    rows[i], rows[j] = rows[j], rows[i]
                i += 1
                j -= 1
        if lo < j:
            quicksort(lo, j)
        if i < hi:
            quicksort(i, hi)

    sys.setrecursionlimit(10000)
    quicksort(0, len(rows) - 1)
    json.dump([index for _, index in rows], sys.stdout)


if __name__ == "__main__":
    main()
