#!/usr/bin/env python3
"""An independent peer for the recorder protocol's common layer, written from the wire layout.

Client mode logs in to a recorder (or to recsim) and prints "login ok":

    python3 tools/peer/peer.py client --port LIVE [--user U] [--password-env]

Recorder mode serves the handshake and the login on 127.0.0.1, for our client to log in to:

    python3 tools/peer/peer.py recorder [--port P] [--connections N]

It prints "listening <port>" first, then one line per event. Both modes use only socket,
struct and hashlib.md5 for the protocol, so that they share no code with the C++ side.

Passwords come from TORVO_PASSWORD (--password-env) or a 0600 file (--password-file), never
from the command line; without either, the test default "1234" is used.
"""

import argparse
import hashlib
import os
import socket
import stat
import struct
import sys

MAGIC = 0x0617
HEADER = struct.Struct(">HHI")
MAX_PAYLOAD = 0x100000
DEFAULT_USER = "admin"
DEFAULT_PASSWORD = "1234"
LONGEST_TEXT = 16  # user names and passwords count with their first 16 characters

T_HANDSHAKE, T_LOGIN, T_LOGIN_REPLY, T_FIN, T_ALIVE, T_CHANNEL_FULL, T_UNSUPPORTED = 1, 2, 3, 6, 7, 8, 9


class ProtocolError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Packets and primitive encodings

def packet(ptype, payload=b""):
    """Header (magic, type, payload length) and the payload padded with zeros to 4 bytes."""
    padded = payload + b"\0" * (-len(payload) % 4)
    return HEADER.pack(MAGIC, ptype, len(padded)) + padded


def pstring(text):
    """u16 number of characters, the characters, one zero byte."""
    data = text.encode("latin-1") if isinstance(text, str) else bytes(text)
    return struct.pack(">H", len(data)) + data + b"\0"


def wbool(value):
    return b"\xff" if value else b"\0"


class Reader:
    """Reads a payload (or an option's window of it) and fails on any read past its end."""

    def __init__(self, data):
        self.data = bytes(data)
        self.at = 0

    def remaining(self):
        return len(self.data) - self.at

    def take(self, n):
        if n < 0 or n > self.remaining():
            raise ProtocolError("record runs past its end (%d bytes wanted, %d left)" % (n, self.remaining()))
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def i8(self):
        return struct.unpack(">b", self.take(1))[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def boolean(self):
        return self.u8() != 0

    def string(self):
        n = self.u16()
        text = self.take(n)
        if self.u8() != 0:
            raise ProtocolError("string without its terminating zero")
        return text.decode("latin-1")


def receive_exactly(sock, n):
    chunks = b""
    while len(chunks) < n:
        got = sock.recv(n - len(chunks))
        if not got:
            raise ConnectionError("the peer closed the connection")
        chunks += got
    return chunks


def receive_packet(sock):
    magic, ptype, length = HEADER.unpack(receive_exactly(sock, 8))
    if magic != MAGIC:
        raise ProtocolError("bad magic 0x%04x" % magic)
    if length > MAX_PAYLOAD:
        raise ProtocolError("payload length %d refused" % length)
    return ptype, receive_exactly(sock, length) if length else b""


def answer_probe(sock, ptype, payload):
    """True when the packet was an alive packet (answered when it is a probe)."""
    if ptype != T_ALIVE:
        return False
    if payload and payload[0] == 0:
        sock.sendall(packet(T_ALIVE, wbool(True)))
    return True


def login_digest(password, key):
    area = password.encode("latin-1")[:LONGEST_TEXT] + bytes(key)
    return hashlib.md5(area).digest()


# ---------------------------------------------------------------------------------------------
# The protocol record and the handshake options

def protocol_record(name=b"QBNP", version=1, compatible=False, first=1, second=1):
    return bytes(name) + struct.pack(">bBBB", version, 0xFF if compatible else 0, first, second)


def read_protocol_record(reader):
    name = reader.take(4)
    version = reader.i8()
    compatible = reader.boolean()
    return name, version, compatible, reader.u8(), reader.u8()


def client_hello():
    """The client's type 1: the protocol record and option 13 (no value)."""
    return packet(T_HANDSHAKE, protocol_record() + struct.pack(">BH", 13, 0))


def read_reply_options(reader):
    """A client's reading of the reply's options, each inside its declared length."""
    found = {"profiles": [], "key": bytes(4), "new_alive_check": False}
    while reader.remaining() > 0:
        oid = reader.u8()
        if (oid == 0 or oid >= 15) and reader.remaining() < 2:
            break  # padding
        length = reader.u16()
        window = Reader(reader.take(length))
        if oid == 1:
            count = struct.unpack(">b", window.take(1))[0]
            for _ in range(max(count, 0)):
                found["profiles"].append((window.u8(), window.u8(), window.boolean()))
        elif oid == 2:
            found["product"] = (window.u8(), window.u32(), window.string(), window.string())
        elif oid == 3:
            found["oem"] = (window.u32(), window.string())
        elif oid == 4:
            found["key"] = window.take(4)
        elif oid == 5:
            mac = window.take(6)
            found["system"] = (mac.hex(":"), window.u8(), tuple(window.take(5)), window.string())
        elif oid == 13:
            found["new_alive_check"] = True
    return found


def read_hello_options(reader):
    """A recorder's reading of the client's options: (id, length) pairs; zeros at the end are
    padding."""
    options = []
    while reader.remaining() > 0:
        if reader.remaining() < 3 or reader.data[reader.at] == 0:
            if any(reader.take(reader.remaining())):
                raise ProtocolError("non-zero bytes after the last option")
            break
        oid = reader.u8()
        length = reader.u16()
        reader.take(length)
        options.append((oid, length))
    return options


# ---------------------------------------------------------------------------------------------
# Client mode

def run_client(args, password):
    socket.inet_pton(socket.AF_INET, args.host)  # numeric only: no name lookup leaves the machine
    with socket.create_connection((args.host, args.port), timeout=args.timeout) as sock:
        sock.sendall(client_hello())
        while True:
            ptype, payload = receive_packet(sock)
            if answer_probe(sock, ptype, payload):
                continue
            break
        if ptype == T_CHANNEL_FULL:
            print("handshake failed: channel full")
            return 3
        if ptype != T_HANDSHAKE:
            print("handshake failed: type %d instead of the reply" % ptype)
            return 3
        reader = Reader(payload)
        name, version, compatible, _, _ = read_protocol_record(reader)
        if name != b"QBNP":
            print("handshake failed: protocol name %r" % name)
            return 3
        if version > 1 and not compatible:
            print("handshake failed: protocol version %d" % version)
            return 3
        options = read_reply_options(reader)
        if args.verbose:
            print("reply %s" % options, file=sys.stderr)

        user = args.user.encode("latin-1")[:LONGEST_TEXT]
        digest = login_digest(password, options["key"])
        sock.sendall(packet(T_LOGIN, pstring(user) + bytes([len(digest)]) + digest + pstring("md5")))
        while True:
            ptype, payload = receive_packet(sock)
            if answer_probe(sock, ptype, payload):
                continue
            break
        if ptype != T_LOGIN_REPLY:
            print("login failed: type %d instead of the login reply" % ptype)
            return 3
        reply = Reader(payload)
        code = reply.u8()
        first = reply.u32()
        second = reply.u32() if reply.remaining() >= 4 else -1
        if code != 1:
            print("login failed: code %d" % code)
            return 1
        print("login ok" + (" first=%d second=%d" % (first, second) if args.verbose else ""))
        return 0


# ---------------------------------------------------------------------------------------------
# Recorder mode

def handshake_reply(profile, product, key):
    options = b""

    def option(oid, value):
        return struct.pack(">BH", oid, len(value)) + value

    options += option(1, struct.pack(">B", 1) + struct.pack(">BB", profile, 1) + wbool(True))
    options += option(2, struct.pack(">BI", 1, product) + pstring("peer") + pstring("1.0"))
    options += option(3, struct.pack(">I", 1) + pstring("peer.py recorder"))
    options += option(4, bytes(key))
    options += option(5, bytes.fromhex("025045455200") + struct.pack(">B", 2) + bytes([8, 2, 1, 8, 2]) +
                      pstring("peer.py"))
    options += option(13, b"")
    return packet(T_HANDSHAKE, protocol_record() + options)


def serve_connection(sock, args, password, say):
    ptype, payload = receive_packet(sock)
    if ptype != T_HANDSHAKE:
        say("handshake failed: type %d first" % ptype)
        return
    reader = Reader(payload)
    name, version, compatible, first, second = read_protocol_record(reader)
    options = read_hello_options(reader)
    say("hello name=%s version=%d compatible=%s profiles=%d,%d options=%s" % (
        name.decode("latin-1"), version, "yes" if compatible else "no", first, second,
        ",".join("%d:%d" % option for option in options) or "none"))
    key = bytes.fromhex(args.key) if args.key else os.urandom(4)
    sock.sendall(handshake_reply(args.profile, args.product, key))

    while True:
        ptype, payload = receive_packet(sock)
        if answer_probe(sock, ptype, payload):
            continue
        break
    if ptype != T_LOGIN:
        say("login failed: type %d instead of the login" % ptype)
        return
    reader = Reader(payload)
    user = reader.string()
    digest = reader.take(reader.u8())
    method = reader.string()
    if user[:LONGEST_TEXT] != args.user[:LONGEST_TEXT]:
        code = 3
    elif digest != login_digest(password, key):
        code = 4
    else:
        code = 1
    if args.login_code is not None:
        code = args.login_code
    sock.sendall(packet(T_LOGIN_REPLY, struct.pack(">BII", code, 2, 0)))
    say("login %s user=%s method=%s" % ("ok" if code == 1 else "failed code %d" % code, user, method))
    if code != 1:
        return

    while True:
        try:
            ptype, payload = receive_packet(sock)
        except ConnectionError:
            say("closed by the client")
            return
        if ptype == T_ALIVE:
            say("alive %s" % ("probe" if payload and payload[0] == 0 else "answer"))
            answer_probe(sock, ptype, payload)
        elif ptype == T_UNSUPPORTED:
            say("unsupported %d" % Reader(payload).u16())
        else:
            say("packet type %d length %d" % (ptype, len(payload)))


def run_recorder(args, password):
    def say(line):
        print(line, flush=True)

    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", args.port))
        listener.listen(8)
        listener.settimeout(args.timeout)
        say("listening %d" % listener.getsockname()[1])
        for _ in range(args.connections):
            sock, _ = listener.accept()
            with sock:
                sock.settimeout(args.timeout)
                try:
                    serve_connection(sock, args, password, say)
                except (ProtocolError, ConnectionError, socket.timeout) as error:
                    say("connection ended: %s" % error)
    return 0


# ---------------------------------------------------------------------------------------------

def read_password(args):
    if args.password_file:
        with open(args.password_file, "rb") as source:
            mode = os.fstat(source.fileno()).st_mode
            if not stat.S_ISREG(mode) or mode & 0o077:
                raise SystemExit("peer.py: %s must be a regular file of mode 0600" % args.password_file)
            return source.read(4096).split(b"\n")[0].rstrip(b"\r").decode("latin-1")
    if args.password_env:
        if "TORVO_PASSWORD" not in os.environ:
            raise SystemExit("peer.py: --password-env given but TORVO_PASSWORD is not set")
        return os.environ["TORVO_PASSWORD"]
    return DEFAULT_PASSWORD


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    modes = parser.add_subparsers(dest="mode", required=True)
    for name in ("client", "recorder"):
        mode = modes.add_parser(name)
        mode.add_argument("--user", default=DEFAULT_USER)
        mode.add_argument("--password-env", action="store_true", help="take the password from TORVO_PASSWORD")
        mode.add_argument("--password-file", help="take the password from this 0600 file")
        mode.add_argument("--timeout", type=float, default=10.0, help="seconds any one wait may last")
    client = modes.choices["client"]
    client.add_argument("--host", default="127.0.0.1", help="numeric address of the recorder")
    client.add_argument("--port", type=int, required=True)
    client.add_argument("--verbose", action="store_true")
    recorder = modes.choices["recorder"]
    recorder.add_argument("--port", type=int, default=0, help="0: a free port, printed")
    recorder.add_argument("--connections", type=int, default=1, help="connections served one after another")
    recorder.add_argument("--profile", type=int, default=1, choices=(1, 2, 3))
    recorder.add_argument("--product", type=int, default=1016)
    recorder.add_argument("--key", help="the 4 key bytes in hex (default: random per connection)")
    recorder.add_argument("--login-code", type=int, help="answer every login with this code")
    args = parser.parse_args()
    if args.mode == "recorder" and args.key and len(bytes.fromhex(args.key)) != 4:
        parser.error("--key takes 4 bytes in hex, e.g. 12345678")
    password = read_password(args)
    try:
        if args.mode == "client":
            return run_client(args, password)
        return run_recorder(args, password)
    except (ProtocolError, ConnectionError, socket.timeout, OSError) as error:
        print("%s failed: %s" % (args.mode, error))
        return 2


if __name__ == "__main__":
    sys.exit(main())
