#!/usr/bin/env python3
"""Two halves of the network mine apart, reconnect, and all end on the most-work chain with the
same coin set."""

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.chain import ChainClock


class Reorg(FunctionalTest):
    num_nodes = 4

    def run_test(self):
        n = self.nodes
        # Each half keeps its own clock: moving an idle connection's clock past the peers'
        # inactivity time-out would cut it.
        clockA = ChainClock(n[:2])
        clockB = ChainClock(n[2:], start=clockA.t)
        clockA.set_all()
        clockB.set_all()
        connect_nodes(n[1], n[0])
        connect_nodes(n[3], n[2])
        # The halves share nothing but genesis; the second half builds more work.
        clockA.mine(n[0], 30, sync=[n[1]])
        clockB.mine(n[2], 35, sync=[n[3]])
        sync_blocks(n[:2])
        sync_blocks(n[2:])
        losing_tip = n[0].getbestblockhash()
        winning_tip = n[2].getbestblockhash()
        connect_nodes(n[1], n[2])
        sync_blocks(n)
        for node in n:
            assert_equal(node.getbestblockhash(), winning_tip, "tip after reorganisation")
            assert_equal(node.getblockcount(), 35, "height after reorganisation")
        sets = [node.gettxoutsetinfo() for node in n]
        for s in sets:
            assert_equal(s["hash_serialized"], sets[0]["hash_serialized"], "coin-set hash")
            assert_equal(s["bestblock"], winning_tip, "coin-set tip")
        tips = {t["hash"]: t["status"] for t in n[0].getchaintips()}
        assert_equal(tips.get(losing_tip), "valid-fork", "the old tip is kept as a fork")


if __name__ == "__main__":
    Reorg().main()
