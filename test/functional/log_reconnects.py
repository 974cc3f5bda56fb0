#!/usr/bin/env python3
"""A peer that reconnects again and again does not fill debug.log.

Without -debug, each round a scripted peer handshakes, sends 20 messages of each service kind
that score nothing and one frame with a bad checksum, and goes; the next round comes from the
same address, or from the next of 100 addresses. The lines it causes count against its address,
its network group and the kind, whatever the connection, and the whole node has a ceiling: in
each minute (of the node's mock clock) the log grows by at most about 100 kB, while the first
line of every kind is written, and once the minute is over one count line per kind says what
was left out."""

import random
import time

from harness import floods
from harness.chain import ChainClock
from harness.floods import unscored_payloads, without_debug
from harness.framework import FunctionalTest
from harness.node import scaled
from harness.peer import ScriptedPeer, frame

MESSAGES = 20  # of each kind, per connection
SECONDS = 20  # of real time per phase
MAX_PER_MINUTE = 100 * 1000
# The lines the first connection's messages write, one per kind at least.
FIRST_LINES = {
    "mnp": "Asking node for missing entry",
    "bad checksum": "CHECKSUM ERROR",
    "version": "receive version message",
}


class LogReconnects(FunctionalTest):
    num_nodes = 1

    def setup_nodes(self):
        super().setup_nodes()
        without_debug(self.nodes[0])

    def run_test(self):
        node = self.nodes[0]
        clock = ChainClock(self.nodes, start=None)
        clock.set_all()
        clock.mine(node, 20)
        rng = random.Random(107)
        height = node.getblockcount()

        payloads = unscored_payloads(rng, clock, height)

        def log_size():
            return floods.log_size(node)

        def read_log(since):
            return floods.read_log(node, since)

        def settle(peer):
            floods.settle(peer, rng, scaled(60))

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
        # Loopback addresses of one /16 are one network group: past the group's first lines every
        # address is counted, the first ones apart and the rest, past the group's share of the
        # limiter's room, together.
        addresses = min(rounds, 100)

        def told_apart(line):
            return int(line.split(" similar lines from ")[1].split(" ")[0])

        assert any(("suppressed " in line) and " addresses, most " in line and 1 < told_apart(line) <= addresses
                   and line.endswith("(mnp)") for line in counts), "\n".join(counts)


if __name__ == "__main__":
    LogReconnects().main()
