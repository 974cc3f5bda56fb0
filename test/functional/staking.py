#!/usr/bin/env python3
"""The staking loop with a real wallet on the cached stake chain: two nodes start from the chain
past the last work height, node A holds its stake coins, and A's staking loop reports in the
"staking" log category why it cannot stake as its wallet is locked, unlocked for staking only,
held back by the reserve balance and restarted. An unlock for staking only does not send."""

import os

from harness.framework import FunctionalTest, assert_equal, assert_raises_rpc, connect_nodes, sync_blocks
from harness.node import TestNode, wait_until
from harness.stakechain import import_stake_key, load_fixture, seed_node

PASSPHRASE = "staking test passphrase"
REASON = "Staking: cannot stake: "


class LogWatch:
    """Lines a node logs from the moment the watch is made."""

    def __init__(self, node):
        self.path = node.debug_log()
        self.offset = os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def text(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            return f.read().decode(errors="replace")


def wait_for_reason(node, reason, timeout=60):
    watch = LogWatch(node)
    wait_until(lambda: REASON + reason in watch.text(), timeout=timeout, interval=0.5,
               what="node%d logging that it cannot stake: %s" % (node.index, reason))


class Staking(FunctionalTest):
    num_nodes = 2

    def setup_nodes(self):
        self.fixture = load_fixture(self.options.binary)
        staking = ["-staking=1", "-debug=staking"]
        for i in range(self.num_nodes):
            node = TestNode(i, self.tmpdir, self.options.binary, staking if i == 0 else [])
            seed_node(node, self.fixture)
            self.nodes.append(node)
        for n in self.nodes:
            n.start(wait=False)
        for n in self.nodes:
            n.wait_for_rpc()

    def run_test(self):
        a, b = self.nodes
        fx = self.fixture

        # Both nodes start on the cached chain, past the last work height.
        for node in self.nodes:
            assert_equal(node.getblockcount(), fx["height"], "height of the cached chain")
            assert_equal(node.getbestblockhash(), fx["tip"], "tip of the cached chain")
        assert fx["height"] > fx["last_work_height"]

        # Above the last work height the blocks are stake blocks: a coinbase and a coin stake,
        # and a block signature at the end of the block, which work blocks leave empty (the
        # cached chain's work blocks also carry a spend).
        for height in (fx["last_work_height"], fx["last_work_height"] + 1, fx["height"]):
            block_hash = b.getblockhash(height)
            assert_equal(len(b.getblock(block_hash)["tx"]), 2, "transactions in block %d" % height)
            raw = bytes.fromhex(b.getblock(block_hash, False))
            if height == fx["last_work_height"]:
                assert_equal(raw[-1], 0, "empty signature of the last work block")
            else:
                assert any(raw[-n - 1] == n and raw[-n] == 0x30 for n in range(68, 74)), \
                    "a DER signature ends stake block %d" % height

        # Without a peer the loop waits for one.
        wait_for_reason(a, "no peers are connected")

        # A takes the stake coins and, once restarted, has mintable coins at once.
        import_stake_key(a, fx)
        balance = float(a.getbalance())
        assert balance > 1000, "the stake coins reached the wallet: %s" % balance
        assert_equal(a.encryptwallet(PASSPHRASE) is not None, True, "encryptwallet answered")
        a.wait_for_exit()
        a.start()
        assert_equal(float(a.getbalance()), balance, "balance after the restart")
        connect_nodes(a, b)

        # Locked: the loop says so.
        wait_for_reason(a, "the wallet is locked")

        # Unlocked for staking only: the wallet no longer holds the loop back, and a send is
        # still refused.
        a.walletpassphrase(PASSPHRASE, 600, True)
        assert_raises_rpc(-13, a.sendtoaddress, fx["stake_address"], 1)
        # The reserve balance at the whole balance holds it back next.
        a.reservebalance(True, balance)
        wait_for_reason(a, "the balance does not exceed the reserve balance")
        a.reservebalance(False)
        # Past the wallet, the loop waits for the masternode data.
        wait_for_reason(a, "the masternode data is not synced")

        # Locked again, it says so again.
        a.walletlock()
        wait_for_reason(a, "the wallet is locked")

        # B follows A: one chain and the same coin set.
        sync_blocks(self.nodes)
        assert_equal(a.gettxoutsetinfo()["hash_serialized"], b.gettxoutsetinfo()["hash_serialized"],
                     "coin set of both nodes")


if __name__ == "__main__":
    Staking().main()
