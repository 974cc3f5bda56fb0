#!/usr/bin/env python3
"""Block relay latency along a line of real nodes on loopback.

Node 0 mines; node i+1 is connected to node i only, so every block crosses each hop in turn. A
poller thread per node asks getbestblockhash as fast as the node answers and records when the
new block first shows up. Prints the per-hop and end-to-end figures; asserts nothing, since speed
is measured here and not tested.

    python3 bench/functional/relay_latency.py [--binary build/src/qt/tolva-qt] [--nodes 6] [--blocks 20]
"""

import argparse
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "test", "functional"))

from harness.chain import ChainClock  # noqa: E402
from harness.framework import FunctionalTest, connect_nodes, sync_blocks  # noqa: E402


class RelayLatency(FunctionalTest):
    num_nodes = 6
    blocks = 20

    def run_test(self):
        clock = ChainClock(self.nodes)
        clock.set_all()
        for a, b in zip(self.nodes[1:], self.nodes[:-1]):
            connect_nodes(a, b)
        # A short chain first, so every node has left its initial download.
        clock.mine(self.nodes[0], 5, sync=self.nodes[1:])

        hops = [[] for _ in range(len(self.nodes) - 1)]
        firsts = []
        for _ in range(self.blocks):
            clock.t += 60
            clock.set_all()
            seen = [None] * len(self.nodes)
            target = {}
            done = threading.Event()

            def poll(i):
                node = self.nodes[i]
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and not done.is_set():
                    if "hash" in target and node.getbestblockhash() == target["hash"]:
                        seen[i] = time.monotonic()
                        return
            threads = [threading.Thread(target=poll, args=(i,)) for i in range(1, len(self.nodes))]
            target["hash"] = self.nodes[0].setgenerate(True, 1)[0]
            seen[0] = time.monotonic()
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            done.set()
            if any(s is None for s in seen):
                raise AssertionError("a node did not get the block within 30 s")
            firsts.append((seen[1] - seen[0]) * 1000)
            for i in range(1, len(self.nodes)):
                hops[i - 1].append((seen[i] - seen[i - 1]) * 1000)
            sync_blocks(self.nodes)

        every_hop = [h for hop in hops for h in hop[1:]]  # the first hop includes mining the block
        ends = [sum(h[k] for h in hops) for k in range(self.blocks)]
        print("nodes %d, blocks %d" % (len(self.nodes), self.blocks))
        print("mining call's return to the first peer ms: p50 %.1f max %.1f" % (statistics.median(firsts), max(firsts)))
        print("per hop after the first ms: p50 %.1f p90 %.1f max %.1f" % (
            statistics.median(every_hop), sorted(every_hop)[int(len(every_hop) * 0.9)], max(every_hop)))
        print("end to end ms: p50 %.1f max %.1f" % (statistics.median(ends), max(ends)))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--nodes", type=int, default=6)
    parser.add_argument("--blocks", type=int, default=20)
    known, rest = parser.parse_known_args()
    sys.argv = [sys.argv[0]] + rest
    RelayLatency.num_nodes = known.nodes
    RelayLatency.blocks = known.blocks
    RelayLatency().main()
