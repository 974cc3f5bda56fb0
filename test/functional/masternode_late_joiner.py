#!/usr/bin/env python3
"""Two nodes and a scripted peer playing three masternodes on private addresses (10.x and
192.168.x; nothing ever connects to them: both nodes make outbound connections only to the
loopback addresses of -connect). A funds the collaterals of the test's own keys; the scripted
peer hands A the signed announcements, and A lists them. B joins afterwards, connected to A
alone: it learns the whole list from A's reply to its list request, its masternode sync does not
finish before the entries are in, and the block it makes pays one of the masternodes."""

import os
import re
import time

from harness import mnsign
from harness.base58 import b58check_decode
from harness.chain import ChainClock
from harness.framework import FunctionalTest, assert_equal, sync_blocks
from harness.node import TestNode, free_port, log, wait_until
from harness.peer import ScriptedPeer

MASTERNODES = [("10.4.0.1", 55700), ("192.168.7.8", 55701), ("10.200.3.9", 55702)]


def log_text(node):
    try:
        with open(node.debug_log(), "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return ""


class MasternodeLateJoiner(FunctionalTest):
    num_nodes = 2

    def setup_nodes(self):
        args = ["-txindex=1", "-debug=masternode"]
        self.nodes.append(TestNode(0, self.tmpdir, self.options.binary, args))
        self.nodes.append(TestNode(1, self.tmpdir, self.options.binary, args))
        a, b = self.nodes
        # Outbound only to loopback: A to a port nobody listens on, B to A. The announced private
        # addresses reach the address books, never a connection.
        a.extra_args.append("-connect=%s:%d" % (a.host, free_port(a.host)))
        b.extra_args.append("-connect=" + a.p2p_addr)
        a.start()

    def run_test(self):
        a, b = self.nodes
        clock = ChainClock(self.nodes, start=int(time.time()) - 60 * 90)
        clock.set_all([a])
        clock.mine(a, 30, nodes=[a])

        version = b58check_decode(a.getnewaddress())[0]
        keys = [(mnsign.TestKey.from_seed(b"late joiner collateral %d" % i),
                 mnsign.TestKey.from_seed(b"late joiner masternode %d" % i)) for i in range(len(MASTERNODES))]
        txids = [a.sendtoaddress(collateral.address(version), 1000) for collateral, _ in keys]
        clock.mine(a, 15, nodes=[a])
        outpoints = []
        for (collateral, _), txid in zip(keys, txids):
            tx = a.getrawtransaction(txid, 1)
            n = [o["n"] for o in tx["vout"]
                 if o["scriptPubKey"].get("addresses") == [collateral.address(version)]][0]
            outpoints.append((txid, n))

        # Signed after the block that gave the collaterals their 15th confirmation; the pings
        # name the block 12 below the tip, as a masternode's do.
        clock.t += 10
        clock.set_all([a])
        sig_time = clock.t
        ping_block = a.getblockhash(a.getblockcount() - 12)
        peer = ScriptedPeer(a.host, a.p2p_port)
        peer.handshake()
        for (collateral, operator), (txid, n), (host, port) in zip(keys, outpoints, MASTERNODES):
            peer.send("mnb", mnsign.announcement(collateral, operator, txid, n, host, port, ping_block, sig_time))
        expected = {"%s-%d" % o: "%s:%d" % m for o, m in zip(outpoints, MASTERNODES)}
        wait_until(lambda: a.masternodelist("addr") == expected, timeout=60, interval=0.5,
                   what="A listed the three announcements (has %s)" % a.masternodelist("addr"))
        assert_equal(set(a.masternodelist("status").values()), {"ENABLED"}, "A's entries")
        peer.close()

        # B joins late: A's list is all it can learn the masternodes from.
        b.start()
        clock.set_all([b])
        sync_blocks([a, b])
        wait_until(lambda: b.mnsync("status")["RequestedMasternodeAssets"] == 999, timeout=120, interval=1,
                   what="B's masternode sync finished (%s)" % b.mnsync("status"))
        assert_equal(b.masternodelist("addr"), expected, "B's list")
        # B is A's only peer by now (the scripted one has gone).
        assert "vmeg - Sent 3 Masternode entries to " in log_text(a), "A's reply to B's list request"
        text = log_text(b)
        finished = text.find("Sync has finished")
        assert finished >= 0, "B's sync finished"
        for o, m in zip(outpoints, MASTERNODES):
            got = re.search(r"mnb - Got NEW Masternode entry - \w+ - %s - CTxIn\(COutPoint\(%s, %d\)"
                            % (re.escape("%s:%d" % m), o[0], o[1]), text)
            assert got is not None, "B took the entry of %s" % (m,)
            assert got.start() < finished, "B's sync finished before it held the entry of %s" % (m,)
        log("B holds the %d entries; its sync finished after them" % len(expected))

        # And so the blocks B makes pay one of them.
        clock.t += 60
        clock.set_all()
        block = b.setgenerate(True, 1)[0]
        coinbase = b.getrawtransaction(b.getblock(block)["tx"][0], 1)
        payees = {a for out in coinbase["vout"] for a in out.get("scriptPubKey", {}).get("addresses", [])}
        collaterals = {collateral.address(version) for collateral, _ in keys}
        assert_equal(len(payees & collaterals), 1, "B's block pays a masternode: %s" % coinbase["vout"])
        sync_blocks([a, b])


if __name__ == "__main__":
    MasternodeLateJoiner().main()
