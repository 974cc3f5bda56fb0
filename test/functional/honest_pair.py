#!/usr/bin/env python3
"""Two honest nodes on loopback, on the cached stake chain, with no masternode anywhere, on a
mock clock run ten times faster than real time: A stakes, B is a plain node.

1. Half an hour of the network's clock: the two stay connected on the one connection, neither
   logs a Misbehaving line, each asks the other for the masternode list once ("vmeg") and is
   never refused for asking again; the masternode sync, once finished, stays finished, so A
   stakes all along (its staking loop never again waits on the sync) and B follows A's blocks.
   While A's sync waits, "mnsync status" and "getstakingstatus" say what it waits for.
2. A stake block of A's is orphaned: held apart, A stakes on its own while B makes a longer chain
   from the same coins; joined again, A takes B's chain. A then stakes on for a while and never
   offers its lost coin stake to its memory pool ("coinstake as individual tx").

Prints the share of one core each process used over the staking interval (read from /proc),
the staker's beside the plain node's."""

import os
import threading
import time

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.node import RPCError, TestNode, free_port, wait_until
from harness.peer import ScriptedPeer
from harness.stakechain import import_stake_key, load_fixture, seed_node

SPEED = 10  # seconds of the mock clock per real second
HALF_HOUR = 30 * 60
LOST_STAKE = "coinstake as individual tx"
TICKS = os.sysconf("SC_CLK_TCK")


class FastClock:
    """Moves both nodes' mock clock forward SPEED seconds per real second, in half-second steps,
    from its own thread (on RPC connections of its own)."""

    def __init__(self, nodes, start):
        self.nodes = nodes
        self.t = start
        self.lock = threading.Lock()
        self.stop_event = threading.Event()
        self.thread = threading.Thread(target=self._run, name="fast-clock", daemon=True)

    def now(self):
        with self.lock:
            return self.t

    def set_all(self):
        for n in self.nodes:
            if n.process is not None and n.process.poll() is None:
                try:
                    side_rpc(n, "setmocktime", self.t)
                except Exception:
                    pass  # starting or stopping: it takes the time at its next tick

    def _run(self):
        while not self.stop_event.wait(0.5):
            with self.lock:
                self.t += SPEED // 2
                self.set_all()

    def start(self):
        self.thread.start()

    def stop(self):
        self.stop_event.set()
        self.thread.join(timeout=30)


def side_rpc(node, method, *params):
    import http.client
    import json
    conn = http.client.HTTPConnection(node.host, node.rpc_port, timeout=10)
    try:
        body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method, "params": list(params)})
        conn.request("POST", "/", body=body, headers={"Content-Type": "application/json",
                                                      "Authorization": node.auth_header()})
        return json.loads(conn.getresponse().read().decode()).get("result")
    finally:
        conn.close()


def log_text(node, since=0):
    with open(node.debug_log(), "rb") as f:
        f.seek(since)
        return f.read().decode(errors="replace")


def cpu_ticks(node):
    with open("/proc/%d/stat" % node.process.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


class HonestPair(FunctionalTest):
    num_nodes = 2

    def setup_nodes(self):
        self.fixture = load_fixture(self.options.binary)
        start = int(self.fixture["tip_time"]) + 60
        args = [["-staking=1", "-debug=staking", "-debug=masternode"], ["-debug=masternode"]]
        for i in range(2):
            node = TestNode(i, self.tmpdir, self.options.binary, args[i] + ["-mocktime=%d" % start])
            seed_node(node, self.fixture)
            self.nodes.append(node)
        for n in self.nodes:
            n.start(wait=False)
        for n in self.nodes:
            n.wait_for_rpc()
        self.clock = FastClock(self.nodes, start)

    def run_test(self):
        a, b = self.nodes
        import_stake_key(a, self.fixture)
        self.clock.start()
        try:
            self.connected_half_hour(a, b)
            self.orphaned_stake(a, b)
        finally:
            self.clock.stop()

    def connected_half_hour(self, a, b):
        connect_nodes(a, b)
        link = {n.index: [p["id"] for p in n.getpeerinfo()] for n in (a, b)}
        assert_equal([len(v) for v in link.values()], [1, 1], "one connection each")

        # Until it finishes, the sync says which stage waits on what, in both commands.
        status = a.mnsync("status")
        if status["RequestedMasternodeAssets"] != 999:
            assert status["waitingFor"].startswith("Synchroniz"), status
            staking = a.getstakingstatus()
            assert staking["mnsync"] or staking["mnsyncwait"], staking
        wait_until(lambda: a.mnsync("status")["RequestedMasternodeAssets"] == 999 and
                   b.mnsync("status")["RequestedMasternodeAssets"] == 999, timeout=120, interval=0.5,
                   what="both syncs finished")
        synced_at = os.path.getsize(a.debug_log())
        start_height = a.getblockcount()
        t_end = self.clock.now() + HALF_HOUR
        cpu_before = [cpu_ticks(n) for n in (a, b)]
        real_start = time.monotonic()
        not_finished = []
        while self.clock.now() < t_end:
            for n in (a, b):
                status = n.mnsync("status")
                if status["RequestedMasternodeAssets"] != 999:
                    not_finished.append((n.index, self.clock.now(), status["waitingFor"]))
            assert a.getstakingstatus()["mnsync"], "A's staking status counts the sync as done"
            time.sleep(0.5)
        real = time.monotonic() - real_start
        cpu = [(cpu_ticks(n) - c) / TICKS / real for n, c in zip((a, b), cpu_before)]
        sync_blocks(self.nodes, timeout=120)

        assert_equal(not_finished, [], "moments a sync was not finished")
        assert_equal({n.index: [p["id"] for p in n.getpeerinfo()] for n in (a, b)}, link,
                     "the same one connection after half an hour of the clock")
        for n in (a, b):
            text = log_text(n)
            assert_equal(text.count("Misbehaving"), 0, "Misbehaving lines of node%d" % n.index)
            assert_equal(text.count("vmeg - Sent "), 1, "whole lists node%d sent" % n.index)
            assert "peer already asked me" not in text and "asked again" not in text, \
                "node%d was asked for the list twice" % n.index
        staked = a.getblockcount() - start_height
        text = log_text(a, synced_at)
        assert "the masternode data is not synced" not in text, "A's staking waited on the sync"
        assert staked >= 5, "A staked %d blocks in half an hour of the clock" % staked
        print("half an hour of the clock (%.0f s real): %d blocks staked, no Misbehaving line, one list "
              "request each way" % (real, staked))
        print("CPU (share of one core) over that interval: staker %.3f, plain node %.3f (ratio %.2f)" %
              (cpu[0], cpu[1], cpu[0] / cpu[1] if cpu[1] else float("inf")))

    def orphaned_stake(self, a, b):
        fx = self.fixture
        import_stake_key(b, fx)
        # Apart: B restarts on a port A does not know; A keeps a scripted peer so that its loop
        # has a peer to stake for.
        b.stop()
        b.wait_for_exit()
        b.p2p_port = free_port(b.host)
        b.start(["-mocktime=%d" % self.clock.now()])
        wait_until(lambda: not a.getpeerinfo() and not b.getpeerinfo(), timeout=60, what="apart")
        fork = a.getblockcount()
        peer = ScriptedPeer(a.host, a.p2p_port)
        try:
            peer.handshake()
            wait_until(lambda: a.getblockcount() > fork, timeout=240, interval=0.5, what="A staking apart")
            a.reservebalance(True, float(a.getbalance()))
            lost = a.getblockhash(fork + 1)
            lost_stake = a.getblock(lost)["tx"][1]
            # B's chain from the same coins, longer than A's.
            apart = a.getblockcount() - fork
            made = 0
            for _ in range(10 * (apart + 2)):
                if made == apart + 2:
                    break
                try:
                    made += len(b.setgenerate(True, 1))
                except RPCError as e:
                    # A search may miss; the clock brings new tries.
                    if e.code != -4:
                        raise
                    time.sleep(0.5)
            assert b.getblockcount() > a.getblockcount()
        finally:
            peer.close()
        since = os.path.getsize(a.debug_log())
        connect_nodes(a, b)
        sync_blocks(self.nodes, timeout=120)
        assert a.getblock(lost)["confirmations"] <= 0, "A's stake block was orphaned"
        # A stakes again on B's chain for twenty minutes of the clock, through many tips.
        a.reservebalance(False)
        b_height = b.getblockcount()
        t_end = self.clock.now() + 20 * 60
        wait_until(lambda: self.clock.now() >= t_end, timeout=240, interval=0.5, what="twenty minutes of the clock")
        sync_blocks(self.nodes, timeout=120)
        assert a.getblockcount() > b_height, "A staked again after the reorganisation"
        text = log_text(a, since)
        assert_equal(text.count(LOST_STAKE), 0, "offers of the lost coin stake %s" % lost_stake)
        assert_equal(log_text(a).count("Misbehaving") + log_text(b).count("Misbehaving"), 0, "Misbehaving lines")
        print("stake %s orphaned; A staked %d blocks after, no offer of it to the pool" %
              (lost_stake, a.getblockcount() - b_height))


if __name__ == "__main__":
    HonestPair().main()
