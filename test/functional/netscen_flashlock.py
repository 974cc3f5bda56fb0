#!/usr/bin/env python3
"""Flashlock among real processes: a wallet node pays with "sendtoaddressfl"; the ten running
masternodes vote and every node of the network completes the lock and reports it (the wallet's
"confirmations" of the payment run "bcconfirmations" plus the lock depth of 5; each node watches
the paid address, so every wallet lists the payment). A second spend of a locked input is then
refused by every node's memory pool ("tx-lock-conflict"), and a block holding that spend by
every node's block check ("conflicting-tx-fl", lock filtering on). A plain payment sent before
shows no lock anywhere. Nothing here needs ZMQ: the nodes run without any notification socket.

run(net) takes a MasternodeNetwork; run alone, this file builds one and runs only this phase."""

import os
import statistics
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.node import RPCError, wait_until  # noqa: E402
from harness.peer import compact_size, sha256d  # noqa: E402

# Confirmations a complete lock adds (the nodes' default lock depth).
LOCK_DEPTH = 5
# The bound the network is expected to lock within; the waits below are longer, so that a loaded
# machine fails nothing, and the measured times are printed instead.
EXPECTED_LOCK_SECONDS = 10
LOCK_WAIT_SECONDS = 90
# Lock requests take inputs of at least six confirmations and pay at least 0.01 in fees.
PAYMENT = 1.25
PLAIN_PAYMENT = 0.75
# Regression-test proof-of-work limit in compact form: about every second header meets it.
EASY_BITS = 0x207FFFFF
NONCE_TRIES = 64


def script_number(n):
    """The minimal push of a script number (the block height in a coinbase)."""
    body = b""
    while n:
        body += bytes([n & 0xFF])
        n >>= 8
    if body and body[-1] & 0x80:
        body += b"\x00"
    return bytes([len(body)]) + body


def coinbase_tx(height):
    script_sig = script_number(height) + b"\x04" + b"flnt"
    tx = struct.pack("<i", 1)
    tx += compact_size(1) + b"\x00" * 32 + struct.pack("<I", 0xFFFFFFFF)
    tx += compact_size(len(script_sig)) + script_sig + struct.pack("<I", 0xFFFFFFFF)
    tx += compact_size(1) + struct.pack("<q", 0) + compact_size(1) + b"\x51"  # OP_TRUE
    tx += struct.pack("<I", 0)
    return tx


def merkle_root(txids):
    level = list(txids)
    while len(level) > 1:
        if len(level) % 2:
            level.append(level[-1])
        level = [sha256d(level[i] + level[i + 1]) for i in range(0, len(level), 2)]
    return level[0]


def work_block(prev_hash, version, ntime, txs, nonce):
    """A proof-of-work block on prev_hash holding the serialized transactions txs (coinbase first)."""
    root = merkle_root([sha256d(tx) for tx in txs])
    header = struct.pack("<i", version) + bytes.fromhex(prev_hash)[::-1] + root
    header += struct.pack("<III", ntime, EASY_BITS, nonce)
    return (header + compact_size(len(txs)) + b"".join(txs)).hex()


def lock_margin(node, txid):
    """The confirmations the node's wallet adds to its chain depth for txid, None when unlisted."""
    try:
        tx = node.gettransaction(txid, True)
    except RPCError:
        return None
    return tx["confirmations"] - tx["bcconfirmations"]


def name(net, node):
    if node is net.controller:
        return "controller"
    if node in net.masternodes:
        return "masternode%d" % net.masternodes.index(node)
    if node in net.stakers:
        return "staker%d" % net.stakers.index(node)
    return "node%d" % node.index


def log_lines(node, needles, limit=12):
    try:
        with open(node.debug_log(), "rb") as f:
            lines = f.read().decode(errors="replace").splitlines()
    except OSError:
        return []
    return [line for line in lines if any(s in line for s in needles)][-limit:]


def diagnose(net, txid):
    """What each node knows of the lock, printed when a wait fails."""
    for node in net.nodes:
        print("%s: lock margin %s, in pool %s" % (name(net, node), lock_margin(node, txid),
                                                  txid in node.getrawmempool()))
        if node in net.masternodes:
            # A masternode votes only while its own list ranks it (enabled there).
            own = net.masternode_list(node)
            print("    itself in its own list: %s; enabled there: %d" % (
                own.get(node.collateral), sum(1 for v in own.values() if v == "ENABLED")))
        for line in log_lines(node, ("Flashlock", "Transaction Lock", "CreateNewLock", "Skipping",
                                     "masternode is spamming")):
            print("    " + line)


def sporks_on(node):
    active = node.spork("active")
    return active["SPORK_2_FLASHLOCK"] and active["SPORK_3_FLASHLOCK_BLOCK_FILTERING"]


def run(net):
    nodes = list(net.nodes)
    sender = net.stakers[0]
    receiver = net.stakers[1]

    for node in nodes:
        assert sporks_on(node), "%s: instant locks and their block filter are on" % name(net, node)
    # Every masternode can vote: each runs and every node lists it enabled.
    for mn in net.masternodes:
        assert mn.masternode("status")["status"] == "Masternode successfully started", name(net, mn)
    net.wait_masternodes_enabled()

    # Every node watches the paid address, so every node's wallet lists the payments to it.
    address = receiver.getnewaddress("flashlock")
    for node in nodes:
        if node is not receiver:
            node.importaddress(address, "flashlock", False)

    # A plain payment first: listed everywhere, with no lock margin anywhere.
    plain = sender.sendtoaddress(address, PLAIN_PAYMENT)
    wait_until(lambda: all(lock_margin(n, plain) is not None for n in nodes), timeout=LOCK_WAIT_SECONDS,
               interval=0.25, what="every node listing the plain payment")

    locked_at = {}
    start = time.time()
    txid = sender.sendtoaddressfl(address, PAYMENT)

    def all_locked():
        for node in nodes:
            if node.index not in locked_at and lock_margin(node, txid) == LOCK_DEPTH:
                locked_at[node.index] = time.time() - start
        return len(locked_at) == len(nodes)
    try:
        wait_until(all_locked, timeout=LOCK_WAIT_SECONDS, interval=0.1, what="every node reporting the lock")
    except AssertionError:
        diagnose(net, txid)
        raise
    times = sorted(locked_at.values())
    print("flashlock: locked on %d nodes, p50 %.2f s, max %.2f s after the send (expected within %d s)" %
          (len(times), statistics.median(times), times[-1], EXPECTED_LOCK_SECONDS))
    for node in nodes:
        assert lock_margin(node, plain) == 0, "%s: the plain payment holds no lock" % name(net, node)
        assert txid in node.getrawmempool(), "%s: the locked payment is in the memory pool" % name(net, node)

    # A second spend of the locked payment's first input, signed by the payer's wallet, back to
    # the payer.
    raw = sender.decoderawtransaction(sender.gettransaction(txid)["hex"])
    spent = raw["vin"][0]
    funding = sender.decoderawtransaction(sender.gettransaction(spent["txid"])["hex"])["vout"][spent["vout"]]
    refund = round(float(funding["value"]) - 0.01, 8)
    unsigned = sender.createrawtransaction([{"txid": spent["txid"], "vout": spent["vout"]}],
                                           {sender.getnewaddress(): refund})
    signed = sender.signrawtransaction(unsigned)
    assert signed["complete"], "the second spend is fully signed"
    double = signed["hex"]
    double_txid = sha256d(bytes.fromhex(double))[::-1].hex()

    for node in nodes:
        try:
            node.sendrawtransaction(double)
            raise AssertionError("%s took the second spend of a locked input" % name(net, node))
        except RPCError as e:
            assert "tx-lock-conflict" in (e.message or ""), "%s: %s" % (name(net, node), e.message)
        assert double_txid not in node.getrawmempool(), name(net, node)

    # A block holding the second spend on the common tip is refused by every node's block check.
    # It is a work block, which its check refuses before anything of the chain is consulted; the
    # same block holding the locked payment instead passes the lock filter and is refused later,
    # for its work, so the lock filter alone tells the two apart.
    tip_hash = sender.getbestblockhash()
    wait_until(lambda: all(n.getbestblockhash() == tip_hash for n in nodes), timeout=120, interval=0.25,
               what="one tip before the block check")
    tip = sender.getblock(tip_hash)
    coinbase = coinbase_tx(tip["height"] + 1)
    for spend, refused in ((bytes.fromhex(double), True), (bytes.fromhex(sender.gettransaction(txid)["hex"]), False)):
        block = None
        for nonce in range(NONCE_TRIES):
            candidate = work_block(tip_hash, tip["version"], tip["time"] + 1, [coinbase, spend], nonce)
            # A nonce that misses the (easy) target is refused before anything else: try the next.
            if sender.submitblock(candidate) != "bad-header":
                block = candidate
                break
        assert block is not None, "no nonce of %d met the regression-test target" % NONCE_TRIES
        for node in nodes:
            answer = node.submitblock(block)
            if refused:
                assert answer == "conflicting-tx-fl", "%s: block with the second spend: %s" % (name(net, node), answer)
            else:
                # Refused (null would be accepted), but not by the lock filter.
                assert answer not in (None, "conflicting-tx-fl"), "%s: block with the locked payment: %s" % (
                    name(net, node), answer)
    for node in nodes:
        assert double_txid not in node.getblock(node.getbestblockhash())["tx"], "%s: tip without it" % name(net, node)

    # The payment confirms; the locked input is spent in the chain and the network moves on.
    net.mine(1)
    net.sync_all()
    wait_until(lambda: sender.gettransaction(txid)["bcconfirmations"] >= 1, timeout=120, interval=0.25,
               what="the locked payment in a block")


if __name__ == "__main__":
    from harness.mnnet import MasternodeNetworkTest
    MasternodeNetworkTest.start(scenarios=[run])
