#!/usr/bin/env python3
"""-reindex rebuilds the same tip, coin set and wallet balance from the block files."""

from decimal import Decimal

from harness.framework import FunctionalTest, assert_equal
from harness.chain import ChainClock
from harness.node import wait_until


class Reindex(FunctionalTest):
    num_nodes = 1

    def run_test(self):
        node = self.nodes[0]
        clock = ChainClock(self.nodes)
        clock.mine(node, 120)
        tip = node.getbestblockhash()
        coins = node.gettxoutsetinfo()
        balance = node.getbalance()
        assert Decimal(str(balance)) > 0, "the wallet holds the matured first reward"
        assert_equal(node.stop(), 0, "clean stop")
        node.start(["-reindex"])
        wait_until(lambda: node.getblockcount() == 120, timeout=120, what="reindex to height 120")
        assert_equal(node.getbestblockhash(), tip, "tip after reindex")
        after = node.gettxoutsetinfo()
        for key in ("hash_serialized", "transactions", "txouts", "total_amount"):
            assert_equal(after[key], coins[key], key + " after reindex")
        assert_equal(node.getbalance(), balance, "balance after reindex")


if __name__ == "__main__":
    Reindex().main()
