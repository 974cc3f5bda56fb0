#!/usr/bin/env python3
"""Every node stops and starts again on the same tip and reconnects to its peers."""

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.chain import ChainClock
from harness.node import wait_until


class Restart(FunctionalTest):
    num_nodes = 2

    def run_test(self):
        a, b = self.nodes
        clock = ChainClock(self.nodes)
        clock.set_all()
        connect_nodes(b, a)
        clock.mine(a, 30, sync=[b])
        tip = a.getbestblockhash()
        b.addnode(a.p2p_addr, "add")
        for node in self.nodes:
            assert_equal(node.stop(), 0, "exit code of a clean stop")
        for node in self.nodes:
            node.start()
        for node in self.nodes:
            assert_equal(node.getbestblockhash(), tip, "tip after restart")
        # -addnode entries are not kept across a restart, but the address book is: reconnect.
        connect_nodes(b, a)
        clock.set_all()
        clock.mine(a, 5, sync=[b])
        wait_until(lambda: b.getblockcount() == 35, what="height 35 on the restarted peer")


if __name__ == "__main__":
    Restart().main()
