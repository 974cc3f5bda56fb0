#!/usr/bin/env python3
"""A second start with a payment URI hands it to the instance running on the same data directory
and exits 0 without starting a node; the channel lives in the data directory, for its owner only,
and survives a second start that has nothing to hand over."""

import os
import stat
import subprocess

from harness.framework import FunctionalTest, assert_equal
from harness.node import wait_until


class SingleInstance(FunctionalTest):
    num_nodes = 1
    extra_args = [["-debug=qt"]]

    def second_start(self, node, items, timeout=120):
        env = dict(os.environ)
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        env["XDG_CONFIG_HOME"] = os.path.join(node.datadir, "xdg-config")
        args = [node.binary, "-datadir=" + node.datadir, "-regtest", "-splash=0", "-min",
                "-rpcport=%d" % node.rpc_port, "-port=%d" % node.p2p_port, "-listen=0",
                "-rpcbind=" + node.host] + items
        with open(os.path.join(node.datadir, "second.txt"), "ab") as out:
            return subprocess.run(args, env=env, stdout=out, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, timeout=timeout).returncode

    def received(self, node, uri):
        with open(node.debug_log(), "rb") as f:
            text = f.read().decode(errors="replace")
        return ("PaymentServer::handleURIConnection : received \"%s\"" % uri) in text

    def run_test(self):
        node = self.nodes[0]
        address = node.getnewaddress()
        uri = "tolva:%s?label=handover" % address

        # The channel is a socket in the network's data directory, for its owner only.
        regtest_dir = os.path.join(node.datadir, "regtest")
        sockets = [n for n in os.listdir(regtest_dir) if n.startswith("TLXQt")]
        assert_equal(len(sockets), 1, "sockets in the data directory")
        mode = os.stat(os.path.join(regtest_dir, sockets[0])).st_mode
        assert stat.S_ISSOCK(mode), "the channel is a socket"
        assert_equal(mode & 0o077, 0, "no access for group or others")

        assert_equal(self.second_start(node, [uri]), 0, "exit code of the handing-over start")
        wait_until(lambda: self.received(node, uri), timeout=30, what="the URI in the running instance")

        # A start with nothing to hand over goes on starting, stops at the data directory's lock,
        # and leaves the running instance its channel.
        code = self.second_start(node, [])
        assert code != 0, "a second node on the same data directory must not run"
        uri2 = "tolva:%s?label=again" % address
        assert_equal(self.second_start(node, [uri2]), 0, "exit code after the refused start")
        wait_until(lambda: self.received(node, uri2), timeout=30, what="the second URI in the running instance")

        # The instance still answers.
        assert node.getblockcount() >= 0


if __name__ == "__main__":
    SingleInstance().main()
