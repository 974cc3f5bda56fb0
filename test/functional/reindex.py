#!/usr/bin/env python3
"""-reindex rebuilds the same tip, coin set and wallet balance from the block files; without a window a damaged block database ends start-up with the advice to use -reindex."""

import os
from decimal import Decimal

from harness.framework import FunctionalTest, assert_equal
from harness.chain import ChainClock
from harness.node import wait_until


def start_and_fail(node, extra_args):
    """Starts the node, which must stop by itself with exit code 1; returns what it printed."""
    out_path = os.path.join(node.datadir, "stdout.txt")
    offset = os.path.getsize(out_path) if os.path.exists(out_path) else 0
    node.start(extra_args, wait=False)
    assert_equal(node.wait_for_exit(120), 1, "exit code of start-up %s" % extra_args)
    with open(out_path, "rb") as f:
        f.seek(offset)
        return f.read().decode(errors="replace")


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

        # Without a window there is nobody to answer the rebuild question: start-up says what to do.
        with open(os.path.join(node.datadir, "regtest", "blocks", "index", "CURRENT"), "w") as f:
            f.write("damaged\n")
        out = start_and_fail(node, [])
        assert "Error opening block database.\n\nStart again with -reindex to rebuild the block database." in out, out
        assert "Do you want to rebuild" not in out, out
        # A text that names its kind already is not given it twice.
        out = start_and_fail(node, ["-tor=1"])
        assert "TLX Core: Error: Unsupported argument -tor found, use -onion.\n" in out, out
        assert "Error: Error:" not in out, out

        node.start(["-reindex"])
        wait_until(lambda: node.getblockcount() == 120, timeout=120, what="reindex to height 120")
        assert_equal(node.getbestblockhash(), tip, "tip after reindex")
        after = node.gettxoutsetinfo()
        for key in ("hash_serialized", "transactions", "txouts", "total_amount"):
            assert_equal(after[key], coins[key], key + " after reindex")
        assert_equal(node.getbalance(), balance, "balance after reindex")


if __name__ == "__main__":
    Reindex().main()
