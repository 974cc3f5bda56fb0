#!/usr/bin/env python3
"""A node killed with SIGKILL in the middle of syncing 1,000 blocks recovers on restart without
-reindex and reaches the tip."""

import random

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.chain import ChainClock
from harness.node import wait_until


class Crash(FunctionalTest):
    num_nodes = 2

    def run_test(self):
        a, b = self.nodes
        clock = ChainClock(self.nodes)
        clock.set_all()
        # b is stopped while a builds the chain so that the whole chain comes to b in one sync.
        b.stop()
        clock.mine(a, 1000, nodes=[a])
        tip = a.getbestblockhash()
        rng = random.Random(1000)
        for attempt in range(3):
            b.start()
            clock.set_all([b])
            connect_nodes(b, a)
            start = b.getblockcount()
            target = min(1000, start + rng.randint(50, 300))
            wait_until(lambda: b.getblockcount() >= target or b.getblockcount() == 1000,
                       timeout=120, interval=0.05, what="sync to height %d" % target)
            b.kill()
        b.start()
        info = b.getblockchaininfo()
        assert info["blocks"] >= 1, "the restarted node keeps what it had connected"
        assert_equal(b.verifychain(4, 0), True, "full verification after the crashes")
        clock.set_all([b])
        connect_nodes(b, a)
        sync_blocks(self.nodes, timeout=180)
        assert_equal(b.getbestblockhash(), tip, "tip after recovery")
        assert_equal(b.gettxoutsetinfo()["hash_serialized"], a.gettxoutsetinfo()["hash_serialized"],
                     "coin set after recovery")


if __name__ == "__main__":
    Crash().main()
