#!/usr/bin/env python3
"""Staking with a real wallet on the cached stake chain: two nodes start from the chain past the
last work height and node A holds the stake coins. A's staking loop reports in the "staking" log
category why it cannot stake (no peer, locked wallet, reserve balance, masternode data not yet
synced); unlocked for staking only it stakes blocks from its own coins that B follows, keeps
staking after a restart, stops while locked and starts again once unlocked. Then B stakes the
same coins too: the two nodes, each held apart with a scripted peer of its own, build rival
chains that end as one chain with one coin set once they meet again.

On the regression-test network without masternodes the masternode data sync, once finished,
stays finished until a new peer connects (a restarted node's peer is new), whose round takes
about half a minute; the waits below allow for that."""


from harness.framework import (FunctionalTest, assert_equal, assert_raises_rpc, connect_nodes, disconnect_all,
                               sync_blocks)
from harness.node import LogWatch, TestNode, wait_until
from harness.peer import ScriptedPeer
from harness.stakechain import import_stake_key, load_fixture, seed_node

PASSPHRASE = "staking test passphrase"
REASON = "Staking: cannot stake: "


def check_stake_block(node, height):
    """The block at height is a stake block made from node's own coins: a coin stake spending one of node's coins (empty first output), and a
    block signature at the end."""
    block_hash = node.getblockhash(height)
    block = node.getblock(block_hash)
    assert_equal(len(block["tx"]) >= 2, True, "coinbase and coin stake in block %d" % height)
    stake_tx = node.gettransaction(block["tx"][1])
    stake = node.decoderawtransaction(stake_tx["hex"])
    assert_equal(len(stake["vin"]) >= 1, True, "coin stake inputs")
    assert "coinbase" not in stake["vin"][0], "the coin stake spends a coin"
    assert_equal(float(stake["vout"][0]["value"]), 0.0, "empty first output of the coin stake")
    assert_equal(stake["vout"][0]["scriptPubKey"]["hex"], "", "empty first output script")
    assert len(stake["vout"]) >= 2, "the coin stake pays the staker"
    assert_equal(stake_tx["blockhash"], block_hash, "coin stake confirmed in its block")
    raw = bytes.fromhex(node.getblock(block_hash, False))
    assert any(raw[-n - 1] == n and raw[-n] == 0x30 for n in range(68, 74)), \
        "a DER signature ends stake block %d" % height


def wait_for_height(node, height, timeout=300):
    wait_until(lambda: node.getblockcount() >= height, timeout=timeout, interval=0.5,
               what="node%d staking up to height %d" % (node.index, height))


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

        # Then it stakes: every new block is a stake block from A's coins, and B follows.
        start = a.getblockcount()
        wait_for_height(a, start + 2)
        for height in range(start + 1, a.getblockcount() + 1):
            check_stake_block(a, height)
        sync_blocks(self.nodes)

        # Restarted (and unlocked for staking again), A keeps staking.
        a.stop()
        a.wait_for_exit()
        a.start()
        connect_nodes(a, b)
        a.walletpassphrase(PASSPHRASE, 600, True)
        start = a.getblockcount()
        wait_for_height(a, start + 1)
        check_stake_block(a, start + 1)
        sync_blocks(self.nodes)

        # Locked, it stops and says why; unlocked for staking only, it stakes again.
        a.walletlock()
        wait_for_reason(a, "the wallet is locked")
        held = a.getblockcount()
        wait_for_reason(a, "the wallet is locked")
        assert_equal(a.getblockcount(), held, "no block staked while locked")
        a.walletpassphrase(PASSPHRASE, 600, True)
        wait_for_height(a, held + 1)
        check_stake_block(a, held + 1)
        sync_blocks(self.nodes)

        # B stakes the same coins. Held apart, each with a scripted peer so that it has one,
        # the two build rival chains.
        a.walletlock()
        wait_for_reason(a, "the wallet is locked")
        sync_blocks(self.nodes)
        import_stake_key(b, fx)
        b.stop()
        b.wait_for_exit()
        b.start(["-staking=1", "-debug=staking"])
        disconnect_all(a)
        wait_until(lambda: not a.getpeerinfo(), timeout=30, what="node0 without peers")
        fork = a.getblockcount()
        assert_equal(b.getblockcount(), fork, "B starts at the fork")
        peers = []
        try:
            for node in (a, b):
                peer = ScriptedPeer(node.host, node.p2p_port)
                peer.handshake()
                peers.append(peer)
            a.walletpassphrase(PASSPHRASE, 600, True)
            # Staking the same coins, the two may make the very same blocks for a while; the
            # chains are rivals once they differ at a height both reached.
            def rivals_apart():
                height = min(a.getblockcount(), b.getblockcount())
                return height > fork and a.getblockhash(height) != b.getblockhash(height)
            wait_until(rivals_apart, timeout=400, interval=0.5, what="rival chains on node0 and node1")
            a.walletlock()
            rivals = [a.getbestblockhash(), b.getbestblockhash()]
            # Rejoined, they end on one chain with one coin set: one rival tip lost.
            connect_nodes(a, b)
            sync_blocks(self.nodes)
            on_chain = [a.getblock(h)["confirmations"] >= 1 for h in rivals]
            assert_equal(sorted(on_chain), [False, True], "exactly one rival tip on the final chain")
            assert_equal(a.getblockhash(fork), b.getblockhash(fork), "common history up to the fork")
        finally:
            for peer in peers:
                peer.close()
        assert_equal(a.gettxoutsetinfo()["hash_serialized"], b.gettxoutsetinfo()["hash_serialized"],
                     "coin set of both nodes")
        assert_equal(a.getbalance(), b.getbalance(), "the same coins in both wallets")


if __name__ == "__main__":
    Staking().main()
