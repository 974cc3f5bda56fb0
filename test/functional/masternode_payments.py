#!/usr/bin/env python3
"""Four nodes, two cold masternodes started from the wallet node's masternode.conf (as in
masternode_cold_start.py); then blocks mined by the wallet node pay the masternodes in turn:
every block after the start carries a masternode output paid to one of the two collateral
addresses, a block whose height holds the masternodes' payment votes pays the voted payee, and
both masternodes are paid."""

from harness.framework import assert_equal, sync_blocks
from harness.node import wait_until
from masternode_cold_start import MasternodeColdStart

BLOCKS = 20


class MasternodePayments(MasternodeColdStart):
    # Two masternodes, both running: the cold start's line of a young collateral is left out.
    young_line = False

    def run_test(self):
        super().run_test()
        w, m, n2, o = self.nodes
        addresses = set(o.masternodelist("pubkey").values())
        assert_equal(len(addresses), 2, "two masternodes listed")

        paid = []
        heights = []
        clock_t = int(w.getblock(w.getbestblockhash())["time"])
        for _ in range(BLOCKS):
            clock_t += 60
            for n in self.nodes:
                n.setmocktime(clock_t)
            block_hash = w.setgenerate(True, 1)[0]
            coinbase = w.getrawtransaction(w.getblock(block_hash)["tx"][0], 1)
            payees = [a for out in coinbase["vout"] for a in out.get("scriptPubKey", {}).get("addresses", [])
                      if a in addresses]
            assert_equal(len(payees), 1, "block %s pays one masternode: %s" % (block_hash, coinbase["vout"]))
            paid.append(payees[0])
            heights.append(w.getblock(block_hash)["height"])
            sync_blocks(self.nodes)
        print("payees in order: %s" % [sorted(addresses).index(p) for p in paid])
        assert_equal(set(paid), addresses, "both masternodes are paid")
        winners = w.masternode("winners", str(BLOCKS + 5))
        voted = 0
        for h, payee in zip(heights, paid):
            required = winners.get(str(h), "Unknown")
            if required != "Unknown":
                voted += 1
                assert_equal(required.split(":")[0], payee, "block %d pays the voted payee" % h)
        assert voted > 0, "some heights hold payment votes: %s" % winners
        # Every node took every block, so every node agrees with the payees it was given.
        for n in self.nodes:
            assert_equal(n.getbestblockhash(), w.getbestblockhash(), "node%d on the tip" % n.index)


if __name__ == "__main__":
    MasternodePayments().main()
