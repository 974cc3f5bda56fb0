#!/usr/bin/env python3
"""Four nodes; W's wallet holds two 1000 TLX collaterals and names two masternodes in its
masternode.conf; M and N are cold masternodes (masternode=1 and their masternode keys, no coins)
and O only watches. "masternode start-alias" on W announces M; every node lists the entry, W's
list-conf shows the lines without their keys, and M takes the announcement over and reports
itself started. "masternode start-missing" then starts N alone, M being listed already. A third
line names a collateral of 5 confirmations: its start-alias succeeds but says that peers will not
list it before the height at which it has 15, and at that height a new start is listed."""

import os
import time

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.chain import ChainClock
from harness.node import RPCError, TestNode, wait_until


class MasternodeColdStart(FunctionalTest):
    num_nodes = 4
    # The third line, of a young collateral (tests built on this one may leave it out).
    young_line = True

    def setup_nodes(self):
        for i in range(self.num_nodes):
            self.nodes.append(TestNode(i, self.tmpdir, self.options.binary, ["-txindex=1", "-debug=masternode"]))
        # A masternode's address is its masternode address: announced as its own external
        # address it would count as local and fail its inbound check.
        for mn in self.nodes[1:3]:
            plain_args = mn.args
            mn.args = lambda plain_args=plain_args: [x for x in plain_args() if not x.startswith("-externalip=")]
        for n in self.nodes:
            n.start(wait=False)
        for n in self.nodes:
            n.wait_for_rpc()

    def run_test(self):
        w, m, n2, o = self.nodes
        clock = ChainClock(self.nodes, start=int(time.time()) - 60 * 90)
        clock.set_all()

        key = w.masternode("genkey")
        key2 = w.masternode("genkey")
        for mn, k in ((m, key), (n2, key2)):
            mn.stop()
            with open(os.path.join(mn.datadir, "tolva.conf"), "a") as f:
                f.write("masternode=1\nmasternodeprivkey=%s\nmasternodeaddr=%s\n" % (k, mn.p2p_addr))
            mn.start()
        clock.set_all()

        def connect_all():
            for n in (m, n2, o):
                connect_nodes(n, w)
        connect_all()
        clock.mine(w, 30, sync=[m, n2, o])
        assert_equal(w.masternode("outputs"), {}, "no collateral yet")
        collateral = w.sendtoaddress(w.getnewaddress(), 1000)
        collateral2 = w.sendtoaddress(w.getnewaddress(), 1000)
        clock.mine(w, 10, sync=[m, n2, o])
        collaterals = [collateral, collateral2]
        if self.young_line:
            # The two confirmed collaterals would pay the third exactly: they are kept out of it.
            held = [{"txid": t, "vout": int(v)} for t, v in w.masternode("outputs").items()]
            assert_equal(len(held), 2, "the first two collaterals")
            w.lockunspent(False, held)
            collaterals.append(w.sendtoaddress(w.getnewaddress(), 1000))
            w.lockunspent(True, held)
        clock.mine(w, 5, sync=[m, n2, o])
        outputs = w.masternode("outputs")
        assert_equal(sorted(outputs), sorted(collaterals), "the collaterals are the wallet's masternode outputs")
        index = outputs[collateral]
        index2 = outputs[collateral2]
        key3 = w.masternode("genkey")

        # The wallet's masternode.conf names M; it is read at start-up.
        w.stop()
        with open(os.path.join(w.datadir, "regtest", "masternode.conf"), "a") as f:
            f.write("mn1 %s %s %s %s\n" % (m.p2p_addr, key, collateral, index))
            f.write("mn2 %s %s %s %s\n" % (n2.p2p_addr, key2, collateral2, index2))
            if self.young_line:
                collateral3 = collaterals[2]
                index3 = outputs[collateral3]
                f.write("mn3 %s %s %s %s\n" % (o.p2p_addr, key3, collateral3, index3))
        w.start()
        clock.set_all([w])
        connect_all()

        conf = w.rpc_pairs("masternode", "list-conf")
        assert_equal([name for name, _ in conf], ["masternode"] * len(collaterals), "a line per collateral")
        line = dict(conf[0][1])
        assert_equal(list(line), ["alias", "address", "privateKey", "txHash", "outputIndex", "status"], "members")
        assert_equal((line["alias"], line["address"], line["txHash"], line["outputIndex"], line["status"]),
                     ("mn1", m.p2p_addr, collateral, index, "MISSING"), "the line before the start")
        assert key not in str(conf) and key2 not in str(conf) and key3 not in str(conf), "list-conf shows no key"

        # W's registration waits for its chain to count as synced; each call says why it failed.
        results = []

        def started():
            clock.t += 5
            clock.set_all()
            r = w.masternode("start-alias", "mn1")
            results.append(r)
            return r["result"] == "successful"
        wait_until(started, timeout=240, interval=2, what="start-alias succeeded (last: %s)" % (results[-1:],))
        assert_equal(list(results[-1]), ["alias", "result"], "a successful start has no error")

        outpoint = "%s-%s" % (collateral, index)
        for n in (w, m, n2, o):
            wait_until(lambda n=n: n.masternodelist("addr").get(outpoint) == m.p2p_addr,
                       timeout=120, interval=1, what="node%d listed M" % n.index)
        statuses = [dict(entry)["status"] for _, entry in w.rpc_pairs("masternode", "list-conf")]
        assert statuses[0] != "MISSING" and statuses[1] == "MISSING", statuses

        if self.young_line:
            self.start_young_line(w, m, n2, o, clock, collateral3, index3)

        # M takes over the announcement made for its key.
        wait_until(lambda: m.masternode("status")["status"] == "Masternode successfully started",
                   timeout=120, interval=1, what="M started remotely")
        status = m.masternode("status")
        print("start-alias tries: %d, M: %s" % (len(results), status))
        assert_equal(list(status), ["vin", "service", "pubkey", "status"], "status members")
        assert collateral in status["vin"], status["vin"]
        assert_equal(status["service"], m.p2p_addr, "M's service")
        assert_equal(status["pubkey"], o.masternodelist("pubkey")[outpoint], "the collateral address")

        try:
            o.masternode("status")
            raise AssertionError("O is no masternode")
        except RPCError as e:
            assert_equal(e.error["message"], "This is not a masternode\n", "O's answer")

        # "start-missing" waits for W's list sync, then starts only the line not yet listed (the
        # young line is in W's own list since its start).
        wait_until(lambda: w.mnsync("status")["RequestedMasternodeAssets"] > 2
                   and w.mnsync("status")["RequestedMasternodeAssets"] != 998,
                   timeout=120, interval=1, what="W's masternode list synced")
        many = w.rpc_pairs("masternode", "start-missing")
        assert_equal(many[0], ("overall", "Successfully started 1 masternodes, failed to start 0, total 1"), "overall")
        assert_equal([name for name, _ in many[1][1]], ["status"], "one line started")
        assert_equal(many[1][1][0][1], [("alias", "mn2"), ("result", "successful")], "the detail")
        outpoint2 = "%s-%s" % (collateral2, index2)
        for n in (w, m, n2, o):
            wait_until(lambda n=n: n.masternodelist("addr").get(outpoint2) == n2.p2p_addr,
                       timeout=120, interval=1, what="node%d listed N" % n.index)
        wait_until(lambda: n2.masternode("status")["status"] == "Masternode successfully started",
                   timeout=120, interval=1, what="N started remotely")
        if self.young_line:
            self.relist_young_line(w, m, n2, o, clock, collateral3, index3)
        sync_blocks([w, m, n2, o])

    def start_young_line(self, w, m, n2, o, clock, collateral3, index3):
        """The young collateral: the start is made and says why peers will not list it yet, and
        from which height they will."""
        confirmations = w.gettransaction(collateral3)["confirmations"]
        assert 1 <= confirmations < 15, confirmations
        height = w.getblockcount() + 15 - confirmations
        young = w.rpc_pairs("masternode", "start-alias", "mn3")
        assert_equal([name for name, _ in young], ["alias", "result", "warning"], "a young start's members")
        assert_equal(young[1], ("result", "successful"), "the young start's result")
        assert_equal(young[2][1], "the collateral has %d confirmation%s; peers list a masternode only from 15, so they "
                     "will not list this one yet: start it again once the chain reaches height %d"
                     % (confirmations, "" if confirmations == 1 else "s", height), "the young start's warning")
        self.young_height = height
        self.young_outpoint = "%s-%s" % (collateral3, index3)

    def relist_young_line(self, w, m, n2, o, clock, collateral3, index3):
        """N's announcement came after the young one, so by now the peers have had that one too
        and refused it; at the height named the collateral has its 15 confirmations, and a new
        start is listed."""
        for n in (m, n2, o):
            assert self.young_outpoint not in n.masternodelist("addr"), "node%d listed the young collateral" % n.index
        clock.mine(w, self.young_height - w.getblockcount(), sync=[m, n2, o])
        assert_equal(w.gettransaction(collateral3)["confirmations"], 15, "confirmations at the height named")
        clock.t += 5
        clock.set_all()
        again = w.rpc_pairs("masternode", "start-alias", "mn3")
        assert_equal(again, [("alias", "mn3"), ("result", "successful")], "the start at the height named")
        for n in (m, n2, o):
            wait_until(lambda n=n: n.masternodelist("addr").get(self.young_outpoint) == o.p2p_addr,
                       timeout=120, interval=1, what="node%d listed the third line" % n.index)


if __name__ == "__main__":
    MasternodeColdStart().main()
