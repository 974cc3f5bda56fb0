"""A masternode network of real nodes, each in a network namespace of its own (see netnet.py),
started from the cached stake chain (see stakechain.py).

    from harness.mnnet import MasternodeNetworkTest
    def run(net): ...                         # one scenario
    if __name__ == "__main__":
        MasternodeNetworkTest.start(scenarios=[run])   # moves into a private namespace first

MasternodeNetwork(test, masternodes=10, stakers=2, extra_nodes=0), made by the test inside the
private namespace; build() makes:

    net.controller    the wallet node holding one 1,000 TLX collateral per masternode (16
                      confirmations at the end of build), its masternode.conf naming them as
                      "mn1".."mnN"; it also holds the network's spork key (net.set_spork)
                      and about 1.49 million TLX besides, for scenarios that pay
    net.masternodes   cold masternodes (masternode=1, their key, no coins), started by the
                      controller's "masternode start-all"; each reports "Masternode
                      successfully started" and every node lists all of them ENABLED
    net.stakers       wallet nodes holding the fixture's stake coins (the same coins on each),
                      unencrypted; their staking loop is off (-staking=0) so that blocks come
                      only when a test asks for them; net.mine stakes them on demand
    net.extra         further plain nodes (extra_nodes, and those of add_node)
    net.nodes         all of them, in this order; node.index is also its namespace number
    net.clock         the mock clock every node runs on (NetworkClock, a ChainClock): it moves
                      on its own at the pace of real time (a thread sets every node once a
                      second), and jumps forward with net.clock.advance(seconds) and net.mine.
                      It starts just after the fixture's tip; nodes are started and restarted
                      with -mocktime at its time. Move it only forward, and moderately: the
                      masternodes ping about every five minutes of real time and expire after
                      two hours of this clock without a ping, so jumps (net.mine moves it a
                      minute per block) should add up to less than an hour per five minutes.

Each node has node.role ("controller", "masternode", "staker", "extra"); a masternode has
node.alias and node.collateral ("txid-n", the key of "masternodelist"); net.outpoints lists the
collaterals in masternode order. Every node's address is node.host (10.(index+1).0.1), port
node.p2p_port; the test itself reaches them from netnet.TEST_ADDR (scripted peers connect from
there).

    net.mine(count, node=None, nodes=None)  count stake blocks, one clock spacing apart, made by
                      node (a staker, net.stakers[0] by default); the nodes of `nodes` (every
                      running node by default) reach the new tip after every ten blocks and at
                      the end. Returns the block hashes.
    net.sync_all(nodes=None, timeout=300)   every running node (or those given) on one tip
    net.sync_mempools(nodes=None)
    net.wait(predicate, timeout, what)      a bounded wait by condition (the clock runs meanwhile)
    net.restart(node, kill=False, extra_args=None)  stop (or SIGKILL) and start node again in
                      its namespace on the network's clock, reconnected to its mesh peers and
                      on the network's tip (the masternode's own state is the caller's to wait for;
                      its first ping after the restart counts only 540 s of the clock after its
                      last, so advance the clock before restarting a masternode to see one)
    net.add_node(extra_args=None, peers=2)  a new plain node joining now (seeded from the
                      fixture, connected to `peers` nodes); returns it
    net.import_stake_key(node)              give node the fixture's stake coins (a rescan)
    net.connect(a, b) / net.mesh(nodes)     a opens a connection to b / a ring with chords
    net.partition(nodes) / net.heal()       split the listed nodes off onto a bridge of their own
                      (their connections to the others are aborted) / join them again and mesh
    net.set_spork(name, value)              set by the controller, awaited on every node
    net.masternode_list(node)               node's "masternodelist status" ({outpoint: status})
    net.masternode_conf(node=None)          the controller's "masternode list-conf" lines (dicts)
    net.wait_masternodes_enabled(nodes=None, timeout=240)
    net.rss_mib(node)                       resident memory of node's process

MasternodeNetworkTest (a FunctionalTest) builds the network in setup (self.net) and runs
its `scenarios`, callables run(net), in order, timing each; the network is torn down on every
exit path (every node and namespace goes with the test, also when it fails or is killed)."""

import http.client
import json
import os
import secrets
import threading
import time

from .base58 import secret_text
from .chain import ChainClock, SPACING
from .framework import FunctionalTest
from .netnet import NamespaceNetwork, run_in_private_namespace
from .node import RPCError, wait_until
from .stakechain import load_fixture, seed_node

COLLATERAL = 1000
COLLATERAL_CONFIRMATIONS = 16
# The private half of the regression-test network's spork key (guards nothing but test networks).
SPORK_KEY = bytes.fromhex("7484ea42d209664383246983cbcdb75d83b70e222b3e701ff9d1c7956ed0d715")
SECP256K1_ORDER = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
STARTED = "Masternode successfully started"


def new_masternode_key():
    return secret_text((secrets.randbelow(SECP256K1_ORDER - 1) + 1).to_bytes(32, "big"))


def running(node):
    return node.process is not None and node.process.poll() is None


def rss_mib(node):
    try:
        with open("/proc/%d/status" % node.process.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def _side_rpc(node, method, *params, timeout=10):
    """One call on a connection of its own: the clock's thread must not share the test's
    kept-alive connection of the node."""
    conn = http.client.HTTPConnection(node.host, node.rpc_port, timeout=timeout)
    try:
        body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method, "params": list(params)})
        conn.request("POST", "/", body=body, headers={"Content-Type": "application/json",
                                                      "Authorization": node.auth_header()})
        reply = json.loads(conn.getresponse().read().decode())
        if reply.get("error"):
            raise RPCError(reply["error"])
        return reply["result"]
    finally:
        conn.close()


class NetworkClock(ChainClock):
    """The one mock clock of the network. It follows real time by itself (a thread sets every
    running node once a second) so that the nodes' timers run as they would, and jumps forward
    on advance(). Every setting happens under one lock, in increasing time, so that no node ever
    sees its clock go back."""

    def __init__(self, nodes, start):
        super().__init__(nodes, start=start)
        self.lock = threading.RLock()
        self._real = time.monotonic()
        self._stop = threading.Event()
        self._thread = None

    def _catch_up(self):
        whole = int(time.monotonic() - self._real)
        if whole > 0:
            self.t += whole
            self._real += whole

    def now(self):
        with self.lock:
            self._catch_up()
            return self.t

    def advance(self, seconds):
        """Moves the clock forward by seconds and sets every running node to it."""
        assert seconds >= 0, "the clock moves only forward"
        with self.lock:
            self._catch_up()
            self.t += int(seconds)
            self.set_all()

    def set_all(self, nodes=None):
        with self.lock:
            for n in list(nodes or self.nodes):
                if running(n):
                    try:
                        _side_rpc(n, "setmocktime", self.t, timeout=3)
                    except (OSError, RPCError, http.client.HTTPException, ValueError):
                        pass  # starting or stopping: it gets the time at its next start or tick

    def start_ticking(self):
        self._thread = threading.Thread(target=self._tick, name="network-clock", daemon=True)
        self._thread.start()

    def stop_ticking(self):
        self._stop.set()
        if self._thread:
            self._thread.join(timeout=30)

    def _tick(self):
        while not self._stop.wait(1.0):
            with self.lock:
                before = self.t
                self._catch_up()
                if self.t != before:
                    self.set_all()


class MasternodeNetwork:
    def __init__(self, test, masternodes=10, stakers=2, extra_nodes=0):
        self.test = test
        self.binary = test.options.binary
        self.basedir = test.tmpdir
        self.counts = (masternodes, stakers, extra_nodes)
        self.fixture = load_fixture(self.binary)
        self.ns = NamespaceNetwork(1 + masternodes + stakers + extra_nodes)
        self.nodes = []
        self.controller = None
        self.masternodes = []
        self.stakers = []
        self.extra = []
        self.outpoints = []
        self.links = []
        # Just after the fixture's tip: its coins are old enough to stake and the chain counts
        # as recent once the first block is made.
        self.clock = NetworkClock(self.nodes, start=int(self.fixture["tip_time"]) + SPACING)
        self.timings = {}

    # ---- Nodes ----

    def _make_node(self, role, extra_args=None):
        i = len(self.nodes)
        if i >= len(self.ns.holders):
            self.ns.add()
        node = self.ns.node(i, self.basedir, self.binary, list(extra_args or []))
        node.role = role
        seed_node(node, self.fixture)
        self.nodes.append(node)
        return node

    def _start(self, node, extra_args=None, wait=True):
        node.start(["-mocktime=%d" % self.clock.now()] + list(extra_args or []), wait=wait)

    def build(self):
        t0 = time.monotonic()
        n_mn, n_stakers, n_extra = self.counts
        self.ns.build()
        self.controller = self._make_node("controller", ["-debug=masternode"])
        with open(os.path.join(self.controller.datadir, "tolva.conf"), "a") as f:
            f.write("sporkkey=%s\n" % secret_text(SPORK_KEY))
        for k in range(n_mn):
            mn = self._make_node("masternode", ["-debug=masternode"])
            mn.alias = "mn%d" % (k + 1)
            mn.masternode_key = new_masternode_key()
            with open(os.path.join(mn.datadir, "tolva.conf"), "a") as f:
                f.write("masternode=1\nmasternodeprivkey=%s\nmasternodeaddr=%s\n" % (mn.masternode_key, mn.p2p_addr))
            # The masternode's address is its masternode address: announced as its own
            # external address as well it would count as local and fail its inbound check.
            plain_args = mn.args
            mn.args = lambda plain_args=plain_args: [x for x in plain_args() if not x.startswith("-externalip=")]
            self.masternodes.append(mn)
        for _ in range(n_stakers):
            self.stakers.append(self._make_node("staker", ["-debug=staking"]))
        for _ in range(n_extra):
            self.extra.append(self._make_node("extra"))
        for n in self.nodes:
            self._start(n, wait=False)
        for n in self.nodes:
            n.wait_for_rpc()
        self.clock.set_all()
        self.clock.start_ticking()

        # The stakers take the stake coins (a rescan each, side by side) while the controller
        # takes the coins the fixture's chain left to anyone.
        errors = []

        def take_stake(node):
            try:
                self.import_stake_key(node)
            except Exception as e:  # reported below, on the test's thread
                errors.append("node%d: %s" % (node.index, e))
        self.mesh(self.nodes)
        self.wait(lambda: all(len(n.getpeerinfo()) >= 2 for n in self.nodes), 120, "every node with peers")
        # Sent once the peers are there: a transaction is relayed when it enters the pool.
        collateral_tx = self._fund_controller(n_mn)
        # The stakers' rescans hold their locks: no other call to them until they end.
        threads = [threading.Thread(target=take_stake, args=(s,)) for s in self.stakers]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=900)
        assert not errors and not any(t.is_alive() for t in threads), "stake key import: %s" % errors
        self.sync_mempools()
        self.mine(COLLATERAL_CONFIRMATIONS)
        info = self.controller.gettransaction(collateral_tx)
        assert info["confirmations"] >= 15, "collateral confirmations: %s" % info["confirmations"]

        if n_mn:
            self._write_masternode_conf(collateral_tx)
            self.restart(self.controller)
            self._start_masternodes()
        self.timings["build"] = time.monotonic() - t0
        print("masternode network of %d nodes built in %.0f s" % (len(self.nodes), self.timings["build"]))

    def _anyone_can_spend(self):
        """The fixture chain's coin kept in an output anyone may spend: the change of its last
        funding spend."""
        node = self.controller
        for height in range(int(self.fixture["last_work_height"]), 1, -1):
            block = node.getblock(node.getblockhash(height))
            for txid in block["tx"][1:]:
                out = node.gettxout(txid, 0)
                if out and out["scriptPubKey"]["hex"] == "51" and float(out["value"]) > 100000:
                    return txid, float(out["value"])
        raise AssertionError("the fixture chain has no coin that anyone may spend")

    def _fund_controller(self, n_mn):
        txid, value = self._anyone_can_spend()
        c = self.controller
        self.collateral_addresses = [c.getnewaddress("mn%d" % (k + 1)) for k in range(n_mn)]
        outputs = {a: COLLATERAL for a in self.collateral_addresses}
        outputs[c.getnewaddress("funds")] = round(value - COLLATERAL * n_mn - 0.01, 8)
        raw = c.createrawtransaction([{"txid": txid, "vout": 0}], outputs)
        # An output of OP_TRUE needs no signature: the empty input script spends it.
        return c.sendrawtransaction(raw)

    def _write_masternode_conf(self, collateral_tx):
        raw = self.controller.getrawtransaction(collateral_tx, 1)
        index = {}
        for out in raw["vout"]:
            for a in out.get("scriptPubKey", {}).get("addresses", []):
                index[a] = out["n"]
        lines = []
        self.outpoints = []
        for mn, address in zip(self.masternodes, self.collateral_addresses):
            n = index[address]
            mn.collateral = "%s-%d" % (collateral_tx, n)
            self.outpoints.append(mn.collateral)
            lines.append("%s %s %s %s %d\n" % (mn.alias, mn.p2p_addr, mn.masternode_key, collateral_tx, n))
        with open(os.path.join(self.controller.datadir, "regtest", "masternode.conf"), "a") as f:
            f.writelines(lines)

    def _start_masternodes(self):
        c = self.controller
        tries = []

        def started_all():
            r = c.masternode("start-all")
            tries.append(r)
            return r["overall"].endswith("failed to start 0, total %d" % len(self.masternodes))
        try:
            self.wait(started_all, 240, "start-all starting every masternode", interval=2)
        except AssertionError as e:
            raise AssertionError("%s; its last answer: %s" % (e, tries[-1:]))
        for mn in self.masternodes:
            self.wait(lambda mn=mn: mn.masternode("status")["status"] == STARTED, 240,
                      "%s (node%d) started" % (mn.alias, mn.index), interval=1)
        self.wait_masternodes_enabled()
        self.wait_mnsync()

    # ---- Waiting ----

    def wait(self, predicate, timeout, what, interval=0.5):
        wait_until(predicate, timeout=timeout, interval=interval, what=what)

    def running_nodes(self):
        return [n for n in self.nodes if running(n)]

    def sync_all(self, nodes=None, timeout=300):
        nodes = list(nodes or self.running_nodes())
        self.wait(lambda: len({n.getbestblockhash() for n in nodes}) == 1, timeout,
                  "one tip on nodes %s" % [n.index for n in nodes], interval=0.25)

    def sync_mempools(self, nodes=None, timeout=120):
        nodes = list(nodes or self.running_nodes())

        def same():
            pools = [set(n.getrawmempool()) for n in nodes]
            return all(p == pools[0] for p in pools)
        self.wait(same, timeout, "one memory pool on nodes %s" % [n.index for n in nodes], interval=0.25)

    def masternode_conf(self, node=None):
        """The controller's "masternode list-conf" as a list of dicts, one per line."""
        return [dict(entry) for _, entry in (node or self.controller).rpc_pairs("masternode", "list-conf")]

    def masternode_list(self, node):
        return node.masternodelist("status")

    def wait_masternodes_enabled(self, nodes=None, timeout=240):
        want = {o: "ENABLED" for o in self.outpoints}
        for n in nodes or self.running_nodes():
            self.wait(lambda n=n: self.masternode_list(n) == want, timeout,
                      "node%d listing every masternode enabled (has %s)" % (n.index, self.masternode_list(n)),
                      interval=1)

    def wait_mnsync(self, nodes=None, timeout=240):
        for n in nodes or self.running_nodes():
            self.wait(lambda n=n: n.mnsync("status")["RequestedMasternodeAssets"] == 999, timeout,
                      "node%d finishing the masternode data sync" % n.index, interval=1)

    # ---- Blocks ----

    def mine(self, count, node=None, nodes=None):
        node = node or self.stakers[0]
        hashes = []
        for i in range(count):
            for attempt in range(5):
                self.clock.advance(SPACING)
                try:
                    hashes.extend(node.setgenerate(True, 1))
                    break
                except RPCError as e:
                    # A search may miss now and then; the next step of the clock brings new tries.
                    if e.code != -4 or attempt == 4:
                        raise
            if i % 10 == 9 or i == count - 1:
                others = self.running_nodes() if nodes is None else nodes
                self.sync_all([node] + [n for n in others if n is not node])
        return hashes

    # ---- Connections ----

    def connect(self, a, b):
        a.addnode(b.p2p_addr, "onetry")
        if (a, b) not in self.links:
            self.links.append((a, b))

    def mesh(self, nodes):
        """Each node of the list connects to the next two (a ring with chords)."""
        nodes = list(nodes)
        for k, a in enumerate(nodes):
            for step in (1, 2):
                b = nodes[(k + step) % len(nodes)]
                if b is not a:
                    self.connect(a, b)

    def partition(self, nodes):
        self.ns.partition([n.index for n in nodes])

    def heal(self):
        self.ns.heal()
        self.mesh(self.running_nodes())

    # ---- Nodes coming and going ----

    def restart(self, node, kill=False, extra_args=None):
        """Also starts a node that has stopped by itself (as encryptwallet stops it)."""
        if running(node):
            if kill:
                node.kill()
            else:
                code = node.stop(timeout=120)
                assert code == 0, "node%d stopped with code %s" % (node.index, code)
        else:
            node.wait_for_exit(60)
        self._start(node, extra_args)
        self.clock.set_all([node])
        for a, b in self.links:
            if node in (a, b) and running(a) and running(b):
                try:
                    a.addnode(b.p2p_addr, "onetry")
                except RPCError:
                    pass
        self.wait(lambda: any(p.get("version", 0) > 0 for p in node.getpeerinfo()), 120,
                  "node%d reconnected" % node.index)
        self.sync_all()
        return node

    def add_node(self, extra_args=None, peers=2):
        node = self._make_node("extra", extra_args)
        self.extra.append(node)
        self._start(node)
        self.clock.set_all([node])
        others = [n for n in self.running_nodes() if n is not node]
        for b in others[:peers]:
            self.connect(node, b)
        self.wait(lambda: len(node.getpeerinfo()) >= min(peers, len(others)), 120,
                  "node%d connected" % node.index)
        return node

    def import_stake_key(self, node):
        """Gives node the fixture's stake coins (a rescan of the chain, which takes longer than
        the usual call on a busy machine; the node answers nothing else meanwhile)."""
        _side_rpc(node, "importprivkey", self.fixture["stake_key"], "stake", True, timeout=900)

    # ---- Sporks ----

    def set_spork(self, name, value):
        assert self.controller.spork(name, value) == "success", "the controller set %s" % name
        for n in self.running_nodes():
            self.wait(lambda n=n: n.spork("show")[name] == value, 120,
                      "node%d taking %s = %s" % (n.index, name, value))

    def rss_mib(self, node):
        return rss_mib(node)

    def stop_all(self):
        """Stops every node at once (each must exit cleanly)."""
        self.clock.stop_ticking()
        nodes = self.running_nodes()
        for n in nodes:
            try:
                n.rpc("stop")
            except (RPCError, OSError, http.client.HTTPException):
                pass
        codes = {n.index: n.wait_for_exit(120) for n in nodes}
        assert all(c == 0 for c in codes.values()), "exit codes: %s" % codes

    def close(self):
        self.clock.stop_ticking()
        self.ns.close()


class MasternodeNetworkTest(FunctionalTest):
    """Builds one masternode network and runs its scenarios in order."""

    masternodes = 10
    stakers = 2
    extra_nodes = 0
    scenarios = []

    @classmethod
    def start(cls, scenarios=None, **kw):
        """Runs the test (inside a private network namespace) with these scenarios."""
        run_in_private_namespace()
        test = cls()
        if scenarios is not None:
            test.scenarios = list(scenarios)
        for k, v in kw.items():
            setattr(test, k, v)
        test.main()

    def setup_nodes(self):
        self.net = MasternodeNetwork(self, self.masternodes, self.stakers, self.extra_nodes)
        # The framework stops these nodes (and shows their logs on failure).
        self.nodes = self.net.nodes
        self.net.build()

    def run_test(self):
        for run in self.scenarios:
            name = getattr(run, "__module__", "") + "." + getattr(run, "__name__", repr(run))
            print("---- %s" % name, flush=True)
            t0 = time.monotonic()
            run(self.net)
            self.net.timings[name] = time.monotonic() - t0
            print("---- %s passed in %.0f s" % (name, self.net.timings[name]), flush=True)
        self.net.stop_all()

    def main(self):
        try:
            super().main()
        finally:
            if hasattr(self, "net"):
                self.net.close()
