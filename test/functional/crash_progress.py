#!/usr/bin/env python3
"""A crash costs only the last seconds of chain progress, and no pending send.

A node killed with SIGKILL during a 1,100-block sync comes back, with its peer gone, at the
height it had stored, connecting those blocks from its own disk. A node killed right after a
send whose coin came in its last, unwritten block gets the block again from its peer, and then
offers the send to the memory pool again: it is mined, with no conflict."""

import time

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.chain import ChainClock, mine_many
from harness.node import wait_until

# Seconds within which stored blocks reach the block index on disk (the node writes it at most
# this long after storing them), with some margin.
INDEX_WRITE = 5


class CrashProgress(FunctionalTest):
    num_nodes = 2
    # A small key pool starts quicker.
    extra_args = [["-keypool=100"], []]

    def run_test(self):
        a, b = self.nodes
        clock = ChainClock(self.nodes, start=int(time.time()) - 75 * 1200)
        clock.set_all()
        b.stop()
        mine_many(a, clock, 1100)

        # SIGKILL in the middle of the sync; the peer is gone when the node comes back.
        b.start()
        clock.set_all([b])
        connect_nodes(b, a)
        wait_until(lambda: b.getblockcount() >= 500, timeout=180, interval=0.05, what="half of the sync")
        # What is connected now is on disk by the time of the kill.
        stored = b.getblockcount()
        time.sleep(INDEX_WRITE + 2)
        b.kill()
        a.stop()
        b.start()
        assert_equal(b.getpeerinfo(), [], "no peer after the restart")
        assert b.getblockcount() >= stored, "restart at %d, %d were stored" % (b.getblockcount(), stored)
        assert_equal(b.verifychain(4, 0), True, "the chain connected from disk verifies")

        # The sync ends from the peer.
        a.start()
        clock.set_all()
        connect_nodes(b, a)
        sync_blocks(self.nodes)

        # b is paid in a block right after one that reached its index; the payment spends a
        # transaction of that same block. b sends the coin on, and both nodes are killed before
        # the block reaches either index: at b's start the send's inputs are unknown.
        time.sleep(2 * INDEX_WRITE + 1)
        clock.mine(a, 1, sync=[b])
        height_written = b.getblockcount()
        own = a.getnewaddress()
        txid_parent = a.sendtoaddress(own, 30)
        parent = a.decoderawtransaction(a.getrawtransaction(txid_parent))
        vout = [o["n"] for o in parent["vout"] if own in o["scriptPubKey"].get("addresses", [])][0]
        raw = a.createrawtransaction([{"txid": txid_parent, "vout": vout}], {b.getnewaddress(): 29.99})
        txid_pay = a.sendrawtransaction(a.signrawtransaction(raw)["hex"])
        clock.mine(a, 1, sync=[b])
        assert_equal(a.getrawmempool(), [], "both in the last block")
        back = a.getnewaddress()
        wait_until(lambda: float(b.getbalance()) > 29, timeout=10, what="b paid")
        a.kill()
        txid_send = b.sendtoaddress(back, 10)
        b.kill()

        b.start()
        assert_equal(b.getblockcount(), height_written,
                     "the last block was stored less than %ds before the crash" % INDEX_WRITE)
        assert txid_send not in b.getrawmempool(), "the send's inputs are unknown at start"

        # The peer comes back (its own last block lost too, its wallet mines the payment again);
        # once b has caught up, its send goes to the pool and into a block.
        a.start()
        clock.set_all()
        connect_nodes(b, a)
        for _ in range(3):
            clock.mine(a, 1, sync=[b])
            if b.gettransaction(txid_pay)["confirmations"] > 0:
                break
        assert b.gettransaction(txid_pay)["confirmations"] > 0, "the payment is mined again"
        wait_until(lambda: txid_send in a.getrawmempool(), timeout=30, what="the send offered again")
        clock.mine(a, 1, sync=[b])
        tx = b.gettransaction(txid_send)
        assert tx["confirmations"] >= 1, "the send is in a block: %r" % tx
        assert_equal(tx.get("walletconflicts", []), [], "no conflict")

        # The wallet does not spend the coin a second time.
        txid_next = b.sendtoaddress(back, 5)
        wait_until(lambda: txid_next in a.getrawmempool(), timeout=30, what="the later send relayed")
        clock.mine(a, 1, sync=[b])
        assert b.gettransaction(txid_next)["confirmations"] >= 1, "a later send"
        assert b.gettransaction(txid_send)["confirmations"] >= 2, "the first send stays confirmed"


if __name__ == "__main__":
    CrashProgress().main()
