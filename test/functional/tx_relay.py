#!/usr/bin/env python3
"""A raw transaction sent on one node reaches every pool and is mined into a block."""

from decimal import Decimal

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks, sync_mempools
from harness.chain import ChainClock
from harness.node import wait_until


class TxRelay(FunctionalTest):
    num_nodes = 3

    def run_test(self):
        a, b, c = self.nodes
        clock = ChainClock(self.nodes)
        clock.set_all()
        connect_nodes(b, a)
        connect_nodes(c, b)
        # One of the first blocks carries the network's first reward (the rest pay nothing on
        # this network); it matures behind the blocks after it.
        hashes = clock.mine(a, 2, sync=[b, c])
        clock.mine(a, 30, sync=[b, c])
        best = None
        for h in hashes:
            tx = a.getrawtransaction(a.getblock(h)["tx"][0], 1)
            for o in tx["vout"]:
                if best is None or Decimal(str(o["value"])) > Decimal(str(best[1]["value"])):
                    best = (tx["txid"], o)
        coinbase_id, vout = best
        assert Decimal(str(vout["value"])) > 1, "a block pays the first reward"
        address = vout["scriptPubKey"]["addresses"][0]
        amount = Decimal(str(vout["value"])) - Decimal("0.1")
        raw = a.createrawtransaction([{"txid": coinbase_id, "vout": vout["n"]}], {address: float(amount)})
        signed = a.signrawtransaction(raw)
        assert_equal(signed["complete"], True, "signed with the wallet's key")
        txid = a.sendrawtransaction(signed["hex"])

        sync_mempools(self.nodes)
        for node in self.nodes:
            assert_equal(node.getrawmempool(), [txid], "pool of node%d" % node.index)

        block = clock.mine(c, 1, sync=[a, b])[0]
        for node in self.nodes:
            assert_equal(txid in node.getblock(block)["tx"], True, "transaction in the block on node%d" % node.index)
            assert_equal(node.getrawmempool(), [], "pool emptied on node%d" % node.index)
        out = a.gettxout(txid, 0)
        assert_equal(Decimal(str(out["value"])), amount, "the new output")


if __name__ == "__main__":
    TxRelay().main()
