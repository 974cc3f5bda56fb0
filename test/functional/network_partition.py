#!/usr/bin/env python3
"""A network of twelve nodes, each in a network namespace of its own, on the cached stake chain.

Two of them stake (each holds the stake coins); the others relay. Every peer is an outside
address of its own network group. The blocks the stakers make reach every node; then the
network is split in two halves, each with one staker, which stake apart; healed, every node
ends on one chain with one coin set. Prints block propagation, the time to converge after the
heal and each node's memory."""

import statistics
import time

from harness.framework import FunctionalTest, assert_equal
from harness.netnet import NamespaceNetwork, node_address, run_in_private_namespace
from harness.node import wait_until
from harness.stakechain import import_stake_key, load_fixture, seed_node

NODES = 12
STAKERS = (0, 6)
PASSPHRASE = "network test passphrase"
STAKING = ["-staking=1", "-debug=staking"]


def rss_mib(node):
    with open("/proc/%d/status" % node.process.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


class NetworkPartition(FunctionalTest):
    num_nodes = NODES

    def setup_nodes(self):
        self.net = NamespaceNetwork(NODES)
        self.net.build()
        self.fixture = load_fixture(self.options.binary)
        for i in range(NODES):
            node = self.net.node(i, self.tmpdir, self.options.binary, STAKING if i in STAKERS else [])
            seed_node(node, self.fixture)
            self.nodes.append(node)
        for n in self.nodes:
            n.start(wait=False)
        for n in self.nodes:
            n.wait_for_rpc()

    def connect(self, a, b):
        a.addnode("%s:%d" % (b.host, b.p2p_port), "onetry")

    def mesh(self, indices):
        """Each node of the list connects to the next two (a ring with chords)."""
        for k, i in enumerate(indices):
            for step in (1, 2):
                j = indices[(k + step) % len(indices)]
                if j != i:
                    self.connect(self.nodes[i], self.nodes[j])

    def wait_same_tip(self, nodes, timeout):
        wait_until(lambda: len({n.getbestblockhash() for n in nodes}) == 1, timeout=timeout, interval=0.5,
                   what="one tip on nodes %s" % [n.index for n in nodes])

    def stake_blocks(self, staker, count, timeout=600):
        start = staker.getblockcount()
        wait_until(lambda: staker.getblockcount() >= start + count, timeout=timeout, interval=0.5,
                   what="node%d staking %d blocks" % (staker.index, count))

    def run_test(self):
        try:
            self.run_network()
        finally:
            for n in self.nodes:
                if n.process is not None and n.process.poll() is None:
                    n.kill()
            self.net.close()

    def run_network(self):
        nodes = self.nodes
        self.mesh(list(range(NODES)))
        wait_until(lambda: all(len(n.getpeerinfo()) >= 2 for n in nodes), timeout=120,
                   what="every node with peers")
        for n in nodes:
            for p in n.getpeerinfo():
                host = p["addr"].rsplit(":", 1)[0]
                assert host.startswith("10.") and not host.startswith("10.254."), \
                    "node%d sees peer %s as a network address" % (n.index, p["addr"])

        # The stakers take the stake coins; a restart makes them mintable at once.
        for i in STAKERS:
            import_stake_key(nodes[i], self.fixture)
            nodes[i].encryptwallet(PASSPHRASE)
            nodes[i].wait_for_exit(120)
            nodes[i].start()
            nodes[i].walletpassphrase(PASSPHRASE, 3600, True)
        self.mesh(list(range(NODES)))

        # Joined: blocks reach every node; propagation is read from when each node has the block.
        times = []
        for _ in range(3):
            before = nodes[0].getblockcount()
            wait_until(lambda: max(nodes[i].getblockcount() for i in STAKERS) > before, timeout=600,
                       interval=0.2, what="a staked block")
            t0 = time.monotonic()
            target = max((nodes[i] for i in STAKERS), key=lambda n: n.getblockcount()).getbestblockhash()
            pending = set(range(NODES))
            deadline = t0 + 120
            while pending and time.monotonic() < deadline:
                for i in list(pending):
                    if nodes[i].getbestblockhash() == target or nodes[i].getblockcount() > before + 1:
                        times.append((time.monotonic() - t0) * 1000)
                        pending.discard(i)
                time.sleep(0.01)
            assert not pending, "nodes %s did not get the block" % sorted(pending)
        self.wait_same_tip(nodes, 300)

        # Split: each half stakes on its own.
        half_a = list(range(0, NODES // 2))
        half_b = list(range(NODES // 2, NODES))
        self.net.partition(half_b)
        fork = nodes[0].getblockcount()
        self.stake_blocks(nodes[STAKERS[0]], 2)
        self.stake_blocks(nodes[STAKERS[1]], 2)
        self.wait_same_tip([nodes[i] for i in half_a], 300)
        self.wait_same_tip([nodes[i] for i in half_b], 300)
        assert nodes[half_a[0]].getbestblockhash() != nodes[half_b[0]].getbestblockhash(), "the halves forked"
        assert nodes[half_a[0]].getblockhash(fork) == nodes[half_b[0]].getblockhash(fork), "common history"

        # Healed: one chain, one coin set.
        self.net.heal()
        t_heal = time.monotonic()
        self.mesh(list(range(NODES)))
        # Halves of equal work keep their own tips until a further block tips the balance.
        self.stake_blocks(nodes[STAKERS[0]], 1)
        self.wait_same_tip(nodes, 600)
        converge = time.monotonic() - t_heal
        sets = {n.gettxoutsetinfo()["hash_serialized"] for n in nodes}
        assert_equal(len(sets), 1, "one coin set after the heal")

        times.sort()
        print("block propagation ms over %d arrivals: p50 %.0f p90 %.0f max %.0f" % (
            len(times), statistics.median(times), times[int(len(times) * 0.9)], times[-1]))
        print("converged %.1f s after the heal" % converge)
        print("memory MiB: %s" % ", ".join("node%d %.0f" % (n.index, rss_mib(n)) for n in nodes))
        for n in nodes:
            assert_equal(n.stop(), 0, "exit code of node%d" % n.index)


if __name__ == "__main__":
    run_in_private_namespace()
    NetworkPartition().main()
