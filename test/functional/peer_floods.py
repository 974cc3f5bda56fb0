#!/usr/bin/env python3
"""Hostile peers on outside addresses neither lock honest peers out nor stall the node.

Inbound connections are capped per address and per /16 group, and a full node makes room for a
newcomer by dropping a connection that never sent "version". Lists above their limits ("inv",
"getdata", "addr") cost the sender its connection; long "inv" floods leave RPC and an honest
peer's sync going; a half-sent message and a peer that never sends "version" time out.

Runs in a network namespace of its own, where 10.0.0.0/8 sits on lo and counts as outside."""

import random
import select
import socket
import struct
import threading
import time

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.chain import ChainClock
from harness.netns import in_own_namespace
from harness.node import wait_until
from harness.peer import ScriptedPeer, compact_size, frame, net_address

MSG_TX = 1
# Seconds after which a connection without "version", or with a half-sent message, is dropped.
DEADLINE = 60



def inv_payload(count, rng):
    return compact_size(count) + b"".join(struct.pack("<I", MSG_TX) + rng.randbytes(32) for _ in range(count))


def addr_payload(count):
    entries = (struct.pack("<I", int(time.time())) + net_address("1.2.%d.%d" % (i // 250, i % 250 + 1), 8333)
               for i in range(count))
    return compact_size(count) + b"".join(entries)


def idle_socket(node, source):
    return socket.create_connection((node.host, node.p2p_port), timeout=10, source_address=(source, 0))


def count_open(socks):
    """How many of socks the node has not closed (they were sent nothing, so nothing is read)."""
    n = 0
    for s in socks:
        s.setblocking(False)
        try:
            if s.recv(65536):
                n += 1
        except BlockingIOError:
            n += 1
        except OSError:
            pass
    return n


def closed_by_node(sock, timeout):
    """True when the node closes sock within timeout seconds (what it sends is dropped)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        sock.settimeout(max(deadline - time.time(), 0.01))
        try:
            if not sock.recv(65536):
                return True
        except socket.timeout:
            return False
        except OSError:
            return True
    return False


def close_all(socks):
    for s in socks:
        try:
            s.close()
        except OSError:
            pass


def is_connected(node, host):
    return any(p["addr"].startswith(host + ":") for p in node.getpeerinfo())


def bytes_received_from(node, host):
    """What the node has read from the peer at host so far, or -1 while it is not listed."""
    return next((p["bytesrecv"] for p in node.getpeerinfo() if p["addr"].startswith(host + ":")), -1)


class PeerFloods(FunctionalTest):
    num_nodes = 2
    extra_args = [["-whitelist=10.8.0.0/16"], []]

    def run_test(self):
        a, b = self.nodes
        clock = ChainClock(self.nodes)
        clock.set_all()
        rng = random.Random(56)
        held = []

        # The deadlines run on the node's (mock) clock.
        # A peer that answers the node's outbound "version" with anything but its own.
        listener = socket.create_server(("10.7.0.2", 0))
        a.addnode("10.7.0.2:%d" % listener.getsockname()[1], "onetry")
        listener.settimeout(30)
        mute, _ = listener.accept()
        mute.recv(65536)
        mute.sendall(frame("verack", b""))
        # A peer that announces a 1,000-byte payload and sends a tenth of it.
        stalled = ScriptedPeer(a.host, a.p2p_port, source_host="10.1.0.4")
        stalled.handshake()
        wait_until(lambda: bytes_received_from(a, "10.1.0.4") >= 0, what="the stalling peer listed")
        nBefore = bytes_received_from(a, "10.1.0.4")
        stalled.send_raw(frame("ping", b"\0" * 1000)[:24 + 100])
        # The deadline counts from the last bytes read: they must be read before the clock moves.
        wait_until(lambda: bytes_received_from(a, "10.1.0.4") >= nBefore + 124, what="the half message read")
        # A peer whose messages are complete stays.
        calm = ScriptedPeer(a.host, a.p2p_port, source_host="10.1.0.5")
        calm.handshake()
        wait_until(lambda: is_connected(a, "10.7.0.2") and is_connected(a, "10.1.0.4"), what="both peers listed")
        for step, dropped in ((DEADLINE - 30, False), (31, True)):
            clock.t += step
            clock.set_all()
            time.sleep(1)
            assert_equal(stalled.is_closed(timeout=30 if dropped else 1), dropped, "half-sent message dropped")
            assert_equal(closed_by_node(mute, 30 if dropped else 1), dropped, "no version dropped")
        assert is_connected(a, "10.1.0.5"), "a peer with complete messages stays"
        for s in (mute, listener):
            s.close()
        stalled.close()
        calm.close()

        # 500 idle connections from one outside address hold a handful of slots, not all.
        flood = [idle_socket(a, "10.1.0.10") for _ in range(500)]
        held += flood
        time.sleep(2)
        kept = count_open(flood)
        assert 1 <= kept <= 4, "connections kept from one address: %d" % kept
        # ... and honest peers get in and sync: a node on this machine and one from outside.
        connect_nodes(b, a)
        clock.mine(a, 5, sync=[b])
        honest = ScriptedPeer(a.host, a.p2p_port, source_host="10.2.0.2")
        honest.handshake()

        # One /16 group holds a share of the slots too.
        group = [idle_socket(a, "10.4.0.%d" % i) for i in range(2, 32)]
        held += group
        time.sleep(2)
        kept = count_open(group)
        assert 1 <= kept <= 12, "connections kept from one /16: %d" % kept

        # Whitelisted peers are not counted against their address.
        white = []
        for _ in range(6):
            p = ScriptedPeer(a.host, a.p2p_port, source_host="10.8.0.2")
            p.handshake()
            white.append(p)

        # Idle connections from 130 groups fill every inbound slot; a newcomer still gets in,
        # in place of one that never sent "version", and no handshaken peer is dropped for it.
        fill = [idle_socket(a, "10.%d.0.2" % g) for g in range(100, 230)]
        held += fill
        time.sleep(2)
        assert count_open(fill) >= 50, "idle connections from many groups are taken while there is room"
        late = ScriptedPeer(a.host, a.p2p_port, source_host="10.3.0.2")
        late.handshake()
        for host in ("10.3.0.2", "10.2.0.2", "10.8.0.2"):
            assert is_connected(a, host), "peer %s connected" % host
        assert_equal(len([p for p in a.getpeerinfo() if p["addr"].startswith("10.8.0.2:")]), 6, "whitelisted peers")
        clock.mine(a, 2, sync=[b])
        close_all(held)
        for p in white:
            p.close()
        late.close()

        # Lists above their limits: the score, and the connection goes.
        for i, (command, payload) in enumerate([("inv", inv_payload(50001, rng)),
                                                 ("getdata", inv_payload(50001, rng)),
                                                 ("addr", addr_payload(1001))]):
            p = ScriptedPeer(a.host, a.p2p_port, source_host="10.5.0.%d" % (i + 2))
            p.handshake()
            p.send(command, payload)
            assert p.is_closed(timeout=20), "an over-limit %s disconnects its sender" % command
            p.close()

        # Twenty lists of 50,000 unknown transactions while RPC is used and b syncs.
        flooder = ScriptedPeer(a.host, a.p2p_port, source_host="10.6.0.2", timeout=None)
        flooder.handshake()
        messages = [frame("inv", inv_payload(50000, rng)) for _ in range(20)]
        stop = threading.Event()

        def drain():
            # The node's requests for the announced items are read and dropped.
            while not stop.is_set():
                try:
                    if select.select([flooder.sock], [], [], 0.5)[0] and not flooder.sock.recv(1 << 20):
                        return
                except OSError:
                    return

        def send_flood():
            for m in messages:
                flooder.sock.sendall(m)

        reader = threading.Thread(target=drain, daemon=True)
        sender = threading.Thread(target=send_flood, daemon=True)
        reader.start()
        sender.start()
        worst = 0.0
        blocks = 0
        t_end = time.time() + 120
        # The mock clock follows real time here, a block a second at most: a message still
        # arriving when the clock leapt a block spacing per block would look silent for minutes
        # and get its sender dropped, which is the inactivity rule working, not a flood fault.
        t_last = time.time()
        while (sender.is_alive() or blocks < 10) and time.time() < t_end:
            for _ in range(5):
                t = time.time()
                a.getblockcount()
                b.getblockcount()
                worst = max(worst, time.time() - t)
            time.sleep(max(0.0, 1.0 - (time.time() - t_last)))
            now = time.time()
            clock.t += max(1, int(round(now - t_last)))
            t_last = now
            clock.set_all()
            a.setgenerate(True, 1)
            sync_blocks([a, b])
            blocks += 1
        sender.join(timeout=60)
        assert not sender.is_alive(), "the flood was taken in"
        print("%d blocks synced during the flood, slowest RPC pair %.2fs" % (blocks, worst))
        assert worst < 5, "RPC held up %.1fs by the flood" % worst
        assert is_connected(a, "10.6.0.2"), "lists within the limit are no fault"
        stop.set()
        reader.join(timeout=5)
        flooder.close()

        honest.close()
        clock.mine(a, 1, sync=[b])


if __name__ == "__main__":
    if not in_own_namespace(["10.0.0.1/8"]):
        print("no network namespace can be made here: skipped")
        raise SystemExit(0)
    PeerFloods().main()
