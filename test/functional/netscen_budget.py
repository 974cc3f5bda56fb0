#!/usr/bin/env python3
"""A budget proposal on the masternode network, whose total budget is 0 on this test network.

The controller's wallet prepares a proposal for the next cycle: "prepare" refuses it before
any fee is paid, naming the proposal's hash and "Payment more than max". The scenario then
pays the fee itself (a transaction whose OP_RETURN output commits 50 TLX to the proposal's
hash) and submits: refused while the fee has fewer than 6 confirmations, and after them
relayed to the controller's peers but not stored ("Invalid proposal, see debug.log for
details."). Each node that receives it remembers it as seen (it serves it on request) and
refuses it for the same reason; none relays it further, so the nodes beyond the controller's
peers get it from a scripted peer, and then every node holds it as seen and none lists it.

Votes on a proposal that no node stores are refused on every path the commands offer:
"vote-many" and "vote-alias" from the controller's masternode.conf, "vote" on each
masternode, and "mnbudgetvoteraw" with a signature made here ("Proposal not found!" once the
signature holds, "Failure to verify signature." for a foreign one); none of them is relayed.
A vote sent to a node by a peer becomes an orphan there: the node asks that peer once for the
proposal, serves the vote it has seen, and relays nothing."""

import base64
import os
import secrets
import struct
import time

from harness.base58 import b58check_decode
from harness.framework import assert_equal
from harness.netnet import TEST_ADDR
from harness.node import wait_until
from harness.peer import ScriptedPeer, compact_size, sha256d

COIN = 100000000
CYCLE = 144  # budget cycle on the test networks
HASH_VERSION = 70719
MIN_FEE_CONFIRMATIONS = 6
PROPOSAL_FEE = 50 * COIN
INV_BUDGET_VOTE = 9
INV_BUDGET_PROPOSAL = 10
WAIT = 120  # seconds: every wait below is by condition; this only bounds it on a loaded machine

# ---------------------------------------------------------------------------------------------
# Encodings


def ser_string(b):
    return compact_size(len(b)) + b


def hex_to_hash(h):
    """A hash as shown (reversed byte order) to its 32 stored bytes."""
    return bytes.fromhex(h)[::-1]


def hash_to_hex(b):
    return b[::-1].hex()


def payee_script(address):
    """The pay-to-key-hash script of an address."""
    h160 = b58check_decode(address)[1:]
    assert len(h160) == 20, address
    return b"\x76\xa9\x14" + h160 + b"\x88\xac"


def commitment_script(proposal_hash):
    return b"\x6a\x20" + proposal_hash


class Proposal:
    def __init__(self, name, url, payments, block_start, payee, amount):
        self.name, self.url, self.payee, self.amount = name.encode(), url.encode(), payee, amount
        self.block_start = block_start
        self.block_end = block_start - block_start % CYCLE + CYCLE * payments + CYCLE // 2
        self.time = 0
        self.fee_hash = bytes(32)

    @property
    def hash(self):
        return sha256d(ser_string(self.name) + ser_string(self.url) +
                       struct.pack("<iiq", self.block_start, self.block_end, self.amount) + ser_string(self.payee))

    @property
    def hash_hex(self):
        return hash_to_hex(self.hash)

    def serialize(self):
        """The "mprop" payload."""
        return (ser_string(self.name) + ser_string(self.url) + struct.pack("<qiiq", self.time, self.block_start,
                self.block_end, self.amount) + ser_string(self.payee) + self.fee_hash)


class Vote:
    def __init__(self, txid, index, proposal_hash, vote, when):
        self.txid, self.index, self.proposal_hash, self.vote, self.time = txid, index, proposal_hash, vote, when
        self.sig = b""

    def vin(self):
        return hex_to_hash(self.txid) + struct.pack("<I", self.index) + ser_string(b"") + struct.pack("<I", 0xFFFFFFFF)

    def body(self):
        return self.vin() + self.proposal_hash + struct.pack("<iq", self.vote, self.time)

    @property
    def hash(self):
        return sha256d(self.body())

    def message(self):
        return "%s-%d%s%d%d" % (self.txid, self.index, hash_to_hex(self.proposal_hash), self.vote, self.time)

    def sign(self, key):
        self.sig = key.sign_message(self.message())
        return self

    def serialize(self):
        """The "mvote" payload."""
        return self.body() + ser_string(self.sig)


# ---------------------------------------------------------------------------------------------
# Compact message signatures with a masternode key (secp256k1, recoverable)

SECP_P = 2 ** 256 - 2 ** 32 - 977
SECP_N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
SECP_G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
          0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)


def _point_add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % SECP_P == 0:
        return None
    if a == b:
        lam = 3 * a[0] * a[0] * pow(2 * a[1], -1, SECP_P)
    else:
        lam = (b[1] - a[1]) * pow(b[0] - a[0], -1, SECP_P)
    x = (lam * lam - a[0] - b[0]) % SECP_P
    return x, (lam * (a[0] - x) - a[1]) % SECP_P


def _point_mul(k, point=SECP_G):
    result = None
    while k:
        if k & 1:
            result = _point_add(result, point)
        point = _point_add(point, point)
        k >>= 1
    return result


class MessageKey:
    """A private key given as its wallet text, signing the way the node's message signer checks."""

    def __init__(self, wif):
        data = b58check_decode(wif)[1:]
        self.compressed = len(data) == 33 and data[32] == 1
        self.secret = int.from_bytes(data[:32], "big")

    def sign_message(self, text):
        magic = b"TLX Signed Message:\n"
        digest = sha256d(ser_string(magic) + ser_string(text.encode()))
        z = int.from_bytes(digest, "big")
        while True:
            k = secrets.randbelow(SECP_N - 1) + 1
            R = _point_mul(k)
            r = R[0] % SECP_N
            if r == 0:
                continue
            s = pow(k, -1, SECP_N) * (z + r * self.secret) % SECP_N
            if s == 0:
                continue
            recid = (R[1] & 1) | (2 if R[0] >= SECP_N else 0)
            if s > SECP_N // 2:
                s = SECP_N - s
                recid ^= 1
            header = 27 + recid + (4 if self.compressed else 0)
            return bytes([header]) + r.to_bytes(32, "big") + s.to_bytes(32, "big")


# ---------------------------------------------------------------------------------------------
# Talking to the nodes


class LogWatch:
    """Finds lines the nodes log from now on (each debug log is read from its size at the start)."""

    def __init__(self, nodes):
        self.offsets = {}
        for n in nodes:
            try:
                self.offsets[id(n)] = os.path.getsize(n.debug_log())
            except OSError:
                self.offsets[id(n)] = 0

    def text(self, node):
        with open(node.debug_log(), "rb") as f:
            f.seek(self.offsets.get(id(node), 0))
            return f.read().decode(errors="replace")

    def count(self, node, needle):
        return self.text(node).count(needle)

    def wait(self, node, needle, what):
        wait_until(lambda: needle in self.text(node), timeout=WAIT, interval=0.25, what=what)


class Peer:
    """A scripted peer on one node for the requests this scenario makes."""

    def __init__(self, node, source_host):
        self.node = node
        self.peer = ScriptedPeer(node.host, node.p2p_port, source_host=source_host, timeout=30)
        self.peer.handshake(timeout=30)
        self.nonce = 0
        self.seen = []  # (command, payload) of every message read, in order

    def send(self, command, payload):
        self.peer.send(command, payload)

    def read_until(self, wanted, timeout=WAIT):
        """Messages up to and including the first whose command is in wanted; answers pings."""
        deadline = time.time() + timeout
        while True:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("node%d sent none of %s" % (self.node.index, wanted))
            cmd, payload = self.peer.recv_message(left)
            self.seen.append((cmd, payload))
            if cmd == "ping":
                self.peer.send("pong", payload)
            if cmd in wanted:
                return cmd, payload

    def round_trip(self):
        """Returns the messages the node sent before it answered a ping sent now: the node
        handles a peer's messages in order, so these are all it sent for what came before."""
        self.nonce += 1
        nonce = struct.pack("<Q", self.nonce)
        start = len(self.seen)
        self.send("ping", nonce)
        while True:
            cmd, payload = self.read_until(("pong",))
            if payload == nonce:
                return self.seen[start:-1]

    def getdata(self, inv_type, h):
        """The object the node serves for one inventory, as (command, payload)."""
        self.send("getdata", compact_size(1) + struct.pack("<I", inv_type) + h)
        while True:
            cmd, payload = self.read_until(("mprop", "mvote", "notfound"))
            if cmd == "notfound" and payload[1 + 4:1 + 36] != h:
                continue
            return cmd, payload

    def close(self):
        self.peer.close()


def source_requests(messages):
    """The objects a node asked for by hash ("mnvs" with a zero hash is the sync's full request)."""
    return [payload for cmd, payload in messages if cmd == "mnvs" and payload != bytes(32)]


def served(node, inv_type, h, source_host):
    p = Peer(node, source_host)
    try:
        return p.getdata(inv_type, h)
    finally:
        p.close()


def masternode_entries(net):
    """The controller's masternode.conf lines as (alias, key, collateral txid, output index), in
    the file's order."""
    entries = []
    for mn in net.masternodes:
        txid, index = mn.collateral.rsplit("-", 1)
        entries.append((mn.alias, mn.masternode_key, txid, int(index)))
    return entries


def peer_nodes(node, nodes):
    """The nodes of the list that node has a connection with."""
    hosts = {p["addr"].rsplit(":", 1)[0].strip("[]") for p in node.getpeerinfo()}
    return [n for n in nodes if n is not node and n.host in hosts]


# ---------------------------------------------------------------------------------------------
# Paying the proposal fee by hand


def pay_fee(wallet, proposal_hash):
    """A fee transaction committing PROPOSAL_FEE to the hash; returns its id. It spends a
    fresh 51 TLX output of the wallet's own (never a masternode collateral) and returns the
    change to the wallet."""
    funding_address = wallet.getnewaddress()
    funding_txid = wallet.sendtoaddress(funding_address, 51)
    funding = wallet.getrawtransaction(funding_txid, 1)
    funding_script = payee_script(funding_address).hex()
    vout = [o["n"] for o in funding["vout"] if o["scriptPubKey"].get("hex") == funding_script]
    assert len(vout) == 1, funding
    change = payee_script(wallet.getnewaddress())
    outputs = [(PROPOSAL_FEE, commitment_script(proposal_hash)), (51 * COIN - PROPOSAL_FEE - COIN // 100, change)]
    raw = (struct.pack("<i", 1) + compact_size(1) + hex_to_hash(funding_txid) + struct.pack("<I", vout[0]) +
           ser_string(b"") + struct.pack("<I", 0xFFFFFFFF) + compact_size(len(outputs)) +
           b"".join(struct.pack("<q", v) + ser_string(s) for v, s in outputs) + struct.pack("<I", 0))
    signed = wallet.signrawtransaction(raw.hex())
    assert signed["complete"], signed
    return wallet.sendrawtransaction(signed["hex"])


def fee_transactions(node, proposal_hash):
    """The transactions in node's memory pool that commit to the hash."""
    script = commitment_script(proposal_hash).hex()
    return [txid for txid in node.getrawmempool()
            if any(o["scriptPubKey"].get("hex") == script for o in node.getrawtransaction(txid, 1)["vout"])]


def fee_confirmations(wallet, txid):
    return wallet.gettransaction(txid).get("confirmations", 0)


# ---------------------------------------------------------------------------------------------
# The scenario


def run(net):
    author = net.controller
    nodes = net.running_nodes()
    source = TEST_ADDR
    logs = LogWatch(nodes)
    entries = masternode_entries(net)
    assert len(entries) >= 2, "the controller names its masternodes"
    assert_equal([e["alias"] for e in net.masternode_conf()], [e[0] for e in entries], "masternode.conf order")
    aliases = [e[0] for e in entries]

    tip = author.getblockcount()
    superblock = tip - tip % CYCLE + CYCLE
    assert_equal(author.mnbudget("nextblock"), superblock, "the next cycle start")
    address = author.getnewaddress()
    name, url, payments, monthly = "netscen-docs", "https://tolva.example/budget/docs", 2, 25
    prop = Proposal(name, url, payments, superblock, payee_script(address), monthly * COIN)
    args = [name, url, payments, superblock, address, monthly]

    # "prepare" tests the proposal without its fee and refuses it before paying anything.
    over_budget = "Payment more than max (the network's budget for the cycle of block %d is 0.00 TLX)" % superblock
    assert_equal(author.mnbudget("prepare", *args), "Proposal is not valid - %s - %s" % (prop.hash_hex, over_budget),
                 "prepare on a network whose total budget is 0")
    assert_equal(fee_transactions(author, prop.hash), [], "prepare paid no fee")

    # The fee paid by hand; "submit" waits for its confirmations.
    fee_txid = pay_fee(author, prop.hash)
    prop.fee_hash = hex_to_hash(fee_txid)
    assert_equal(fee_transactions(author, prop.hash), [fee_txid], "the fee transaction commits to the proposal")
    wait_until(lambda: all(fee_txid in n.getrawmempool() for n in nodes), timeout=WAIT, interval=0.5,
               what="the fee transaction in every memory pool")
    immature = "Proposal FeeTX is not valid - %s - Collateral requires at least %d confirmations - %d confirmations"
    assert_equal(author.mnbudget("submit", *(args + [fee_txid])), immature % (fee_txid, MIN_FEE_CONFIRMATIONS, 0),
                 "submit with the fee in the memory pool")
    for _ in range(5):
        net.mine(1)
        if fee_confirmations(author, fee_txid) > 0:
            break
    confirmations = fee_confirmations(author, fee_txid)
    assert 0 < confirmations < MIN_FEE_CONFIRMATIONS, "the fee confirmed: %d" % confirmations
    assert_equal(author.mnbudget("submit", *(args + [fee_txid])),
                 immature % (fee_txid, MIN_FEE_CONFIRMATIONS, confirmations), "submit before the 6th confirmation")
    net.mine(MIN_FEE_CONFIRMATIONS - confirmations)
    net.sync_all()
    assert_equal(fee_confirmations(author, fee_txid), MIN_FEE_CONFIRMATIONS, "the fee's confirmations")
    prop.time = author.getblock(author.gettransaction(fee_txid)["blockhash"])["time"]

    # Submitted: relayed (the controller remembers it as seen first), then refused by the manager.
    # Nodes may open connections of their own meanwhile: a node that was a peer only before or
    # only after the relay may or may not have got it.
    peers_before = peer_nodes(author, nodes)
    assert_equal(author.mnbudget("submit", *(args + [fee_txid])), "Invalid proposal, see debug.log for details. " + over_budget,
                 "submit after the fee's confirmations")
    peers_after = peer_nodes(author, nodes)
    peers = [n for n in peers_before if n in peers_after]
    assert peers, "the controller has peers"
    logs.wait(author, "CBudgetManager::AddProposal - invalid budget proposal - Payment more than max",
              "the controller's manager refusing the proposal")
    refused = "mprop - invalid budget proposal - Payment more than max"
    for n in peers:
        logs.wait(n, refused, "node%d refusing the relayed proposal" % n.index)
    expected = ("mprop", prop.serialize())
    for n in [author] + peers:
        assert_equal(served(n, INV_BUDGET_PROPOSAL, prop.hash, source), expected, "node%d serves the seen proposal" % n.index)

    # Nobody relays an invalid proposal further: the others get it from a scripted peer.
    others = [n for n in nodes if n is not author and n not in peers]
    for n in others:
        if n not in peers_before and n not in peers_after:
            assert_equal(served(n, INV_BUDGET_PROPOSAL, prop.hash, source)[0], "notfound",
                         "node%d beyond the controller's peers did not get the proposal" % n.index)
        elif served(n, INV_BUDGET_PROPOSAL, prop.hash, source)[0] == "mprop":
            continue
        p = Peer(n, source)
        try:
            p.send("mprop", prop.serialize())
            p.round_trip()
        finally:
            p.close()
        logs.wait(n, refused, "node%d refusing the proposal from a peer" % n.index)
        assert_equal(served(n, INV_BUDGET_PROPOSAL, prop.hash, source), expected, "node%d serves the seen proposal" % n.index)
    for n in nodes:
        assert_equal(n.mnbudget("show", "all"), {}, "node%d stores no proposal" % n.index)
        assert_equal(n.mnbudget("getinfo", name), "Unknown proposal name", "node%d getinfo" % n.index)
        assert_equal(n.mnbudget("getvotes", name), "Unknown proposal name", "node%d getvotes" % n.index)
        assert_equal(n.mnbudget("projection"), {}, "node%d pays nothing next cycle" % n.index)
        assert_equal(logs.count(n, refused) + logs.count(n, "CBudgetManager::AddProposal - invalid budget proposal"), 1,
                     "node%d tested the proposal once" % n.index)

    # Votes from the controller's masternode.conf.
    not_found = [("result", "Proposal not found!")]
    assert_equal(author.rpc_pairs("mnbudget", "vote-many", prop.hash_hex, "yes"),
                 [("overall", "Voted successfully 0 time(s) and failed %d time(s)." % len(entries)),
                  ("detail", [(alias, not_found) for alias in aliases])], "vote-many")
    assert_equal(author.rpc_pairs("mnbudget", "vote-alias", prop.hash_hex, "no", aliases[-1]),
                 [("overall", "Voted successfully 0 time(s) and failed 1 time(s)."), ("detail", [(aliases[-1], not_found)])],
                 "vote-alias")
    # Each masternode with its own key.
    for mn in [m for m in net.masternodes if m in nodes]:
        assert_equal(mn.mnbudget("vote", prop.hash_hex, "yes"), "Error voting : Proposal not found!",
                     "node%d votes as a masternode" % mn.index)

    # A vote signed here with the first masternode's key, relayed through mnbudgetvoteraw.
    _, key, txid, index = entries[0]
    when = int(author.getblock(author.getbestblockhash())["time"])
    raw_vote = Vote(txid, index, prop.hash, 1, when).sign(MessageKey(key))
    sig = base64.b64encode(raw_vote.sig).decode()
    assert_equal(author.mnbudgetvoteraw(txid, index, prop.hash_hex, "yes", when, sig), "Error voting : Proposal not found!",
                 "a raw vote whose signature holds")
    foreign = Vote(txid, index, prop.hash, 1, when).sign(MessageKey(author.masternode("genkey")))
    assert_equal(author.mnbudgetvoteraw(txid, index, prop.hash_hex, "yes", when, base64.b64encode(foreign.sig).decode()),
                 "Failure to verify signature.", "a raw vote signed with another key")
    unknown = secrets.token_bytes(32)
    assert_equal(author.mnbudgetvoteraw(hash_to_hex(unknown), 0, prop.hash_hex, "yes", when, sig),
                 "Failure to find masternode in list : CTxIn(COutPoint(%s, 0), scriptSig=)" % hash_to_hex(unknown),
                 "a raw vote of no masternode")
    for n in nodes:
        assert_equal(served(n, INV_BUDGET_VOTE, raw_vote.hash, source)[0], "notfound",
                     "node%d has not seen the refused raw vote" % n.index)

    # A vote from a peer, for the proposal no node stores, on a node whose masternode sync is done.
    target = next((n for n in nodes if n is not author and n not in net.masternodes), nodes[-1])
    wait_until(lambda: target.mnsync("status")["RequestedMasternodeAssets"] == 999, timeout=WAIT, interval=1,
               what="node%d's masternode sync finished" % target.index)
    votes = [Vote(e[2], e[3], prop.hash, 1, when + 1).sign(MessageKey(e[1])) for e in entries[:2]]
    p = Peer(target, source)
    try:
        p.send("mvote", votes[0].serialize())
        asked = source_requests(p.round_trip())
        assert_equal(asked, [prop.hash], "node%d asks its peer once for the orphan vote's proposal" % target.index)
        logs.wait(target, "mvote - new budget vote - %s" % hash_to_hex(votes[0].hash), "the orphan vote handled")
        p.send("mvote", votes[1].serialize())
        assert_equal(source_requests(p.round_trip()), [], "no second request for the same proposal")
        p.send("mvote", votes[0].serialize())
        assert_equal(source_requests(p.round_trip()), [], "a repeated vote is only counted")
        # The node answers the request's reply as a proposal it has seen: nothing changes.
        p.send("mprop", prop.serialize())
        p.round_trip()
    finally:
        p.close()
    assert_equal(logs.count(target, "Unknown proposal %s, asking for source proposal" % prop.hash_hex), len(votes),
                 "every vote for the missing proposal parked as its orphan")
    for v in votes:
        assert_equal(served(target, INV_BUDGET_VOTE, v.hash, source), ("mvote", v.serialize()),
                     "node%d serves the vote it has seen" % target.index)
    for n in nodes:
        if n is not target:
            for v in votes:
                assert_equal(served(n, INV_BUDGET_VOTE, v.hash, source)[0], "notfound",
                             "node%d got no relay of an orphan vote" % n.index)
    assert_equal(target.mnbudget("getvotes", name), "Unknown proposal name", "the orphan is never applied")
    net.sync_all()
    # Over the whole scenario no vote was announced between nodes: the only votes any node
    # received are the scripted peer's three.
    for n in nodes:
        assert_equal(logs.count(n, "got inv: mn budget vote "), 0, "node%d was offered no vote" % n.index)
        assert_equal(logs.count(n, "received: mvote "), 3 if n is target else 0, "votes node%d received" % n.index)
    print("budget: proposal %s refused by prepare for the zero total; fee %s paid by hand, submit refused at 0 and "
          "%d confirmations, then relayed by the controller to %d peers and handed by a scripted peer to %d more "
          "nodes, each refusing it; %d list-file votes, %d masternodes' own votes and a raw vote refused; orphan "
          "votes parked on node%d" % (prop.hash_hex, fee_txid, confirmations, len(peers), len(others), len(entries) + 1,
                                      len(net.masternodes), target.index), flush=True)


if __name__ == "__main__":
    from harness.mnnet import MasternodeNetworkTest

    MasternodeNetworkTest.start(scenarios=[run])
