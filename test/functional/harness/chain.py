"""Mining on the regression-test network at the target spacing.

Blocks found faster than the spacing raise the proof-of-work difficulty at every block, so the
tests move every node's mock clock forward by the spacing before each block. The chain starts in
the past so that it is still in the past after a restart without a mock clock."""

import time

SPACING = 60


class ChainClock:
    def __init__(self, nodes, start=None, blocks_ahead=2000):
        self.nodes = nodes
        self.t = start if start is not None else int(time.time()) - SPACING * blocks_ahead

    def set_all(self, nodes=None):
        for n in nodes or self.nodes:
            n.setmocktime(self.t)

    def mine(self, node, count, nodes=None):
        """Mines count blocks on node, one spacing apart; returns their hashes."""
        hashes = []
        for _ in range(count):
            self.t += SPACING
            self.set_all(nodes)
            hashes.extend(node.setgenerate(True, 1))
        return hashes
