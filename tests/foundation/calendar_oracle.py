#!/usr/bin/env python3
"""Compares the calendar arithmetic and identifier forms of foundation-probe with Python's
datetime, calendar, email.utils and uuid modules over thousands of random values."""

import calendar
import datetime
import email.utils
import random
import subprocess
import sys
import uuid

EPOCH = datetime.datetime(1970, 1, 1)
MIN = datetime.datetime(1, 1, 1)
MAX = datetime.datetime(9999, 12, 31, 23, 59, 59)


def random_moment(rng, first_year, last_year):
    year = rng.randint(first_year, last_year)
    month = rng.randint(1, 12)
    day = rng.randint(1, calendar.monthrange(year, month)[1])
    return datetime.datetime(year, month, day, rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))


def fields(moment):
    return f"{moment.year} {moment.month} {moment.day} {moment.hour} {moment.minute} {moment.second}"


def main():
    probe = sys.argv[1]
    rng = random.Random(20081229)
    requests, expected = [], []

    def ask(request, answer):
        requests.append(request)
        expected.append(answer)

    for _ in range(4000):
        # Mostly the years recorders live in, some reaching back to year 1 and on to 9999.
        span = (1970, 2100) if rng.random() < 0.8 else (1, 9999)
        moment = random_moment(rng, *span)
        seconds = rng.choice([rng.randint(-10**6, 10**6), rng.randint(-10**11, 10**11), rng.randint(-86400, 86400)])
        try:
            moved = moment + datetime.timedelta(seconds=seconds)
            answer = fields(moved) if MIN <= moved <= MAX else None
        except OverflowError:
            # Before year 1 our calendar ends too; past 9999 Python has no answer to compare.
            answer = "unset" if seconds < 0 else None
        if answer is not None:
            ask(f"plus {fields(moment)} {seconds}", answer)

        other = random_moment(rng, *span)
        ask(f"since {fields(moment)} {fields(other)}", str(int((moment - other).total_seconds())))

        days = rng.randint(-20000, 20000)
        try:
            shifted = moment.date() + datetime.timedelta(days=days)
            ask(f"plusdays {moment.year} {moment.month} {moment.day} {days}",
                f"{shifted.year} {shifted.month} {shifted.day}")
        except OverflowError:
            pass

        ask(f"dow {moment.year} {moment.month} {moment.day}", str((moment.weekday() + 1) % 7))
        ask(f"dim {moment.year} {moment.month}", str(calendar.monthrange(moment.year, moment.month)[1]))
        ask(f"leap {moment.year}", "1" if calendar.isleap(moment.year) else "0")

        if moment.year >= 1970:
            stamp = calendar.timegm(moment.timetuple())
            ask(f"gmt {fields(moment)}", email.utils.formatdate(stamp, usegmt=True))

    for _ in range(500):
        text = str(uuid.uuid4())
        mixed = "".join(c.upper() if rng.random() < 0.5 else c for c in text)
        ask(f"uuid {mixed}", f"{uuid.UUID(text).bytes_le.hex()} {text}")

    for _ in range(200):
        requests.append("generate")
        expected.append(None)

    run = subprocess.run([probe], input="\n".join(requests) + "\n", capture_output=True, text=True, check=True)
    answers = run.stdout.splitlines()
    if len(answers) != len(requests):
        print(f"probe answered {len(answers)} lines for {len(requests)} requests", file=sys.stderr)
        return 1

    failures = 0
    for request, want, got in zip(requests, expected, answers):
        if request == "generate":
            stored, text = got.split()
            parsed = uuid.UUID(bytes_le=bytes.fromhex(stored))
            ok = parsed.version == 4 and parsed.variant == uuid.RFC_4122 and str(parsed) == text
            want = "a version-4 identifier whose stored bytes print as its text"
        else:
            ok = got == want
        if not ok:
            failures += 1
            if failures <= 20:
                print(f"{request!r}: expected {want!r}, got {got!r}", file=sys.stderr)
    print(f"{len(requests)} requests, {failures} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
