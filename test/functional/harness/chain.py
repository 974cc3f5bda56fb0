"""Mining on the regression-test network at the target spacing.

Blocks found faster than the spacing raise the proof-of-work difficulty at every block, so the
tests move every node's mock clock forward by the spacing before each block. The chain starts in
the past so that it is still in the past after a restart without a mock clock.

Connected nodes time out a peer that stays silent for 20 minutes of their (mock) clock, so while
peers are connected the clock moves in steps of at most ten blocks, each followed by the peers
syncing; a node without peers may mine any number of blocks at once."""

import time

SPACING = 60


class ChainClock:
    def __init__(self, nodes, start=None, blocks_ahead=2000):
        self.nodes = nodes
        self.t = start if start is not None else int(time.time()) - SPACING * blocks_ahead

    def set_all(self, nodes=None):
        for n in nodes or self.nodes:
            n.setmocktime(self.t)

    def mine(self, node, count, nodes=None, sync=None):
        """Mines count blocks on node, one spacing apart, moving the clock of nodes (all by
        default); with sync, the nodes of that list reach the new tip after every ten blocks.
        Returns the hashes."""
        from .framework import sync_blocks
        hashes = []
        for i in range(count):
            self.t += SPACING
            self.set_all(nodes)
            hashes.extend(node.setgenerate(True, 1))
            if sync and (i % 10 == 9 or i == count - 1):
                sync_blocks([node] + list(sync))
        return hashes
