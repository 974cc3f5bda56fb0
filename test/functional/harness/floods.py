"""What the log-flood tests share: a node without any -debug category, service messages that
score nothing, and reading what the node's debug.log gained."""

import os
import struct

from .peer import compact_size

COIN = 100000000
CYCLE = 144


def ser_string(b):
    return compact_size(len(b)) + b


def without_debug(node):
    """Restarts node without any -debug category: only the lines written whatever the categories."""
    node.stop()
    plain = node.args
    node.args = lambda: [x for x in plain() if not x.startswith("-debug")]
    node.start()


def unscored_payloads(rng, clock, height):
    """A maker of a fresh payload for each service message kind that scores its sender nothing."""

    def rand(n):
        return bytes(rng.getrandbits(8) for _ in range(n))

    def vin():
        return rand(32) + struct.pack("<I", rng.randrange(4)) + ser_string(b"") + struct.pack("<I", 0xFFFFFFFF)

    def p2pkh():
        return b"\x76\xa9\x14" + rand(20) + b"\x88\xac"

    def name():
        return ("p%08x" % rng.getrandbits(32)).encode()

    start = height - height % CYCLE + CYCLE
    return {
        # A proposal and a finalized budget whose fee transaction nobody knows.
        "mprop": lambda: (ser_string(name()) + ser_string(b"http://example.org") +
                          struct.pack("<qiiq", clock.t, start, start + CYCLE, 10 * COIN) +
                          ser_string(p2pkh()) + rand(32)),
        "fbs": lambda: ser_string(name()) + struct.pack("<i", start) + compact_size(0) + rand(32),
        # A lock request spending an unknown coin.
        "fl": lambda: (struct.pack("<i", 1) + compact_size(1) + vin() + compact_size(1) +
                       struct.pack("<q", COIN) + ser_string(p2pkh()) + struct.pack("<I", 0)),
        # Pings and votes of masternodes the node does not list.
        "mnp": lambda: vin() + rand(32) + struct.pack("<q", clock.t) + ser_string(rand(65)),
        "mvote": lambda: vin() + rand(32) + struct.pack("<iq", 1, clock.t) + ser_string(rand(65)),
        "fbvote": lambda: vin() + rand(32) + struct.pack("<q", clock.t) + ser_string(rand(65)),
        "mnw": lambda: vin() + struct.pack("<i", height + 1) + ser_string(p2pkh()) + ser_string(rand(65)),
        "txlvote": lambda: rand(32) + vin() + ser_string(rand(65)) + struct.pack("<i", height + 1),
    }


def log_size(node):
    return os.path.getsize(node.debug_log())


def read_log(node, since):
    with open(node.debug_log(), "rb") as f:
        f.seek(since)
        return f.read().decode(errors="replace")


def settle(peer, rng, timeout):
    """Waits until the node has handled everything peer sent (its answers are dropped)."""
    nonce = rng.getrandbits(64)
    peer.send("ping", struct.pack("<Q", nonce))
    while True:
        cmd, payload = peer.recv_message(timeout=timeout)
        if cmd == "pong" and payload == struct.pack("<Q", nonce):
            return
