#!/usr/bin/env python3
"""Node A pays node B: B sees the payment unconfirmed, then confirmed, and both balances are
exact. B's wallet is encrypted (the node stops), restarted, unlocked for a few seconds to pay A
back, and locks again by itself. Every node keeps its wallet across a clean restart, and a node
killed with a send unconfirmed and its chain behind restarts with the send, catches up and
confirms it."""

from decimal import Decimal

from harness.framework import FunctionalTest, assert_equal, assert_raises_rpc, connect_nodes, sync_blocks, sync_mempools
from harness.chain import ChainClock
from harness.node import wait_until

PASSPHRASE = "correct horse battery staple"


def amount(value):
    return Decimal(str(value))


class Wallet(FunctionalTest):
    num_nodes = 2

    def run_test(self):
        a, b = self.nodes
        clock = ChainClock(self.nodes)
        clock.set_all()
        connect_nodes(b, a)
        # The network's first reward is in one of the first blocks; it matures behind the rest.
        clock.mine(a, 30, sync=[b])
        assert amount(a.getbalance()) > 10000, "A holds the matured first reward"
        assert_equal(amount(b.getbalance()), Decimal(0), "B starts empty")

        # A pays B.
        a_before = amount(a.getbalance())
        b_address = b.getnewaddress()
        txid = a.sendtoaddress(b_address, 1000)
        sync_mempools(self.nodes)
        wtx = b.gettransaction(txid)
        assert_equal(wtx["confirmations"], 0, "unconfirmed on B")
        assert_equal(amount(b.getunconfirmedbalance()), Decimal(1000), "B's unconfirmed balance")
        assert_equal(amount(b.getbalance()), Decimal(0), "nothing confirmed on B yet")
        fee = amount(a.gettransaction(txid)["fee"])
        assert fee < 0, "A paid a fee"

        clock.mine(a, 1, sync=[b])
        assert_equal(b.gettransaction(txid)["confirmations"], 1, "confirmed on B")
        assert_equal(amount(b.getbalance()), Decimal(1000), "B's balance")
        assert_equal(amount(b.getunconfirmedbalance()), Decimal(0), "B's unconfirmed balance after the block")
        # The fee went into A's own block, whose reward is still immature.
        assert_equal(amount(a.getbalance()), a_before - 1000 + fee, "A's balance")

        # Encrypt B: the node stops by itself.
        b.encryptwallet(PASSPHRASE)
        assert_equal(b.wait_for_exit(timeout=120), 0, "exit code after encryptwallet")
        b.start()
        clock.set_all([b])
        connect_nodes(b, a)
        info = b.getwalletinfo()
        assert_equal(info["unlocked_until"], 0, "locked after the restart")
        assert_equal(amount(info["balance"]), Decimal(1000), "the balance survives encryption")
        a_address = a.getnewaddress()
        assert_raises_rpc(-13, b.sendtoaddress, a_address, 10)
        assert_raises_rpc(-14, b.walletpassphrase, "wrong " + PASSPHRASE, 5)

        # Unlocked for five seconds: B pays A back, then the wallet locks by itself.
        b.walletpassphrase(PASSPHRASE, 5)
        assert b.getwalletinfo()["unlocked_until"] > 0, "unlocked"
        back = b.sendtoaddress(a_address, 400)
        wait_until(lambda: b.getwalletinfo()["unlocked_until"] == 0, timeout=60, what="B relocked by its timer")
        assert_raises_rpc(-13, b.sendtoaddress, a_address, 10)
        sync_mempools(self.nodes)
        clock.mine(a, 1, sync=[b])
        back_fee = amount(b.gettransaction(back)["fee"])
        assert_equal(amount(b.getbalance()), Decimal(600) + back_fee, "B after paying back")
        assert_equal(a.gettransaction(back)["confirmations"], 1, "A received the payment back")

        # A clean restart keeps every wallet as it was.
        before = [(amount(n.getbalance()), len(n.listtransactions("*", 1000))) for n in self.nodes]
        for node in self.nodes:
            assert_equal(node.stop(), 0, "exit code of a clean stop")
        for node in self.nodes:
            node.start()
        clock.set_all()
        after = [(amount(n.getbalance()), len(n.listtransactions("*", 1000))) for n in self.nodes]
        assert_equal(after, before, "balances and histories after the restart")
        assert_equal(b.getwalletinfo()["unlocked_until"], 0, "B is locked again after the restart")

        # Killed with a send unconfirmed and its chain behind: A restarts with the send in its
        # wallet, catches up, and the send confirms.
        assert_equal(a.stop(), 0, "exit code of a clean stop")
        clock.mine(b, 5, nodes=[b])
        a.start()
        clock.set_all([a])
        behind = a.getblockcount()
        assert_equal(behind, b.getblockcount() - 5, "A is five blocks behind")
        b_before = amount(b.getbalance())
        crash_txid = a.sendtoaddress(b_address, 50)
        assert_equal(a.gettransaction(crash_txid)["confirmations"], 0, "the send is unconfirmed")
        a.kill()
        a.start()
        clock.set_all([a])
        assert_equal(a.getblockcount(), behind, "still behind after the crash")
        wtx = a.gettransaction(crash_txid)
        assert_equal(wtx["txid"], crash_txid, "the send survived the crash")
        assert_equal(wtx["confirmations"], 0, "and is still unconfirmed")
        assert crash_txid in a.getrawmempool(), "the send is back in the memory pool"
        connect_nodes(b, a)
        sync_blocks(self.nodes)
        assert crash_txid in a.getrawmempool(), "the send stays pending across the catch-up"
        clock.mine(a, 1, sync=[b])
        assert_equal(a.gettransaction(crash_txid)["confirmations"], 1, "the send confirmed after the crash")
        assert_equal(amount(b.getbalance()), b_before + 50, "B received it")


if __name__ == "__main__":
    Wallet().main()
