"""The simulator's event datagrams, caught by a UDP listener on 127.0.0.1.

Usage: recsim_events_check.py RECSIM

Starts two simulated recorders that send 5 events each to the listener's port, waits for the 10
datagrams, stops the simulator by its process id and checks the fields of every datagram against
the live ports the simulator printed. Also checks that a port above 65535 is a usage error.
"""
import re
import signal
import socket
import subprocess
import sys

HANG_GUARD_SECONDS = 120


def fields_of(datagram):
    # Commas in a row separate once, as the receiver reads them.
    return [field for field in datagram.split(b"\0")[0].decode("utf-8").split(",") if field]


def main():
    recsim = sys.argv[1]
    bad = subprocess.run([recsim, "--events-to", "70000"], capture_output=True, timeout=HANG_GUARD_SECONDS)
    assert bad.returncode == 2, f"--events-to 70000 exited {bad.returncode}"

    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("127.0.0.1", 0))
    listener.settimeout(HANG_GUARD_SECONDS)
    port = listener.getsockname()[1]
    child = subprocess.Popen([recsim, "--recorders", "2", "--events-to", str(port), "--event-interval", "10",
                              "--event-count", "5"], stdout=subprocess.PIPE, text=True)
    try:
        live = {}
        for line in child.stdout:
            match = re.match(r"recorder (\d+) live=(\d+)", line)
            if match:
                live[f"Recorder {int(match.group(1)) + 1}"] = int(match.group(2))
            if line.strip() == "ready":
                break
        datagrams = [listener.recv(2048) for _ in range(10)]
    finally:
        child.send_signal(signal.SIGTERM)
        child.wait(timeout=HANG_GUARD_SECONDS)

    seen = {}
    for datagram in datagrams:
        fields = fields_of(datagram)
        assert len(fields) == 11, fields
        name, address, site_port = fields[0], fields[8], int(fields[9])
        assert name in ("Recorder 1", "Recorder 2"), name
        assert address == "127.0.0.1", address
        assert site_port == live[name], (name, site_port, live)
        seen.setdefault(name, []).append(int(fields[2]))
    assert sorted(seen) == ["Recorder 1", "Recorder 2"], seen
    for name, ids in seen.items():
        assert ids == [1, 2, 3, 4, 5], (name, ids)
    print("recsim events: 10 datagrams from", sorted(seen), "ports", live)


if __name__ == "__main__":
    main()
