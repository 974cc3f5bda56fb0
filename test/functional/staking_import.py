#!/usr/bin/env python3
"""A stake key imported into a running node: node A stakes from the cached stake chain with an
empty, unencrypted wallet and a peer (B), so its staking loop waits with "no mature coins". An
import of the fixture's stake key (with its rescan) hands it the stake coins; the loop reads its
mintable-coins flag again at once rather than after its five-minute refresh, so A stakes within
a minute of the import, and getstakingstatus reports the loop's own flag before and after.

On the regression-test network without masternodes the masternode data sync finishes about half
a minute after the first peer connects; A's import comes after that, so the minute is the loop's
alone."""

import time

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.node import LogWatch, TestNode, wait_until
from harness.stakechain import import_stake_key, load_fixture, seed_node

REASON = "Staking: cannot stake: "


class StakingImport(FunctionalTest):
    num_nodes = 2

    def setup_nodes(self):
        self.fixture = load_fixture(self.options.binary)
        for i in range(self.num_nodes):
            extra = ["-staking=1", "-debug=staking"] if i == 0 else []
            node = TestNode(i, self.tmpdir, self.options.binary, extra)
            seed_node(node, self.fixture)
            self.nodes.append(node)
        for n in self.nodes:
            n.start(wait=False)
        for n in self.nodes:
            n.wait_for_rpc()

    def run_test(self):
        a, b = self.nodes
        fx = self.fixture
        connect_nodes(a, b)

        # Without coins the loop and the command agree: nothing to stake.
        watch = LogWatch(a)
        wait_until(lambda: REASON + "no mature coins" in watch.text(), timeout=60, interval=0.5,
                   what="node0 logging that it has no mature coins")
        assert_equal(a.getstakingstatus()["mintablecoins"], False, "mintablecoins without coins")
        # The masternode data sync finishes meanwhile, so that only the coins hold the loop back.
        wait_until(lambda: a.getstakingstatus()["mnsync"], timeout=120, interval=0.5,
                   what="node0's masternode data synced")
        watch = LogWatch(a)
        wait_until(lambda: REASON + "no mature coins" in watch.text(), timeout=30, interval=0.5,
                   what="node0 still waiting for coins once synced")

        # The import: the command answers true at once, and the loop, going by the same flag,
        # stakes within a minute.
        start = a.getblockcount()
        imported = time.time()
        import_stake_key(a, fx)
        assert float(a.getbalance()) > 1000, "the stake coins reached the wallet"
        assert_equal(a.getstakingstatus()["mintablecoins"], True, "mintablecoins after the import")
        watch = LogWatch(a)
        wait_until(lambda: a.getblockcount() > start, timeout=60, interval=0.5,
                   what="node0 staking within a minute of the import")
        self.log("staked %.1f s after the import" % (time.time() - imported))
        block = a.getblock(a.getblockhash(start + 1))
        stake = a.gettransaction(block["tx"][1])
        assert_equal(stake["blockhash"], block["hash"], "the block's coin stake is node0's own")
        assert REASON + "no mature coins" not in watch.text(), "the loop no longer lacks coins"
        assert_equal(a.getstakingstatus()["mintablecoins"], True, "mintablecoins while staking")
        sync_blocks(self.nodes)


if __name__ == "__main__":
    StakingImport().main()
