#!/usr/bin/env python3
"""Every command block of README.md and docs/*.md, run in order as a new user types it on a fresh
clone: the blocks' own words, in a clone of the checkout whose build/fixtures is empty (only what
an earlier block made is there), with the recorder simulator started as the text around a block
says, and each block's exit status and the file or line its text promises checked.

    doc_commands_check.py --root SRC [--only REGEX] [--leave-out REGEX] [--list]

The clone is a folder of links to the checkout's files, with build/default and build/artifacts
the checkout's own and build/fixtures a new empty folder; recsim and make-fixtures.sh take their
fixtures from it (TORVO_FIXTURES_DIR). Commands that configure or build the checkout itself
(scripts/run.sh, cmake) run in the checkout. Every block must be named by a rule below: a block
no rule names fails the check, so a new command in the documents is run from the day it is
written. Blocks that need a real device or a network outside the machine, and blocks that are
not commands (output, C++), are listed with the reason they are not run.
"""

import argparse
import os
import pathlib
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BLOCK_START = re.compile(r"^    \S")


def blocks_of(path):
    """The indented code blocks of a Markdown file: (first line number, lines without the indent)."""
    found = []
    lines = path.read_text(encoding="utf-8").split("\n")
    current = []
    previous_blank = True
    for number, line in enumerate(lines, 1):
        if line.startswith("    ") and (current or (previous_blank and BLOCK_START.match(line))):
            current.append((number, line[4:]))
        elif current and line.strip():
            found.append(current)
            current = []
        previous_blank = not line.strip()
    if current:
        found.append(current)
    return [(block[0][0], [text for _, text in block]) for block in found]


class Skip:
    """A block listed, not run, with the reason."""

    def __init__(self, reason):
        self.reason = reason


class Run:
    """A block run as a bash script.

    where: "clone" (the fresh clone) or "checkout" (commands that configure or build the checkout).
    recorder: recsim's arguments when the text says to run the simulator beside the block, or
      "inline" when the block starts it itself with a line ending in " &" (run by this check, so
      that its ports are known and it is ended afterwards).
    before: commands the text around the block asks for first (a copy of a named file).
    script: for a synopsis ("[--list] [VARIANT...]"), the command in the form the text describes
      first, in place of the block's text.
    last_runs: the block's last command runs until it is ended (a window program): it is started
      under xvfb-run, given until the file named by ready_file appears, then ended by SIGTERM.
    checks: functions of the run, each answering a fault or None.
    """

    def __init__(self, where="clone", recorder=None, before=(), checks=(), timeout=600,
                 last_runs=False, ready_file=None, script=None):
        self.script = script
        self.where = where
        self.recorder = recorder
        self.before = list(before)
        self.checks = list(checks)
        self.timeout = timeout
        self.last_runs = last_runs
        self.ready_file = ready_file


def exists(name):
    def check(run):
        path = run.cwd / name
        if not path.exists() or path.stat().st_mtime < run.started - 1:
            return f"{name} was not written"
        return None
    return check


def prints(pattern):
    def check(run):
        if not re.search(pattern, run.output, re.MULTILINE):
            return f"the output has no line matching {pattern!r}"
        return None
    return check


# The documents' placeholders, filled from the simulator's ports (recorder i's live, playback and
# setup ports) and its default password.
def fill(text, ports):
    text = text.replace("TORVO_PASSWORD=…", "TORVO_PASSWORD=1234")
    for index, (live, playback, setup) in enumerate(ports):
        text = text.replace(f"P{index + 1} …", f"{live} …")
    if ports:
        live, playback, setup = ports[0]
        text = re.sub(r"127\.0\.0\.1:P(\d)", lambda m: f"127.0.0.1:{ports[int(m.group(1)) - 1][0]}", text)
        text = text.replace("SETUP_PORT", str(setup)).replace("LIVE_PORT", str(live))
    return text


def host_ports(kind):
    """HOST:PORT of the text: the recorders' live ports in turn, or the first's playback port."""
    def filled(text, ports):
        text = fill(text, ports)
        index = 0

        def next_port(_):
            nonlocal index
            live, playback, _setup = ports[min(index, len(ports) - 1)]
            index += 1
            return f"127.0.0.1:{live if kind == 'live' else playback}"
        return re.sub(r"HOST:PORT", next_port, text)
    return filled


def playback_port(text, ports):
    text = fill(text, ports)
    return text.replace("127.0.0.1:P ", f"127.0.0.1:{ports[0][1]} ")


# The recorder mode's synopsis, as the text describes it: it listens, prints its port, and
# answers one client's login.
PEER_RECORDER = """\
python3 tools/peer/peer.py recorder --connections 1 >peer-recorder.out &
peer=$!
for _ in $(seq 100); do grep -q '^listening' peer-recorder.out && break; sleep 0.1; done
port=$(sed -n 's/^listening //p' peer-recorder.out)
TORVO_PASSWORD=1234 python3 tools/peer/peer.py client --port "$port" --password-env
wait "$peer"
cat peer-recorder.out
"""

NOT_A_COMMAND = "not a command"
SELF = ("the test command runs this check itself; it would run again inside its own run "
        "(its phases are timed in docs/performance.md)")

# (file, first line's pattern, what to do); the first rule whose file and pattern match a block
# applies.
RULES = [
    ("README.md", r"^bash scripts/run\.sh$",
     Run(where="checkout", timeout=1800, checks=[prints(r"build/artifacts/torvo2-demo\.png")])),
    ("README.md", r"^bash scripts/test\.sh( --full)?$", Skip(SELF)),
    ("README.md", r"^cmake --build --preset default && ctest --preset default -L network$",
     Run(where="checkout", timeout=3600, checks=[prints(r"100% tests passed")])),
    ("README.md", r"^bash scripts/fuzz\.sh fuzz_tracks$",
     Run(where="checkout", timeout=3600, checks=[prints(r"^fuzz\.sh: fuzz_tracks campaign took \d+ s, exit 0$")])),
    ("README.md", r"^env -u DISPLAY bash scripts/run\.sh$",
     Run(where="checkout", timeout=1800, checks=[prints(r"build/artifacts/torvo2-demo\.png")])),
    ("README.md", r"^bash tools/fixtures/make-fixtures\.sh cam704",
     Run(recorder=["--recorders", "2"], timeout=300,
         checks=[prints(r"^usage: netprobe"), prints(r"(?i)summary")])),
    ("README.md", r"^bash scripts/demo-playback\.sh build/default$",
     Run(timeout=600)),
    ("README.md", r"^TORVO_PASSWORD=… build/default/tools/netprobe/netprobe playback --target HOST:PORT",
     Run(recorder=[], timeout=300, checks=[exists("cam0.264")])),
    ("README.md", r"^bash scripts/demo-local-playback\.sh build/default$",
     Run(timeout=600, checks=[exists("cam0.264")])),
    ("README.md", r"^build/default/tools/netprobe/netprobe local --path '\\\\\.\\PHYSICALDRIVE0'",
     # "a copy of the disk image strg-disk.img named as the first drive"
     Run(before=["cp build/fixtures/strg-disk.img disk-copy.img"], timeout=300)),
    ("README.md", r"^build/default/tools/mkupgrade/mkupgrade --size 300000 pkg\.bin$",
     Run(recorder=[], timeout=300, checks=[exists("pkg.bin"), exists("out.cfg")])),
    ("README.md", r"^TORVO_PASSWORD=… xvfb-run\s-a build/default/tools/controlhost/controlhost setup",
     Run(recorder=[], timeout=300, checks=[exists("setup.png"), exists("out.cfg")])),
    ("README.md", r"^bash tools/fixtures/make-fixtures\.sh cam-solid",
     Run(recorder="inline", timeout=600,
         checks=[prints(r"^ALL "), exists("out.mp4"), exists("out.cfg")])),
    ("README.md", r"^build/default/tools/audio_check/audio_check$", Run(timeout=120)),
    ("README.md", r"^printf '\[general\]",
     Run(timeout=120, checks=[prints(r"^8000,1,")])),
    ("README.md", r"^build/default/tools/eventsend/eventsend --help$",
     Run(timeout=120, checks=[prints(r"^usage: eventsend")])),
    ("README.md", r"^tools/fixtures/make-fixtures\.sh --lnfkit=build/default/tools/lnfkit/lnfkit notifier-app$",
     # The window program runs until it is ended: SIGTERM ends it with status 0. Its instance lock
     # in the run's own XDG_RUNTIME_DIR says it has started.
     Run(timeout=300, last_runs=True, ready_file="torvo")),
    ("README.md", r"^build/default/tools/strgimage/strginspect backup\.strg disk\.img --json$",
     # The text's two images: the engine's backup container and a recorder disk image.
     Run(before=["cp build/fixtures/strg-backup.strg backup.strg", "cp build/fixtures/strg-disk.img disk.img"],
         timeout=300, checks=[prints(r'"verdict":"consistent".*"verdict":"consistent"')])),
    ("README.md", r"^truncate -s 256M d\.img$", Run(timeout=300)),
    ("README.md", r"^build/default/tools/strgtool/strgtool backup build/fixtures/cam352\.264 b\.strg",
     Run(timeout=300, checks=[exists("back.264")])),

    ("docs/recorder-simulator.md", r"^build/default/tools/recsim/recsim --recorders 3 --base-port 0 --duration 10$",
     Run(timeout=120, checks=[prints(r"^recorder 2 live=\d+ playback=\d+ setup=\d+\nready$"),
                              prints(r"^recorder 2 sessions live=0 playback=0 setup=0$")])),
    ("docs/recorder-simulator.md", r"^recorder 0 live=", Skip(NOT_A_COMMAND + ": the output of the command above")),
    ("docs/recorder-simulator.md", r"^recorder 0 live #0", Skip(NOT_A_COMMAND + ": a trace's lines")),
    ("docs/recorder-simulator.md", r"^build/default/tools/recsim/recsim --pace 0 &$",
     Run(recorder="inline", timeout=300, checks=[prints(r"^nb_read_frames=1800$")])),
    ("docs/recorder-simulator.md", r"^tools/fixtures/make-fixtures\.sh \[--list\] \[VARIANT\.\.\.\]$",
     Run(script="tools/fixtures/make-fixtures.sh --list", timeout=120, checks=[prints(r"^cam704$")])),
    ("docs/recorder-simulator.md", r"^python3 -c 'import sys; k=0; n=150000;",
     # Kind 0 as exported by netprobe setup above (controlhost's exports came later).
     Run(before=["TORVO_PASSWORD=1234 build/default/tools/netprobe/netprobe setup "
                 "--target 127.0.0.1:SETUP_PORT --export 0 out.cfg"], recorder=[], timeout=300)),
    ("docs/recorder-simulator.md", r"^python3 tools/peer/peer\.py client --port LIVE",
     Run(recorder=[], timeout=120, checks=[prints(r"^login ok$")],
         script="TORVO_PASSWORD=1234 python3 tools/peer/peer.py client --port LIVE_PORT --password-env")),
    ("docs/recorder-simulator.md", r"^python3 tools/peer/peer\.py recorder",
     Run(script=PEER_RECORDER, timeout=120, checks=[prints(r"^login ok user=admin")])),
    ("docs/recorder-simulator.md", r"^(auto |recsim::|options\.)", Skip(NOT_A_COMMAND + ": C++ of the in-process simulator")),

    # docs/performance.md reproduces measurements: long runs on a quiet machine (benchmarks of
    # minutes, whole CI runs of a clone in tens of minutes) whose figures are its tables.
    ("docs/performance.md", r"^(cmake --preset|cmake --build|build/default/bench/|taskset |git clone \. /tmp/ci-|"
                            r"TORVO_FIXTURES_DIR=\$\(mktemp -d\))",
     Skip("a measurement recipe: its figures need a quiet machine and minutes to hours; the benches' "
          "smoke runs (label bench-smoke) and the test command itself run in the tiers")),
]

# Blocks whose placeholders are filled otherwise than by fill().
FILLERS = {
    r"^TORVO_PASSWORD=… build/default/tools/netprobe/netprobe playback --target HOST:PORT": host_ports("playback"),
    r"^bash tools/fixtures/make-fixtures\.sh cam704": host_ports("live"),
    r"^build/default/tools/recsim/recsim --pace 0 &$": playback_port,
}



class Outcome:
    def __init__(self, cwd, started):
        self.cwd = cwd
        self.started = started
        self.output = ""
        self.status = None


class Recorder:
    """recsim in the background, started as a user would, ended by SIGTERM to its own id."""

    def __init__(self, clone, arguments, environment):
        self.log = tempfile.NamedTemporaryFile(prefix="recsim-", suffix=".out", delete=False)
        self.process = subprocess.Popen(arguments, cwd=clone, env=environment, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.ports = []
        deadline = time.monotonic() + 60  # a hang guard
        while time.monotonic() < deadline:
            text = pathlib.Path(self.log.name).read_text()
            if re.search(r"^ready$", text, re.MULTILINE):
                self.ports = [tuple(int(p) for p in m) for m in
                              re.findall(r"^recorder \d+ live=(\d+) playback=(\d+) setup=(\d+)$", text, re.MULTILINE)]
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("recsim did not get ready: " + pathlib.Path(self.log.name).read_text())

    def text(self):
        return pathlib.Path(self.log.name).read_text()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        os.unlink(self.log.name)


def make_clone(root, folder):
    """A fresh clone's view of the checkout: links to its files, its build tree, and an empty
    fixture folder."""
    clone = folder / "clone"
    clone.mkdir()
    for entry in root.iterdir():
        if entry.name in ("build", ".git"):
            continue
        (clone / entry.name).symlink_to(entry)
    (clone / "build").mkdir()
    (clone / "build" / "default").symlink_to(root / "build" / "default")
    (root / "build" / "artifacts").mkdir(parents=True, exist_ok=True)
    (clone / "build" / "artifacts").symlink_to(root / "build" / "artifacts")
    (clone / "build" / "fixtures").mkdir()
    return clone


def run_script(script, cwd, environment, timeout):
    completed = subprocess.run(["bash", "-eo", "pipefail", "-c", script], cwd=cwd, env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                               stdin=subprocess.DEVNULL)
    return completed.returncode, completed.stdout.decode(errors="replace")


def run_window_program(line, cwd, environment, ready_dir, timeout):
    """The last command of a block, a window program that runs until ended: under its own X
    server, ended by SIGTERM to its own id once it has started."""
    pid_file = pathlib.Path(tempfile.mkstemp(prefix="window-", suffix=".pid")[1])
    # The program replaces the shell, so the id written is the program's; a line that starts
    # with variables for the program execs through env, as exec takes no assignments before it.
    launch = "exec env " if re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", line) else "exec "
    wrapped = f"echo $$ >{shlex.quote(str(pid_file))}; {line.replace(' && ', ' && exec ', 1) if ' && ' in line else launch + line}"
    process = subprocess.Popen(["xvfb-run", "-a", "-s", "-noreset", "bash", "-c", wrapped], cwd=cwd, env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    output = b""
    deadline = time.monotonic() + timeout
    started = False
    while time.monotonic() < deadline and process.poll() is None:
        if ready_dir.exists() and any(ready_dir.iterdir()):
            started = True
            break
        readable, _, _ = select.select([process.stdout], [], [], 0.1)
        if readable:
            output += os.read(process.stdout.fileno(), 65536)
    if started:
        program = int(pid_file.read_text().strip())
        os.kill(program, signal.SIGTERM)
    else:
        process.terminate()
    rest, _ = process.communicate(timeout=120)
    pid_file.unlink()
    text = (output + rest).decode(errors="replace")
    if not started:
        return 1, text + "\n(the program did not start: nothing in " + str(ready_dir) + ")"
    return process.returncode, text


def run_block(rule, block_text, source, clone, root, base_environment, first_line):
    cwd = root if rule.where == "checkout" else clone
    environment = dict(base_environment)
    if rule.where == "checkout":
        # The checkout's own commands use its own fixture folder.
        environment.pop("TORVO_FIXTURES_DIR", None)
    outcome = Outcome(cwd, time.time())
    recorder = None
    lines = list(block_text)
    try:
        # The block's lines before its recorder is needed (the fixtures it serves) run first, as
        # the user who types them in order runs them before the simulator starts.
        if rule.recorder == "inline":
            start = next(i for i, line in enumerate(lines) if line.rstrip().endswith(" &"))
        else:
            start = next((i for i, line in enumerate(lines) if "make-fixtures.sh" not in line), 0)
        if rule.recorder is not None and start > 0:
            status, output = run_script("\n".join(lines[:start]), cwd, environment, rule.timeout)
            outcome.output = output
            if status != 0:
                outcome.status = status
                return [f"exit status {status}"], output
            lines = lines[start:]
            start = 0
        if rule.recorder == "inline":
            arguments = shlex.split(lines[start].rstrip()[:-1])
            del lines[start]
            recorder = Recorder(clone, arguments, environment)
        elif rule.recorder is not None:
            recorder = Recorder(clone, ["build/default/tools/recsim/recsim"] + rule.recorder, environment)
        ports = recorder.ports if recorder else []
        filler = next((f for pattern, f in FILLERS.items() if re.search(pattern, first_line)), fill)
        script = filler("\n".join(rule.before + ([rule.script] if rule.script else lines)), ports)
        if rule.last_runs:
            joined = script.replace("\\\n", " ").split("\n")
            runtime = pathlib.Path(tempfile.mkdtemp(prefix="runtime-"))
            runtime.chmod(0o700)
            environment["XDG_RUNTIME_DIR"] = str(runtime)
            status, output = run_script("\n".join(joined[:-1]), cwd, environment, rule.timeout)
            if status == 0:
                status, more = run_window_program(joined[-1], cwd, environment, runtime / rule.ready_file,
                                                  rule.timeout)
                output += more
            shutil.rmtree(runtime, ignore_errors=True)
        else:
            status, output = run_script(script, cwd, environment, rule.timeout)
        outcome.status, outcome.output = status, outcome.output + output
    except subprocess.TimeoutExpired as error:
        outcome.status, outcome.output = None, outcome.output + f"timed out after {error.timeout} s"
    except RuntimeError as error:
        outcome.status, outcome.output = None, outcome.output + str(error)
    finally:
        recorder_text = ""
        if recorder:
            recorder_text = recorder.text()
            recorder.stop()
    faults = []
    if outcome.status != 0:
        faults.append(f"exit status {outcome.status}")
    faults += [f for f in (check(outcome) for check in rule.checks) if f]
    if faults and recorder_text:
        # Only the simulator's own notes: its port lines and sessions are in the block's output.
        notes = "\n".join(line for line in recorder_text.splitlines() if line.startswith("recsim:"))
        outcome.output += "\n(recsim: " + (notes or "no notes") + ")"
    return faults, outcome.output


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--only", help="run only the blocks whose file:line or first line matches")
    parser.add_argument("--leave-out", help="leave out the blocks whose first line matches (while working on one)")
    parser.add_argument("--list", action="store_true", help="list the blocks and their rules; run nothing")
    arguments = parser.parse_args()
    root = arguments.root.resolve()

    documents = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    plan = []
    unnamed = []
    for document in documents:
        name = str(document.relative_to(root))
        for line, text in blocks_of(document):
            rule = next((r for f, pattern, r in RULES if f == name and re.search(pattern, text[0])), None)
            if rule is None:
                unnamed.append(f"{name}:{line}: {text[0]}")
            plan.append((name, line, text, rule))
    if unnamed:
        print("doc_commands_check: blocks no rule names (add a rule to tests/ci/doc_commands_check.py):")
        for entry in unnamed:
            print("  " + entry)
        return 1

    failures = 0
    with tempfile.TemporaryDirectory(prefix="doc-commands-") as folder:
        clone = make_clone(root, pathlib.Path(folder))
        environment = dict(os.environ)
        environment.pop("TORVO_PASSWORD", None)
        environment.pop("DISPLAY", None)
        environment["TORVO_FIXTURES_DIR"] = str(clone / "build" / "fixtures")
        for name, line, text, rule in plan:
            where = f"{name}:{line}"
            if arguments.only and not (re.search(arguments.only, where) or re.search(arguments.only, text[0])):
                continue
            if arguments.leave_out and re.search(arguments.leave_out, text[0]):
                continue
            if isinstance(rule, Skip):
                print(f"SKIP {where}: {text[0]}\n     {rule.reason}")
                continue
            if arguments.list:
                print(f"RUN  {where}: {text[0]}")
                continue
            started = time.monotonic()
            print(f"RUN  {where}: {text[0]}", flush=True)
            faults, output = run_block(rule, text, name, clone, root, environment, text[0])
            took = time.monotonic() - started
            if faults:
                failures += 1
                print(f"FAIL {where} ({took:.0f} s): {'; '.join(faults)}\n----\n{output[-6000:]}\n----", flush=True)
            else:
                print(f"ok   {where} ({took:.0f} s)", flush=True)
    print(f"doc_commands_check: {failures} block(s) failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
