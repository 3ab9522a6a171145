#!/usr/bin/env python3
"""A hostile client of the program channel, as another program would be.

    channel_client.py SOCKET PAYLOAD [--repeat N]

Connects, sends PAYLOAD (Python escapes such as \\n are decoded; --repeat sends it N times in
one write), then reads until the server closes. Prints "ready" once connected and sent, then the
reply as one line ("reply: ..." with the bytes received, escaped) and "closed".
"""
import socket
import sys


def main():
    path, payload = sys.argv[1], sys.argv[2].encode("latin-1").decode("unicode_escape").encode("latin-1")
    if len(sys.argv) == 5 and sys.argv[3] == "--repeat":
        payload *= int(sys.argv[4])
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.settimeout(120)  # a hang guard only
    client.connect(path)
    if payload:
        client.sendall(payload)
    print("ready", flush=True)
    received = b""
    while True:
        chunk = client.recv(4096)
        if not chunk:
            break
        received += chunk
    print("reply: " + received.decode("latin-1").encode("unicode_escape").decode("ascii"), flush=True)
    print("closed", flush=True)


if __name__ == "__main__":
    main()
