"""A scripted peer: the framing, checksum and version handshake of the peer protocol, and
arbitrary messages, for tests that play a misbehaving node."""

import hashlib
import random
import socket
import struct
import time

REGTEST_MAGIC = bytes([0x14, 0x54, 0x95, 0x64])
PROTOCOL_VERSION = 70719
NODE_NETWORK = 1


def sha256d(b):
    return hashlib.sha256(hashlib.sha256(b).digest()).digest()


def compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    if n <= 0xFFFFFFFF:
        return b"\xfe" + struct.pack("<I", n)
    return b"\xff" + struct.pack("<Q", n)


def net_address(host, port, services=NODE_NETWORK):
    ip = bytes(10) + b"\xff\xff" + socket.inet_aton(host)
    return struct.pack("<Q", services) + ip + struct.pack(">H", port)


def frame(command, payload, magic=REGTEST_MAGIC, checksum=None, length=None):
    cmd = command.encode().ljust(12, b"\x00")
    size = len(payload) if length is None else length
    check = sha256d(payload)[:4] if checksum is None else checksum
    return magic + cmd + struct.pack("<I", size) + check + payload


class ScriptedPeer:
    def __init__(self, host, port, source_host="127.0.0.1", timeout=10):
        self.sock = socket.create_connection((host, port), timeout=timeout, source_address=(source_host, 0))
        self.host, self.port = host, port
        self.buf = b""

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, command, payload=b"", **kw):
        self.send_raw(frame(command, payload, **kw))

    def version_payload(self, version=PROTOCOL_VERSION, start_height=0, nonce=None):
        return (struct.pack("<iQq", version, NODE_NETWORK, int(time.time())) +
                net_address(self.host, self.port) + net_address("127.0.0.1", 0) +
                struct.pack("<Q", nonce if nonce is not None else random.getrandbits(64)) +
                compact_size(len(b"/scripted:0.1/")) + b"/scripted:0.1/" +
                struct.pack("<i", start_height) + b"\x01")

    def handshake(self, timeout=10):
        self.send("version", self.version_payload())
        got_version = got_verack = False
        deadline = time.time() + timeout
        while time.time() < deadline and not (got_version and got_verack):
            cmd, payload = self.recv_message(deadline - time.time())
            if cmd == "version":
                got_version = True
                self.send("verack")
            elif cmd == "verack":
                got_verack = True
        if not (got_version and got_verack):
            raise AssertionError("no handshake with the node")

    def recv_message(self, timeout=10):
        """The next (command, payload), or raises on time-out or a closed connection."""
        deadline = time.time() + max(timeout, 0.01)
        while True:
            if len(self.buf) >= 24:
                size = struct.unpack("<I", self.buf[16:20])[0]
                if len(self.buf) >= 24 + size:
                    cmd = self.buf[4:16].rstrip(b"\x00").decode()
                    payload = self.buf[24:24 + size]
                    self.buf = self.buf[24 + size:]
                    return cmd, payload
            left = deadline - time.time()
            if left <= 0:
                raise TimeoutError("no message from the node")
            self.sock.settimeout(left)
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionResetError("the node closed the connection")
            self.buf += data

    def is_closed(self, timeout=10):
        """True once the node has closed the connection (messages are read and dropped)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                self.recv_message(deadline - time.time())
            except ConnectionError:
                return True
            except TimeoutError:
                return False
            except OSError:
                return True
        return False

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
