#!/usr/bin/env python3
"""Long first syncs from a single peer reach the peer's tip: 1,100 blocks on a fresh node, then
4,000 (all the proof-of-work blocks a regression-test chain has) on another fresh node stopped and
restarted half-way, and the first node catching up with the 2,900 blocks mined since."""

import time

from harness.framework import FunctionalTest, assert_equal, connect_nodes
from harness.chain import ChainClock, mine_many
from harness.node import scaled, wait_until


def wait_for_height(node, height, what, stall=45, timeout=600):
    """Waits until node holds height blocks; fails early when its height stops moving."""
    stall, timeout = scaled(stall), scaled(timeout)
    deadline = time.time() + timeout
    last, since = -1, time.time()
    while time.time() < deadline:
        now = node.getblockcount()
        if now >= height:
            return
        if now != last:
            last, since = now, time.time()
        elif time.time() - since > stall:
            raise AssertionError("%s: stuck at %d of %d for %.0fs" % (what, now, height, stall))
        time.sleep(0.2)
    raise AssertionError("%s: at %d of %d after %.0fs" % (what, node.getblockcount(), height, timeout))


class LongSync(FunctionalTest):
    num_nodes = 3
    # A small key pool starts quicker.
    extra_args = [["-keypool=100"], [], []]

    def run_test(self):
        a, b, c = self.nodes
        clock = ChainClock(self.nodes, start=int(time.time()) - 75 * 4100)
        clock.set_all()
        # The chain is mined on a alone, so that each sync below takes it all from one peer.
        b.stop()
        c.stop()
        mine_many(a, clock, 1100)

        b.start()
        clock.set_all([b])
        connect_nodes(b, a)
        wait_for_height(b, 1100, "first sync of 1,100 blocks")
        assert_equal(b.getbestblockhash(), a.getbestblockhash(), "tip after the first sync")
        b.stop()

        mine_many(a, clock, 2900)
        tip = a.getbestblockhash()

        # A fresh node takes 4,000 blocks, with a clean restart half-way.
        c.start()
        clock.set_all([c])
        connect_nodes(c, a)
        wait_for_height(c, 2000, "first half of 4,000 blocks")
        c.stop()
        c.start()
        assert c.getblockcount() >= 2000, "the restarted node keeps its blocks"
        clock.set_all([c])
        connect_nodes(c, a)
        wait_for_height(c, 4000, "second half of 4,000 blocks")
        assert_equal(c.getbestblockhash(), tip, "tip after the restarted sync")

        # The node that stopped at 1,100 takes the 2,900 blocks mined since.
        b.start()
        clock.set_all([b])
        connect_nodes(b, a)
        wait_for_height(b, 4000, "catching up 2,900 blocks")
        assert_equal(b.getbestblockhash(), tip, "tip after catching up")


if __name__ == "__main__":
    LongSync().main()
