#!/usr/bin/env python3
"""Initial sync from one peer against a reindex of the same chain, with real processes on loopback.

Node A serves the cached stake chain (TOLVA_STAKECHAIN, else next to the binary). Node B starts in
a fresh data directory connected only to A (-connect) and downloads the whole chain; B is then
stopped and started again with -reindex on the very block files it just wrote. Both runs are
timed once with the regtest defaults (which turn the consistency checks on) and once with those
checks off (-checkblockindex=0 -checkmempool=0).

The figures are taken from B's debug log, which the node writes unbuffered: a watcher thread reads
it every couple of milliseconds and stamps each new line with the time it first saw it. The sync
runs from "receive version message" (A's handshake reached B) to the "UpdateTip" line of A's tip;
the reindex from "Reindexing block file blk00000.dat" to the same line. Start-up (loading the
index, opening databases) is left out of both, and the time from launch is printed beside them.
The server is stopped before the reindex, which so runs without a peer: a peer's messages
compete with the reindex for the chain lock, which is a cost of the reindex and not a figure of
the network path.

B runs without a wallet (-disablewallet): a fresh wallet spends its start-up writing keys, and
its per-block work is the same on both paths. No -debug=net either, unless asked for: per-message
logging is work only the network path does.

Prints the figures of every round and the ratio reindex time / sync time (1.0 means a sync from
the peer is as fast as the reindex); asserts nothing, since speed is measured here and not tested.

    python3 bench/functional/sync_speed.py [--binary build/src/qt/tolva-qt] [--rounds 2] [--debug-net]
        [--checks-off-only]

With TOLVA_STAKECHAIN=build/bench/fixtures/stakechain-100000 (made by the chain benchmark or the
target "bench_longchain") it syncs the benchmarks' chain of 100,000 stake blocks.
"""

import argparse
import os
import re
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "test", "functional"))

from harness.framework import FunctionalTest  # noqa: E402
from harness.node import TestNode, wait_until  # noqa: E402
from harness.stakechain import load_fixture, seed_node  # noqa: E402

CHECKS_OFF = ["-checkblockindex=0", "-checkmempool=0"]
# A full round is a few seconds on an idle machine; a loaded one gets much longer.
PHASE_TIMEOUT = 600


class BenchNode(TestNode):
    """A node without the harness's per-message logging unless the benchmark asks for it."""

    debug_net = False

    def args(self):
        args = super().args()
        if not self.debug_net:
            args = [a for a in args if a != "-debug=net"]
        # A long chain's log passes the size at which a start would cut it, which would move
        # the log under the watcher.
        return args + ["-shrinkdebugfile=0"]


class LogWatcher:
    """Stamps each line of a debug log with the monotonic time it was first read."""

    def __init__(self, path):
        self.path = path
        self.lines = []  # (time, text)
        self.searched = {}  # pattern -> lines searched without a match
        self.lock = threading.Lock()
        self.stop_event = threading.Event()
        self.offset = 0
        # A run of the same data directory appends to the log: only what comes after counts.
        if os.path.exists(path):
            self.offset = os.path.getsize(path)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        pending = b""
        while not self.stop_event.is_set():
            try:
                with open(self.path, "rb") as f:
                    f.seek(self.offset)
                    data = f.read()
            except OSError:
                data = b""
            if data:
                now = time.monotonic()
                self.offset += len(data)
                pending += data
                *complete, pending = pending.split(b"\n")
                with self.lock:
                    for line in complete:
                        self.lines.append((now, line.decode(errors="replace")))
            else:
                time.sleep(0.002)

    def first(self, pattern):
        """The time of the first line matching the regular expression, or None."""
        rx = re.compile(pattern)
        with self.lock:
            # Lines already searched for this pattern are not searched again: a long chain's
            # log has hundreds of thousands of them.
            start = self.searched.get(pattern, 0)
            for i in range(start, len(self.lines)):
                if rx.search(self.lines[i][1]):
                    self.searched[pattern] = i
                    return self.lines[i][0]
            self.searched[pattern] = len(self.lines)
        return None

    def wait_for(self, pattern, timeout=PHASE_TIMEOUT, node=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            t = self.first(pattern)
            if t is not None:
                return t
            if node is not None and node.process.poll() is not None:
                raise AssertionError("node%d exited (%s) before its log showed %r" % (
                    node.index, node.process.returncode, pattern))
            time.sleep(0.01)
        raise AssertionError("no log line %r within %ss in %s" % (pattern, timeout, self.path))

    def close(self):
        self.stop_event.set()
        self.thread.join(timeout=10)


class SyncSpeed(FunctionalTest):
    rounds = 2
    debug_net = False
    checks_off_only = False

    def setup_nodes(self):
        self.fixture = load_fixture(self.options.binary)
        BenchNode.debug_net = self.debug_net

    def new_node(self, args):
        index = len(self.nodes)
        node = BenchNode(index, self.tmpdir, self.options.binary, args)
        self.nodes.append(node)
        return node

    def start_server(self, checks_args):
        server = self.new_node(checks_args + ["-disablewallet"])
        seed_node(server, self.fixture)
        server.start()
        wait_until(lambda: server.getblockcount() == self.fixture["height"], timeout=PHASE_TIMEOUT,
                   what="the server's chain loaded")
        return server

    def tip_pattern(self):
        return r"UpdateTip: new best=%s " % self.fixture["tip"]

    def sync_once(self, server, checks_args):
        client = self.new_node(checks_args + ["-disablewallet", "-connect=" + server.p2p_addr])
        watcher = LogWatcher(client.debug_log())
        try:
            launched = time.monotonic()
            client.start(wait=False)
            start = watcher.wait_for(r"receive version message", node=client)
            end = watcher.wait_for(self.tip_pattern(), node=client)
        finally:
            watcher.close()
        if client.getbestblockhash() != self.fixture["tip"]:
            raise AssertionError("node%d ended the sync on another tip" % client.index)
        client.stop()
        return client, end - start, end - launched

    def reindex_once(self, client, checks_args):
        watcher = LogWatcher(client.debug_log())
        try:
            launched = time.monotonic()
            # The server is gone: the reindex runs without a peer (its -connect is refused).
            client.start(extra_args=["-reindex"], wait=False)
            start = watcher.wait_for(r"Reindexing block file blk00000\.dat", node=client)
            end = watcher.wait_for(self.tip_pattern(), node=client)
        finally:
            watcher.close()
        client.wait_for_rpc(timeout=PHASE_TIMEOUT)
        if client.getbestblockhash() != self.fixture["tip"]:
            raise AssertionError("node%d ended the reindex on another tip" % client.index)
        client.stop()
        return end - start, end - launched

    def run_test(self):
        print("chain: %d blocks (%d work blocks, then stake blocks)" % (
            self.fixture["height"], self.fixture["last_work_height"]))
        results = {}
        configs = [("default checks", []), ("checks off", CHECKS_OFF)]
        if self.checks_off_only:
            configs = configs[1:]
        for name, checks_args in configs:
            rows = []
            for r in range(self.rounds):
                server = self.start_server(checks_args)
                client, sync_s, sync_launch = self.sync_once(server, checks_args)
                server.stop()
                reindex_s, reindex_launch = self.reindex_once(client, checks_args)
                rows.append((sync_s, reindex_s))
                print("%-14s round %d: sync %.3f s (%.3f from launch), reindex %.3f s (%.3f from launch), "
                      "reindex/sync %.2f" % (name, r + 1, sync_s, sync_launch, reindex_s, reindex_launch,
                                              reindex_s / sync_s))
                sys.stdout.flush()
            results[name] = rows

        print()
        for name, rows in results.items():
            sync_med = statistics.median(r[0] for r in rows)
            reindex_med = statistics.median(r[1] for r in rows)
            print("%-14s median of %d: sync %.3f s, reindex %.3f s, reindex/sync %.2f" % (
                name, len(rows), sync_med, reindex_med, reindex_med / sync_med))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--debug-net", action="store_true")
    # The consistency walk after every block costs time in the chain's length: on a long chain
    # (TOLVA_STAKECHAIN pointing at the benchmarks' chain) only the run without it finishes.
    parser.add_argument("--checks-off-only", action="store_true")
    known, rest = parser.parse_known_args()
    sys.argv = [sys.argv[0]] + rest
    SyncSpeed.rounds = known.rounds
    SyncSpeed.debug_net = known.debug_net
    SyncSpeed.checks_off_only = known.checks_off_only
    SyncSpeed().main()
