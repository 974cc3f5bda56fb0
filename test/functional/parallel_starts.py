#!/usr/bin/env python3
"""Tests run side by side never share an address: each test process claims a loopback block of
its own, and a node whose peer or RPC port another process took between the pick and the bind
is started again on new ports."""

import os
import socket
import subprocess
import sys

from harness.framework import FunctionalTest, assert_equal
from harness.node import TestNode, free_port, host_block

HERE = os.path.dirname(os.path.abspath(__file__))

# Another test process: prints the block it claims, then holds it until its input closes.
OTHER = """
import sys
sys.path.insert(0, %r)
from harness.node import host_block
print(host_block(), flush=True)
sys.stdin.read()
""" % HERE


def occupy(host, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((host, port))
    s.listen(1)
    return s


class ParallelStarts(FunctionalTest):
    num_nodes = 1

    def run_test(self):
        # Blocks are the process's own while it lives.
        mine = host_block()
        assert self.nodes[0].host.startswith(mine + "."), "the first node is on the test's block"
        others = [subprocess.Popen([sys.executable, "-c", OTHER], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True) for _ in range(8)]
        try:
            blocks = [p.stdout.readline().strip() for p in others]
        finally:
            for p in others:
                p.stdin.close()
                p.wait(timeout=60)
        assert all(b.startswith("127.") for b in blocks), blocks
        assert_equal(len(set(blocks + [mine])), len(blocks) + 1, "blocks claimed at once")

        # Each of the two ports taken by someone else just before the node binds it.
        for which in ("rpc_port", "p2p_port"):
            node = TestNode(len(self.nodes), self.tmpdir, self.options.binary)
            self.nodes.append(node)
            taken = getattr(node, which)
            holder = occupy(node.host, taken)
            try:
                node.start()
                assert getattr(node, which) != taken, "%s moved off the taken port" % which
                assert_equal(node.getblockcount(), 0, "the node restarted on new ports answers")
                assert node._start_attempt >= 2, "a second start was needed"
            finally:
                holder.close()
            node.stop()

        # A node given fixed ports keeps them: it fails at once on a taken one.
        host = self.nodes[0].host
        fixed = TestNode(len(self.nodes), self.tmpdir, self.options.binary, host=host,
                         ports=(free_port(host), free_port(host)))
        holder = occupy(host, fixed.rpc_port)
        started = False
        try:
            fixed.start(wait=False)
            try:
                fixed.wait_for_rpc(timeout=120)
                started = True
            except AssertionError as e:
                assert "exited" in str(e), e
        finally:
            holder.close()
            fixed.kill()
        assert not started, "a node on a taken fixed port started"
        assert_equal(fixed._start_attempt, 1, "starts of the node on fixed ports")


if __name__ == "__main__":
    ParallelStarts().main()
