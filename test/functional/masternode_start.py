#!/usr/bin/env python3
"""Three nodes; A is a hot masternode (masternode, masternodeprivkey and masternodeaddr on its own
127.0.0.N in its configuration file) whose wallet holds the 1000 TLX collateral. Once the collateral
has 15 confirmations A starts its masternode, and the announcement reaches B and, through B
only, C. B keeps the entry across a restart from mncache.dat: it is there before B has a peer to learn it from."""

import os
import re
import time

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.chain import ChainClock
from harness.node import TestNode, wait_until


def log_text(node):
    try:
        with open(node.debug_log(), "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return ""


class MasternodeStart(FunctionalTest):
    num_nodes = 3

    def setup_nodes(self):
        for i in range(self.num_nodes):
            self.nodes.append(TestNode(i, self.tmpdir, self.options.binary, ["-txindex=1", "-debug=masternode"]))
        a = self.nodes[0]
        # A's address is its masternode address; announced as the node's own external address it
        # would count as local, and the masternode's check of its inbound port would refuse it.
        plain_args = a.args
        a.args = lambda: [x for x in plain_args() if not x.startswith("-externalip=")]
        for n in self.nodes:
            n.start(wait=False)
        for n in self.nodes:
            n.wait_for_rpc()

    def run_test(self):
        a, b, c = self.nodes
        # Close enough to the real clock that B's clean-up after its restart (on the real clock)
        # still finds the entry's ping recent.
        clock = ChainClock(self.nodes, start=int(time.time()) - 60 * 90)
        clock.set_all()

        # A becomes a masternode: its key goes into the configuration file, not the command line.
        key = a.dumpprivkey(a.getnewaddress())
        a.stop()
        with open(os.path.join(a.datadir, "tolva.conf"), "a") as f:
            f.write("masternode=1\nmasternodeprivkey=%s\nmasternodeaddr=%s\n" % (key, a.p2p_addr))
        a.start()
        clock.set_all([a])
        conf = os.path.join(a.datadir, "regtest", "masternode.conf")
        assert os.path.exists(conf), "masternode.conf created at the first start"
        assert_equal(os.stat(conf).st_mode & 0o777, 0o600, "masternode.conf mode")

        connect_nodes(b, a)
        connect_nodes(c, b)
        clock.mine(a, 30, sync=[b, c])
        collateral = a.sendtoaddress(a.getnewaddress(), 1000)
        # The collateral's block and 14 more: 15 confirmations.
        clock.mine(a, 15, sync=[b, c])
        assert_equal(a.gettransaction(collateral)["confirmations"], 15, "collateral confirmations")

        # The data sync starts over while A's list is empty, and its end runs the masternode's
        # start step: within a few sync rounds A is a started masternode.
        wait_until(lambda: "CActiveMasternode::ManageStatus() - Is capable master node!" in log_text(a),
                   timeout=240, interval=1, what="A's masternode started")
        assert "Checking inbound connection to '%s'" % a.p2p_addr in log_text(a), "A checked its own address"
        for n in (b, c):
            wait_until(lambda n=n: re.search(r"mnb - Got NEW Masternode entry - \w+ - %s - CTxIn\(COutPoint\(%s, \d+\)"
                                             % (re.escape(a.p2p_addr), collateral), log_text(n)) is not None,
                       timeout=120, interval=1, what="node%d listed A's masternode" % n.index)

        # B writes the list at shutdown and finds it again at start-up, before its network starts.
        b.stop()
        cache = os.path.join(b.datadir, "regtest", "mncache.dat")
        assert os.path.exists(cache), "mncache.dat written at shutdown"
        assert not os.path.exists(cache + ".new"), "no leftover of the write"
        before = len(log_text(b))
        b.start()
        after = log_text(b)[before:]
        assert "Loaded info from mncache.dat" in after, "cache read at start-up"
        cleaned = after.split("Masternode manager - result:", 1)
        assert len(cleaned) == 2, "clean-up after the read"
        assert_equal(re.search(r"Masternodes: (\d+)", cleaned[1]).group(1), "1", "entries kept after the clean-up")
        sync_blocks([a, c])


if __name__ == "__main__":
    MasternodeStart().main()
