#!/usr/bin/env python3
"""Whatever peers send, the log stays small, honest peers still show, and memory stays bounded.

Without -debug, hostile peers send every message command the node handles, each in the ways its
handler turns it down: before "version", empty, cut short, random bytes, a size too large, a
non-canonical size, unknown references (the service messages of unknown masternodes and
proposals), a transaction spending an output index a coinbase in the chain does not have, one
with a signature that does not verify, a second "version", bad checksums and unknown commands.
They do so from one connection, from one address reconnecting, and from many addresses in ten
network groups. Every line that makes the node write passes one gate, keyed by the peer's address
and group: in each case, all within one minute of the node's clock, the log grows by at most
about 100 kB and standard error by little, while honest peers that come during the flood, each
from a network group of its own, still get their first line of each kind they cause written.
With -debug=net every line is written.

Runs in a network namespace of its own, where 10.0.0.0/8 sits on lo and counts as outside."""

import os
import random
import struct
import time

from harness import floods
from harness.chain import ChainClock
from harness.floods import ser_string, unscored_payloads
from harness.framework import FunctionalTest
from harness.netns import in_own_namespace
from harness.node import scaled, wait_until
from harness.peer import ScriptedPeer, compact_size, frame

# Every command of the node's message dispatch, and one it does not know.
COMMANDS = [
    "version", "verack", "addr", "inv", "getdata", "getblocks", "getheaders", "tx", "vmtx", "block",
    "getaddr", "mempool", "ping", "pong", "alert", "filterload", "filteradd", "filterclear", "reject",
    "spork", "getsporks", "mnb", "mnp", "vmeg", "vmee", "vmeep", "mnvs", "mprop", "mvote", "fbs",
    "fbvote", "mnget", "mnw", "fl", "txlvote", "vma", "vmq", "vmi", "vmsu", "vms", "vmf", "nosuchcmd",
]
# Of real time per case, all within one minute of the node's clock: the gate's windows run on that
# clock, so the bound for a minute holds for the whole case however long it floods.
SECONDS = 20
MAX_PER_MINUTE = 100 * 1000
MAX_RSS_GROWTH = 150 * 1000  # kB
GROUPS = 10
ADDRESSES_PER_GROUP = 25
HONEST = 4  # per case, each from a /16 of its own


def rss_kb(node):
    with open("/proc/%d/status" % node.process.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def stderr_size(node):
    return os.path.getsize(os.path.join(node.datadir, "stdout.txt"))


def tx_bytes(txid, index, script_sig=b""):
    """A transaction with one input (txid given in display order) and one output."""
    prevout = bytes.fromhex(txid)[::-1] + struct.pack("<I", index)
    out = struct.pack("<q", 100000) + ser_string(b"\x76\xa9\x14" + bytes(20) + b"\x88\xac")
    return (struct.pack("<i", 1) + compact_size(1) + prevout + ser_string(script_sig) + struct.pack("<I", 0xFFFFFFFF) +
            compact_size(1) + out + struct.pack("<I", 0))


class LogGate(FunctionalTest):
    num_nodes = 1

    def run_test(self):
        node = self.nodes[0]
        self.clock = ChainClock(self.nodes, start=None)
        self.clock.set_all()
        self.clock.mine(node, 20)
        self.rng = random.Random(113)
        height = node.getblockcount()
        coinbases = [node.getblock(node.getblockhash(h))["tx"][0] for h in range(1, height + 1)]
        self.payloads = unscored_payloads(self.rng, self.clock, height)
        self.coinbases = coinbases
        self.honest_index = 0

        # The same hostile traffic, first with -debug=net: every line is written.
        self.debug_everything(node)

        floods.without_debug(node)
        self.clock.set_all()
        rss_start = rss_kb(node)
        results = []
        results.append(self.case(node, "one connection", self.one_connection))
        results.append(self.case(node, "one address reconnecting", self.one_address))
        results.append(self.case(node, "%d addresses in %d groups" % (GROUPS * ADDRESSES_PER_GROUP, GROUPS),
                                 self.many_groups))
        # Once more from one connection: memory given out during the floods is not kept growing.
        results.append(self.case(node, "one connection again", self.one_connection))
        rss_end = rss_kb(node)
        self.log("resident size %d kB at the start, %d kB after the floods" % (rss_start, rss_end))
        assert rss_end - rss_start <= MAX_RSS_GROWTH, "resident size grew by %d kB" % (rss_end - rss_start)
        for what, grown, err in results:
            self.log("%s: the log grew %d bytes in one minute of the node's clock, standard error %d bytes" %
                     (what, grown, err))

    # What hostile peers send.

    def rejected_messages(self):
        """One batch of frames: every command in each way its handler turns it down."""
        rng = self.rng
        data = []
        for command in COMMANDS:
            for payload in (b"", rng.randbytes(1), rng.randbytes(5), rng.randbytes(37), rng.randbytes(181),
                            b"\xfe\xff\xff\xff\xff" + rng.randbytes(8), b"\xfd\x01\x00" + rng.randbytes(8)):
                data.append(frame(command, payload))
        for command, make in self.payloads.items():
            data.extend(frame(command, make()) for _ in range(3))
        # Spends of an output the coinbase does not have, and of one it has, with a bad signature.
        for _ in range(10):
            coinbase = rng.choice(self.coinbases)
            data.append(frame("tx", tx_bytes(coinbase, rng.randrange(1, 1 << 20))))
            data.append(frame("tx", tx_bytes(coinbase, 0, b"\x47" + rng.randbytes(71))))
        data.append(frame("version", b"\x00" * 4))
        data.append(frame("ping", struct.pack("<Q", 1), checksum=b"\0\0\0\0"))
        return b"".join(data)

    def hostile_connection(self, source, before_version):
        peer = ScriptedPeer(self.nodes[0].host, self.nodes[0].p2p_port, source_host=source)
        try:
            if before_version:
                # All but "version" itself, which would end the connection here.
                peer.send_raw(b"".join(frame(c, self.rng.randbytes(8)) for c in COMMANDS if c != "version"))
            peer.handshake()
            peer.send_raw(self.rejected_messages())
            floods.settle(peer, self.rng, scaled(30))
        except (OSError, TimeoutError, AssertionError):
            # Turned away or dropped (a ban, a full set of connections): that is the node's right.
            pass
        finally:
            peer.close()

    def one_connection(self, deadline):
        peer = None
        while time.time() < deadline:
            try:
                if peer is None:
                    peer = ScriptedPeer(self.nodes[0].host, self.nodes[0].p2p_port, source_host="127.0.0.1")
                    peer.handshake()
                peer.send_raw(self.rejected_messages())
                floods.settle(peer, self.rng, scaled(30))
            except (OSError, TimeoutError, AssertionError):
                if peer is not None:
                    peer.close()
                peer = None
            yield
        if peer is not None:
            peer.close()

    def one_address(self, deadline):
        while time.time() < deadline:
            self.hostile_connection("127.0.0.1", before_version=True)
            yield

    def many_groups(self, deadline):
        i = 0
        while time.time() < deadline:
            group, address = i % GROUPS, (i // GROUPS) % ADDRESSES_PER_GROUP
            self.hostile_connection("10.%d.0.%d" % (1 + group, 2 + address), before_version=True)
            i += 1
            yield

    # An honest peer: its first lines must show.

    def honest_peer(self, node):
        """A peer from a /16 of its own that sends a "ping" before "version" and, after its
        handshake, a second "version": both kinds the flood uses. Returns the lines of its own
        that must be written."""
        self.honest_index += 1
        source = "10.%d.0.2" % (100 + self.honest_index)
        peer = ScriptedPeer(node.host, node.p2p_port, source_host=source)
        peer.send("ping", struct.pack("<Q", 7))
        wait_until(lambda: any(p["addr"].startswith(source + ":") for p in node.getpeerinfo()), what="honest peer listed")
        peer_id = next(p["id"] for p in node.getpeerinfo() if p["addr"].startswith(source + ":"))
        peer.handshake()
        peer.send("version", peer.version_payload())
        floods.settle(peer, self.rng, scaled(30))
        peer.close()
        return peer, ["ProcessMessage(ping, 8 bytes) FAILED peer=%d" % peer_id, "Misbehaving: %s:" % source]

    def case(self, node, what, flood):
        # A minute of the node's clock of its own.
        self.clock.t += 61
        self.clock.set_all()
        before, err_before = floods.log_size(node), stderr_size(node)
        start = time.time()
        deadline = start + SECONDS
        expected = []
        rounds = 0
        next_honest = start + SECONDS / (HONEST + 1)
        for _ in flood(deadline):
            rounds += 1
            if time.time() >= next_honest and len(expected) < HONEST:
                expected.extend(self.honest_peer(node)[1])
                next_honest += SECONDS / (HONEST + 1)
        while len(expected) < 2 * HONEST:
            expected.extend(self.honest_peer(node)[1])
        elapsed = time.time() - start
        grown = floods.log_size(node) - before
        err = stderr_size(node) - err_before
        text = floods.read_log(node, before)
        self.log("%s: %d rounds in %.0f s, the log grew %d bytes, standard error %d bytes" % (what, rounds, elapsed, grown, err))
        assert rounds >= 3, "%s: only %d rounds" % (what, rounds)
        assert grown <= MAX_PER_MINUTE, "%s grew the log by %d bytes in a minute:\n%s" % (what, grown, text[-3000:])
        # Standard error gets the exceptions the log gets, no more.
        assert err <= grown, "%s grew standard error by %d bytes, the log by %d" % (what, err, grown)
        for line in expected:
            assert line in text, "%s: the honest peer's line %r is written:\n%s" % (what, line, text[-3000:])
        # RPC still answers.
        node.getblockcount()
        return what, grown, err

    def debug_everything(self, node):
        """With -debug=net (the harness's default) nothing a peer causes is held back."""
        before = floods.log_size(node)
        peer = ScriptedPeer(node.host, node.p2p_port, source_host="127.0.0.1")
        pings = 90  # the score stays below the ban, which would end the connection
        peer.send_raw(b"".join(frame("ping", struct.pack("<Q", i)) for i in range(pings)))
        peer.handshake()
        spends = 200
        peer.send_raw(b"".join(frame("tx", tx_bytes(self.coinbases[i % len(self.coinbases)], 1000 + i))
                               for i in range(spends)))
        malformed = 200
        peer.send_raw(b"".join(frame("mprop", b"\xfd\x01\x00" + bytes(8)) for _ in range(malformed)))
        floods.settle(peer, self.rng, scaled(60))
        peer.close()
        text = floods.read_log(node, before)
        counts = (text.count("ProcessMessage(ping, 8 bytes) FAILED"), text.count("Misbehaving: "),
                  text.count("ERROR: AcceptToMemoryPool : inputs already spent"), text.count("EXCEPTION: "))
        self.log("with -debug=net: %d FAILED, %d Misbehaving, %d inputs already spent, %d exceptions" % counts)
        assert counts == (pings, pings, spends, malformed), counts
        assert "suppressed " not in text


if __name__ == "__main__":
    if not in_own_namespace(["10.0.0.1/8"]):
        print("no network namespace can be made here: skipped")
        raise SystemExit(0)
    LogGate().main()
