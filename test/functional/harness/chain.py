"""Mining on the regression-test network at the target spacing.

Blocks found faster than the spacing raise the proof-of-work difficulty at every block, so the
tests move every node's mock clock forward by the spacing before each block. The chain starts in
the past so that it is still in the past after a restart without a mock clock.

Connected nodes time out a peer that stays silent for 20 minutes of their (mock) clock, so while
peers are connected the clock moves in steps of at most ten blocks, each followed by the peers
syncing; a node without peers may mine any number of blocks at once."""

import time

from .node import log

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
            if i % 100 == 99 and i != count - 1:
                log("node%d mined %d of %d blocks" % (node.index, i + 1, count))
        return hashes


def mine_many(node, clock, count, batch=5):
    """Mines count blocks (a multiple of batch) on a node without peers, batch per call, quickly.

    The retarget averages 23 gaps against 24 spacings, so blocks exactly one spacing apart make
    every block harder and thousands of them slow to mine, while near the easiest target the
    retarget misbehaves. The mock clock therefore steps a little faster or slower than the
    spacing, keeping the difficulty in a band that is cheap to mine. Start the clock at least
    75 seconds per block in the past."""
    step = 62
    for i in range(count // batch):
        clock.t += batch * step
        node.setmocktime(clock.t)
        node.setgenerate(True, batch)
        if (i + 1) * batch % 500 == 0 and (i + 1) * batch != count:
            log("node%d mined %d of %d blocks" % (node.index, (i + 1) * batch, count))
        if i % 4 == 3:
            step = 75 if float(node.getdifficulty()) > 1.5e-6 else 55
