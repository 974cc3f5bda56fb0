#!/usr/bin/env python3
"""Three nodes: one mines 200 blocks and the other two sync to the same tip."""

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.chain import ChainClock


class SyncThreeNodes(FunctionalTest):
    num_nodes = 3

    def run_test(self):
        a, b, c = self.nodes
        clock = ChainClock(self.nodes)
        clock.set_all()
        connect_nodes(b, a)
        connect_nodes(c, b)
        hashes = clock.mine(a, 200, sync=[b, c])
        assert_equal(len(hashes), 200, "blocks mined")
        sync_blocks(self.nodes)
        infos = [n.getblockchaininfo() for n in self.nodes]
        for info in infos:
            assert_equal(info["blocks"], 200, "height")
            assert_equal(info["bestblockhash"], hashes[-1], "tip")
            assert_equal(info["chainwork"], infos[0]["chainwork"], "chain work")
        assert_equal(a.getblockhash(200), hashes[-1], "block hash at 200")


if __name__ == "__main__":
    SyncThreeNodes().main()
