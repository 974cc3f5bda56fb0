#!/usr/bin/env python3
"""A peer's flood of service messages that score nothing does not fill the disk through
debug.log. Without -debug, each kind of message ("mprop", "fbs", "fl", and for unknown
masternodes "mnp", "mvote", "fbvote", "mnw", "txlvote") writes its first few lines per address
and minute; the rest are counted, and the count is written once the minute is over: "suppressed N
similar lines from peer=...". A second address has lines of its own (within its group's share)."""

import random

from harness import floods
from harness.chain import ChainClock
from harness.floods import unscored_payloads, without_debug
from harness.framework import FunctionalTest, assert_equal
from harness.node import wait_until
from harness.peer import ScriptedPeer, frame

MESSAGES = 1000  # of each kind
# What the first few lines of one kind may take (each line under 300 bytes).
MAX_GROWTH = 4096


class LogFloods(FunctionalTest):
    num_nodes = 1

    def setup_nodes(self):
        super().setup_nodes()
        without_debug(self.nodes[0])

    def run_test(self):
        node = self.nodes[0]
        clock = ChainClock(self.nodes, start=None)
        clock.set_all()
        clock.mine(node, 20)
        rng = random.Random(90)
        height = node.getblockcount()

        payloads = unscored_payloads(rng, clock, height)

        def log_size():
            return floods.log_size(node)

        def read_log(since):
            return floods.read_log(node, since)

        def settle(peer):
            floods.settle(peer, rng, 120)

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
