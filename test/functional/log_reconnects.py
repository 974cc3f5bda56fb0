#!/usr/bin/env python3
"""A peer that reconnects again and again does not fill debug.log.

Without -debug, each round a scripted peer handshakes, sends 20 messages of each service kind
that score nothing and one frame with a bad checksum, and goes; the next round comes from the
same address, or from the next of 100 addresses. The lines it causes count against its address,
its network group and the kind, whatever the connection, and the whole node has a ceiling: in
each minute (of the node's mock clock) the log grows by at most about 100 kB, while the first
line of every kind is written, and once the minute is over one count line per kind says what
was left out."""

import os
import random
import struct
import time

from harness.chain import ChainClock
from harness.framework import FunctionalTest
from harness.node import scaled
from harness.peer import ScriptedPeer, compact_size, frame

COIN = 100000000
CYCLE = 144
MESSAGES = 20  # of each kind, per connection
SECONDS = 20  # of real time per phase
MAX_PER_MINUTE = 100 * 1000
# The lines the first connection's messages write, one per kind at least.
FIRST_LINES = {
    "mnp": "Asking node for missing entry",
    "bad checksum": "CHECKSUM ERROR",
    "version": "receive version message",
}


def ser_string(b):
    return compact_size(len(b)) + b


class LogReconnects(FunctionalTest):
    num_nodes = 1

    def setup_nodes(self):
        super().setup_nodes()
        node = self.nodes[0]
        node.stop()
        plain = node.args
        node.args = lambda: [x for x in plain() if not x.startswith("-debug")]
        node.start()

    def run_test(self):
        node = self.nodes[0]
        clock = ChainClock(self.nodes, start=None)
        clock.set_all()
        clock.mine(node, 20)
        rng = random.Random(107)
        height = node.getblockcount()

        def rand(n):
            return bytes(rng.getrandbits(8) for _ in range(n))

        def vin():
            return rand(32) + struct.pack("<I", rng.randrange(4)) + ser_string(b"") + struct.pack("<I", 0xFFFFFFFF)

        def p2pkh():
            return b"\x76\xa9\x14" + rand(20) + b"\x88\xac"

        def name():
            return ("p%08x" % rng.getrandbits(32)).encode()

        start = height - height % CYCLE + CYCLE
        payloads = {
            "mprop": lambda: (ser_string(name()) + ser_string(b"http://example.org") +
                              struct.pack("<qiiq", clock.t, start, start + CYCLE, 10 * COIN) +
                              ser_string(p2pkh()) + rand(32)),
            "fbs": lambda: ser_string(name()) + struct.pack("<i", start) + compact_size(0) + rand(32),
            "fl": lambda: (struct.pack("<i", 1) + compact_size(1) + vin() + compact_size(1) +
                           struct.pack("<q", COIN) + ser_string(p2pkh()) + struct.pack("<I", 0)),
            "mnp": lambda: vin() + rand(32) + struct.pack("<q", clock.t) + ser_string(rand(65)),
            "mvote": lambda: vin() + rand(32) + struct.pack("<iq", 1, clock.t) + ser_string(rand(65)),
            "fbvote": lambda: vin() + rand(32) + struct.pack("<q", clock.t) + ser_string(rand(65)),
            "mnw": lambda: vin() + struct.pack("<i", height + 1) + ser_string(p2pkh()) + ser_string(rand(65)),
            "txlvote": lambda: rand(32) + vin() + ser_string(rand(65)) + struct.pack("<i", height + 1),
        }

        def log_size():
            return os.path.getsize(node.debug_log())

        def read_log(since):
            with open(node.debug_log(), "rb") as f:
                f.seek(since)
                return f.read().decode(errors="replace")

        def settle(peer):
            nonce = rng.getrandbits(64)
            peer.send("ping", struct.pack("<Q", nonce))
            while True:
                cmd, payload = peer.recv_message(timeout=scaled(60))
                if cmd == "pong" and payload == struct.pack("<Q", nonce):
                    return

        def one_round(source):
            peer = ScriptedPeer(node.host, node.p2p_port, source_host=source)
            try:
                peer.handshake()
                data = b"".join(frame(command, make()) for command, make in payloads.items() for _ in range(MESSAGES))
                peer.send_raw(data + frame("mnp", payloads["mnp"](), checksum=b"\0\0\0\0"))
                settle(peer)
            finally:
                peer.close()

        def phase(sources, what):
            before = log_size()
            rounds = 0
            deadline = time.time() + SECONDS
            while time.time() < deadline:
                one_round(sources[rounds % len(sources)])
                rounds += 1
            grown = log_size() - before
            text = read_log(before)
            self.log("%s: %d connections in %d s, the log grew %d bytes" % (what, rounds, SECONDS, grown))
            assert rounds >= 20, "only %d connections" % rounds
            assert grown <= MAX_PER_MINUTE, "%s grew the log by %d bytes in a minute:\n%s" % (what, grown, text[-3000:])
            for kind, line in FIRST_LINES.items():
                assert line in text, "the first %s line is written" % kind

            # The minute is over: one count line per kind, no more, says what was left out.
            before = log_size()
            clock.t += 61
            clock.set_all()
            deadline = time.time() + scaled(30)
            while "(mnp)" not in read_log(before) and time.time() < deadline:
                time.sleep(0.2)
            time.sleep(2)
            text = read_log(before)
            counts = [line for line in text.splitlines() if "suppressed " in line]
            self.log("%s: %d count lines, %d bytes" % (what, len(counts), log_size() - before))
            for kind in ("mnp", "mprop", "fl", "bad checksum", "version"):
                assert sum("similar lines from " in line and line.endswith("(%s)" % kind) for line in counts) == 1, \
                    "one count line for %s:\n%s" % (kind, "\n".join(counts))
            assert log_size() - before <= 20 * 1000, text
            return rounds, counts

        phase(["127.0.0.1"], "one address")
        rounds, counts = phase(["127.0.%d.%d" % (1 + i // 200, 1 + i % 200) for i in range(100)], "100 addresses")
        # Loopback addresses are one network group: past the group's first lines every address is counted.
        addresses = min(rounds, 100)
        assert any(("suppressed " in line) and (" similar lines from %d addresses, most " % addresses) in line
                   and line.endswith("(mnp)") for line in counts), "\n".join(counts)


if __name__ == "__main__":
    LogReconnects().main()
