#!/usr/bin/env python3
"""A peer's flood of service messages that score nothing does not fill the disk through
debug.log. Without -debug, each kind of message ("mprop", "fbs", "fl", and for unknown
masternodes "mnp", "mvote", "fbvote", "mnw", "txlvote") writes its first few lines per address
and minute; the rest are counted, and the count is written once the minute is over: "suppressed N
similar lines from peer=...". A second address has lines of its own (within its group's share)."""

import os
import random
import struct

from harness.chain import ChainClock
from harness.framework import FunctionalTest, assert_equal
from harness.node import wait_until
from harness.peer import ScriptedPeer, compact_size, frame

COIN = 100000000
CYCLE = 144
MESSAGES = 1000  # of each kind
# What the first few lines of one kind may take (each line under 300 bytes).
MAX_GROWTH = 4096


def ser_string(b):
    return compact_size(len(b)) + b


class LogFloods(FunctionalTest):
    num_nodes = 1

    def setup_nodes(self):
        super().setup_nodes()
        node = self.nodes[0]
        # Without any -debug category: only the lines written whatever the categories.
        node.stop()
        plain = node.args
        node.args = lambda: [x for x in plain() if not x.startswith("-debug")]
        node.start()

    def run_test(self):
        node = self.nodes[0]
        clock = ChainClock(self.nodes, start=None)
        clock.set_all()
        clock.mine(node, 20)
        rng = random.Random(90)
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

        def log_size():
            return os.path.getsize(node.debug_log())

        def read_log(since):
            with open(node.debug_log(), "rb") as f:
                f.seek(since)
                return f.read().decode(errors="replace")

        def settle(peer):
            """Waits until the node has handled everything peer sent (its answers are dropped)."""
            nonce = rng.getrandbits(64)
            peer.send("ping", struct.pack("<Q", nonce))
            while True:
                cmd, payload = peer.recv_message(timeout=120)
                if cmd == "pong" and payload == struct.pack("<Q", nonce):
                    return

        peer = ScriptedPeer(node.host, node.p2p_port)
        peer.handshake()
        peer_id = max(p["id"] for p in node.getpeerinfo())
        for command, make in payloads.items():
            before = log_size()
            peer.send_raw(b"".join(frame(command, make()) for _ in range(MESSAGES)))
            settle(peer)
            grown = log_size() - before
            text = read_log(before)
            print("%s: %d messages, the log grew %d bytes" % (command, MESSAGES, grown))
            assert grown <= MAX_GROWTH, "%s flood wrote %d bytes:\n%s" % (command, grown, text[:2000])
            assert grown > 0, "the first lines of %s are written" % command

            # Once the minute is over the count is written (at the latest with the next line).
            before = log_size()
            clock.t += 61
            clock.set_all()
            peer.send(command, make())
            settle(peer)
            text = read_log(before)
            assert ("suppressed " in text and "similar lines from peer=%d (%s)" % (peer_id, command) in text), text
            count = int(text.split("suppressed ")[1].split(" ")[0])
            # One or two lines a message, the first five written.
            assert MESSAGES - 5 <= count <= 2 * MESSAGES - 5, "suppressed %d lines of %d %s" % (count, MESSAGES, command)
            assert log_size() - before <= MAX_GROWTH, text

        # Another peer's first lines are written although the first one is over its limit.
        other = ScriptedPeer(node.host, node.p2p_port, source_host="127.0.0.9")
        other.handshake()
        clock.t += 61
        clock.set_all()
        before = log_size()
        peer.send_raw(b"".join(frame("mnp", payloads["mnp"]()) for _ in range(20)))
        settle(peer)
        other.send("mnp", payloads["mnp"]())
        settle(other)
        text = read_log(before)
        assert_equal(text.count("Asking node for missing entry"), 5 + 1, "lines: five of the first peer, one of the other")

        # The pending count of a peer that goes is written once the minute is over, not when it
        # goes (a peer that reconnects would make a count line each time).
        peer.close()
        other.close()
        wait_until(lambda: not node.getpeerinfo(), what="both peers gone")
        assert "similar lines from" not in read_log(before)
        clock.t += 61
        clock.set_all()
        wait_until(lambda: "suppressed 15 similar lines from peer=%d (mnp)" % peer_id in read_log(before),
                   what="the count of the gone peer")


if __name__ == "__main__":
    LogFloods().main()
