#!/usr/bin/env python3
"""Names the phase of a test run that grew most against the figures recorded in
docs/performance.md ("CI" section), for the warning .ci/run prints when a run grows too long.

    ci-phase-growth.py PHASES_TSV PERFORMANCE_MD CORES

PHASES_TSV is scripts/test.sh's build/test-phases.tsv (phase <tab> seconds). The recorded table
sits between the markers <!-- ci-phases --> and <!-- /ci-phases -->: a column per machine whose
header starts with its core count ("2 cores, ..."); the run is held against the column of its
own core count, else the nearest one."""
import re
import sys


def recorded_columns(markdown):
    match = re.search(r"<!-- ci-phases -->(.*?)<!-- /ci-phases -->", markdown, re.S)
    if not match:
        raise ValueError("no <!-- ci-phases --> table")
    # Cells split on the pipes that are not escaped; a phase name may hold one ("parsers\\|threads").
    rows = [[cell.strip().replace("\\|", "|") for cell in re.split(r"(?<!\\)\|", line.strip().strip("|"))]
            for line in match.group(1).splitlines() if line.strip().startswith("|")]
    header, body = rows[0], [row for row in rows[2:] if row]
    columns = {}
    for index, title in enumerate(header[1:], start=1):
        cores = re.match(r"(\d+) cores?", title)
        if not cores:
            continue
        figures = {}
        for row in body:
            seconds = re.match(r"(\d+)", row[index]) if index < len(row) else None
            if seconds:
                figures[row[0].strip("`")] = int(seconds.group(1))
        columns.setdefault(int(cores.group(1)), figures)
    return columns


def growth_line(phases, columns, cores):
    if not columns:
        return "no recorded phase figures to compare with"
    nearest = min(columns, key=lambda recorded: (abs(recorded - cores), recorded))
    recorded = columns[nearest]
    grown = [(seconds - recorded[name], name, seconds, recorded[name])
             for name, seconds in phases if name in recorded]
    new = [(seconds, name) for name, seconds in phases if name not in recorded]
    if not grown and not new:
        return "no phase of this run has a recorded figure"
    if new and (not grown or max(new)[0] > max(grown)[0]):
        seconds, name = max(new)
        return f"grew most: '{name}', {seconds} s, a phase with no recorded figure"
    delta, name, seconds, before = max(grown)
    return (f"grew most: '{name}', {seconds} s against {before} s recorded for {nearest} cores "
            f"({delta:+d} s)")


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as tsv:
        phases = [(name, int(seconds)) for name, seconds in
                  (line.rstrip("\n").split("\t") for line in tsv if line.strip())]
    with open(argv[2], encoding="utf-8") as doc:
        columns = recorded_columns(doc.read())
    print(growth_line(phases, columns, int(argv[3])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
