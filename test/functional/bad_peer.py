#!/usr/bin/env python3
"""A scripted peer that sends bad checksums, oversized messages and invalid blocks is disconnected
and banned, and the node keeps serving its other peers."""

import os
import shutil
import struct
import subprocess
import sys

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.chain import ChainClock
from harness.node import wait_until
from harness.peer import ScriptedPeer, compact_size


def invalid_block_payload(nonce, prev_hex, ntime):
    # A block on the genesis block whose Merkle root matches nothing and whose transactions are
    # no coinbase: the node must refuse it and score the sender.
    prev = bytes.fromhex(prev_hex)[::-1]
    header = struct.pack("<i", 1) + prev + b"\x11" * 32 + struct.pack("<III", ntime, 0x207fffff, nonce)
    tx = struct.pack("<i", 1) + compact_size(0) + compact_size(0) + struct.pack("<I", 0)
    return header + compact_size(2) + tx + tx


# Peers on loopback addresses count as local and are never banned, so the misbehaving peer
# speaks from 10.11.12.2 inside a network namespace the test makes for itself (lo only).
PEER_NET = "10.11.12."


def cannot_run(why):
    """The ban of a non-local address is the point of this test: without a namespace it fails."""
    print("bad_peer: FAILED: %s; the test needs one for the banned-address check (run it as root, or "
          "where unprivileged user namespaces are allowed)" % why, file=sys.stderr)
    sys.exit(1)


def in_own_namespace():
    """Runs this script again inside a new network namespace with the peer addresses on lo."""
    if os.environ.get("TOLVA_TEST_NETNS") == "1":
        return True
    unshare = shutil.which("unshare")
    ip = shutil.which("ip")
    if not unshare or not ip:
        cannot_run("unshare or ip is missing (util-linux, iproute2)")
    script = "ip link set lo up && ip addr add %s1/24 dev lo && exec \"$0\" \"$@\"" % PEER_NET
    env = dict(os.environ, TOLVA_TEST_NETNS="1")
    probe = subprocess.run([unshare, "--net", "true"], capture_output=True)
    if probe.returncode != 0:
        cannot_run("no network namespace can be made here: %s" % probe.stderr.decode(errors="replace").strip())
    rc = subprocess.run([unshare, "--net", "sh", "-c", script, sys.executable] + sys.argv, env=env).returncode
    sys.exit(rc)


class BadPeer(FunctionalTest):
    num_nodes = 2

    def run_test(self):
        a, b = self.nodes
        clock = ChainClock(self.nodes)
        clock.set_all()
        connect_nodes(b, a)

        # Bad checksums are dropped, the connection stays.
        p1 = ScriptedPeer(a.host, a.p2p_port, source_host="127.0.1.1")
        p1.handshake()
        p1.send("ping", struct.pack("<Q", 7), checksum=b"\0\0\0\0")
        p1.send("ping", struct.pack("<Q", 8))
        cmd = None
        for _ in range(20):
            cmd, payload = p1.recv_message()
            if cmd == "pong":
                break
        assert_equal(cmd, "pong", "the good ping after a bad checksum is answered")
        assert_equal(payload, struct.pack("<Q", 8), "pong nonce")

        # A message announcing more than the size limit drops the peer.
        p1.send_raw(b"\x14\x54\x95\x64" + b"block".ljust(12, b"\0") + struct.pack("<I", 40 * 1024 * 1024) + b"\0" * 4)
        assert p1.is_closed(), "an oversized message disconnects"
        p1.close()

        # Invalid blocks score until the peer is banned.
        banned_host = PEER_NET + "2"
        p2 = ScriptedPeer(a.host, a.p2p_port, source_host=banned_host)
        p2.handshake()
        genesis = a.getblockhash(0)
        for nonce in range(6):
            try:
                p2.send("block", invalid_block_payload(nonce, genesis, clock.t))
            except OSError:
                break
        assert p2.is_closed(), "a peer sending invalid blocks is disconnected"
        p2.close()
        wait_until(lambda: not any(p["addr"].startswith(banned_host + ":") for p in a.getpeerinfo()),
                   what="the misbehaving peer gone")
        try:
            p3 = ScriptedPeer(a.host, a.p2p_port, source_host=banned_host)
            assert p3.is_closed(timeout=5), "a banned address is refused"
            p3.close()
        except OSError:
            pass

        # The node still serves its honest peer.
        clock.mine(a, 3, sync=[b])
        assert_equal(b.getblockcount(), 3, "honest peer still synced")


if __name__ == "__main__":
    in_own_namespace()
    BadPeer().main()
