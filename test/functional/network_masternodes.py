#!/usr/bin/env python3
"""One masternode network of real nodes, each in a network namespace of its own (harness/mnnet.py):
a controller wallet, ten cold masternodes started from its masternode.conf and two staking wallet
nodes, on the cached stake chain. The phases run in order on the one network:

1. masternodes: all started, one list on every node, the masternode data sync finished on every
   node, also on a node that joins late (the whole list within a minute) and on one whose first
   peers are a silent and a hostile scripted peer;
2. payments: consecutive blocks each pay a masternode and the developer output exact amounts;
   with payment enforcement on, a block paying another payee than the voted one is refused by
   every node;
3. staking: both wallet nodes stake blocks in their staking loop; a node whose wallet is locked
   says why it does not; then five stakers with equal coins (the late joiner one of them) stake
   100 blocks on a fast clock, each one's share fitting its weight (chi-square, p = 0.001);
then the other services:
4. Flashlock: a lock request locks on every node; a second spend of a locked input is refused
   by every pool and every block check (netscen_flashlock.py);
5. Veilmix: two wallets mix a round through a masternode; a wallet killed in a session loses
   nothing (netscen_veilmix.py);
6. budget: a proposal and its votes across the masternodes, refused for the zero total of the
   test network at every stage (netscen_budget.py);
7. partition and heal: the halves stake apart; healed, every node is on the chain of most work
   with one coin set and one masternode list;
8. restart and crash: a masternode killed is enabled again within its ping window; the
   controller, restarted and killed, keeps its masternode.conf and its locked collaterals;
and at the end no honest node has logged a Misbehaving line about another.

Prints block propagation, the time to converge after the heal, the late joiner's time to the
full list, the stake shares and each node's memory."""

import math
import os
import statistics
import threading
import time
from decimal import Decimal

from harness.framework import assert_equal
from harness.mnnet import MasternodeNetworkTest, STARTED
from harness.netnet import TEST_ADDR
from harness.node import RPCError
from harness.peer import ScriptedPeer, compact_size

import netscen_budget
import netscen_flashlock
import netscen_veilmix

PASSPHRASE = "network test passphrase"
PAYMENT_BLOCKS = 40
MASTERNODE_SHARE = Decimal("0.70000000")  # 70% of the block value of 1 TLX at these heights
DEVELOPER_SHARE = Decimal("0.05000000")
ENFORCEMENT = "SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT"
# A masternode not heard from for this long (of the network's clock) counts as expired.
EXPIRATION_SECONDS = 7200
# Pings of one masternode closer together than this are refused.
MIN_PING_GAP = 540

# A node joining late must hold the whole list this soon (seconds of real time).
LATE_JOINER_LIMIT = 60
# The stake-shares phase: stakers, blocks, how much faster than real time the clock runs, and
# the chi-square limit for 4 degrees of freedom at p = 0.001.
SHARE_STAKERS = 5
SHARE_BLOCKS = 100
SHARE_SPEED = 10
SHARE_TIMEOUT = 1200
CHI2_LIMIT = 18.467

figures = {}


def same_on_every_node(net, what, fn, nodes=None):
    values = {n.index: fn(n) for n in (nodes or net.running_nodes())}
    first = next(iter(values.values()))
    assert all(v == first for v in values.values()), "%s differs between nodes: %s" % (what, values)
    return first


# A masternode pings on a tick of real time (every five minutes), while this test's clock runs
# faster in places: the stake-shares phase, the jump before a crash. A node that missed one ping
# while busy (a staker's cs_main is taken, or the ping names a block it has not got yet) waits
# for the next one: in real use minutes of an expiry of hours, but on the faster clock the gap
# can pass the expiry, and an expired entry takes no ping. (A partition leaves each half with
# the older pings of the other half's masternodes in the same way.) Before the clock moves on,
# every node holds a ping of every masternode young enough to last that far: at most one tick
# of real time, with a margin.
PING_TICK_WAIT = 420


def wait_pings_last(net, room, timeout=PING_TICK_WAIT):
    """Waits until every node's last ping of every masternode stays unexpired for room more
    seconds of the network's clock."""
    def fresh():
        now = net.clock.now()
        for n in net.running_nodes():
            seen = n.masternodelist("lastseen")
            if len(seen) < len(net.masternodes) or \
                    any(now - int(t) > EXPIRATION_SECONDS - room for t in seen.values()):
                return False
        return True
    net.wait(fresh, timeout, "every node holding a ping of every masternode that lasts %d s more" % room,
             interval=2)


def wait_same_masternode_list(net, nodes=None, timeout=240):
    want_addr = {mn.collateral: mn.p2p_addr for mn in net.masternodes}
    for n in nodes or net.running_nodes():
        net.wait(lambda n=n: n.masternodelist("addr") == want_addr, timeout,
                 "node%d listing every masternode at its address" % n.index, interval=1)
    net.wait_masternodes_enabled(nodes, timeout)
    same_on_every_node(net, "the masternode list (collateral addresses)", lambda n: n.masternodelist("pubkey"), nodes)


# ---- 1. Masternodes ----

def masternodes(net):
    for mn in net.masternodes:
        status = mn.masternode("status")
        assert_equal(status["status"], STARTED, "%s status" % mn.alias)
        assert_equal(status["service"], mn.p2p_addr, "%s service" % mn.alias)
        assert mn.collateral.split("-")[0] in status["vin"], status
    assert_equal(sorted((e["alias"], e["address"]) for e in net.masternode_conf()),
                 sorted((mn.alias, mn.p2p_addr) for mn in net.masternodes), "the controller's masternode.conf")
    wait_same_masternode_list(net)
    net.wait_mnsync()
    # Every peer is a network address of a node, none the test's own.
    hosts = {n.host for n in net.nodes}
    for n in net.running_nodes():
        for p in n.getpeerinfo():
            assert p["addr"].rsplit(":", 1)[0] in hosts, "node%d sees peer %s" % (n.index, p["addr"])

    # A node joining late takes the whole list within a minute and finishes its sync; it
    # stakes later on (stake_shares).
    t0 = time.monotonic()
    late = net.add_node(["-debug=staking"], peers=2)
    want_addr = {mn.collateral: mn.p2p_addr for mn in net.masternodes}
    net.wait(lambda: late.masternodelist("addr") == want_addr, LATE_JOINER_LIMIT,
             "the late joiner node%d listing every masternode" % late.index, interval=0.25)
    figures["late joiner"] = time.monotonic() - t0
    net.late_joiner = late
    print("the late joiner node%d had the full list %.1f s after it started" % (late.index, figures["late joiner"]))
    net.sync_all()
    net.wait_mnsync([late])
    wait_same_masternode_list(net, [late])

    # A node whose peers include a silent one (handshake, then nothing) and a hostile one
    # (well-formed frames of nonsense) syncs from its honest peers all the same. On this
    # network the sync asks its first peer only, so an honest peer comes first.
    node = net.add_node(peers=1)
    silent = ScriptedPeer(node.host, node.p2p_port, source_host=TEST_ADDR)
    silent.handshake()
    hostile = ScriptedPeer(node.host, node.p2p_port, source_host=TEST_ADDR)
    hostile.handshake()
    # Claims of items that never come, an announcement and a vote that do not parse, a sync
    # count far beyond anything real.
    hostile.send("ssc", (2).to_bytes(4, "little") + (10 ** 6).to_bytes(4, "little"))
    hostile.send("mnb", os.urandom(64))
    hostile.send("mnw", os.urandom(40))
    hostile.send("inv", compact_size(1) + (7).to_bytes(4, "little") + os.urandom(32))
    others = [n for n in net.running_nodes() if n is not node]
    net.connect(node, others[len(others) // 2])
    net.wait(lambda: len(node.getpeerinfo()) >= 4, 120, "node%d with its four peers" % node.index)
    net.wait_mnsync([node], timeout=300)
    wait_same_masternode_list(net, [node])
    net.sync_all()
    print("the node beside a silent and a hostile peer synced; hostile peer %s" %
          ("dropped" if hostile.is_closed(timeout=1) else "still connected"))
    silent.close()
    hostile.close()


# ---- 2. Payments ----

def coinstake_outputs(net, block_hash, node=None):
    """The coin stake's outputs of a block (which node has): (value, address or None, script
    hex) each."""
    block = (node or net.controller).getblock(block_hash)
    tx = None
    for s in net.stakers:
        try:
            tx = s.decoderawtransaction(s.gettransaction(block["tx"][1])["hex"])
            break
        except RPCError:
            continue
    assert tx is not None, "no staker knows the coin stake of %s" % block_hash
    return [(Decimal(o["value"]), (o["scriptPubKey"].get("addresses") or [None])[0], o["scriptPubKey"]["hex"])
            for o in tx["vout"]]


def check_payments(net, block_hash, collateral_addresses, node=None):
    outs = coinstake_outputs(net, block_hash, node)
    assert len(outs) >= 4, "coin stake of %s: %s" % (block_hash, outs)
    mn_value, mn_address, _ = outs[-2]
    dev_value, _, dev_script = outs[-1]
    assert mn_address in collateral_addresses, "block %s pays %s, no masternode" % (block_hash, mn_address)
    assert_equal(mn_value, MASTERNODE_SHARE, "masternode share of %s" % block_hash)
    # The developer address does not decode on the test networks: its output has an empty script.
    assert_equal((dev_value, dev_script), (DEVELOPER_SHARE, ""), "developer output of %s" % block_hash)
    return mn_address


def propagation(net, block_hash, nodes, times, timeout=120):
    t0 = time.monotonic()
    pending = set(nodes)
    while pending and time.monotonic() - t0 < timeout:
        for n in list(pending):
            if n.getbestblockhash() == block_hash:
                times.append((time.monotonic() - t0) * 1000)
                pending.discard(n)
        time.sleep(0.005)
    assert not pending, "nodes %s did not take %s" % (sorted(n.index for n in pending), block_hash)


def payments(net):
    addresses = {a for a in net.controller.masternodelist("pubkey").values()}
    assert_equal(len(addresses), len(net.masternodes), "one collateral address per masternode")
    staker = net.stakers[0]
    others = [n for n in net.running_nodes() if n is not staker]
    times = figures.setdefault("propagation", [])
    paid = []
    for _ in range(PAYMENT_BLOCKS):
        block_hash = net.mine(1, nodes=[])[0]
        propagation(net, block_hash, others, times)
        paid.append(check_payments(net, block_hash, addresses))
    print("payees of %d blocks in order: %s" % (len(paid), [sorted(addresses).index(p) for p in paid]))
    assert_equal(set(paid), addresses, "every masternode paid in %d blocks" % PAYMENT_BLOCKS)
    wrong_payee_refused(net, addresses)


def voted_payee(node, height):
    entry = node.masternode("winners", "30").get(str(height), "Unknown")
    return None if entry == "Unknown" else entry.split(":")[0]


def wrong_payee_refused(net, addresses):
    """A staker cut off from the payment votes (it takes the chain's blocks from the test, not
    its peers) falls back to its own choice of payee; once that differs from the voted one, its
    block goes to every other node, which refuses it under enforcement."""
    # Under enforcement a masternode votes only once it has been up for the minimum age
    # (a spork too); the network's masternodes are younger than the default, so it goes to 0.
    net.set_spork("SPORK_16_MN_WINNER_MINIMUM_AGE", 0)
    net.set_spork(ENFORCEMENT, 0)
    maker = net.stakers[1]
    rest = [n for n in net.running_nodes() if n is not maker]
    net.partition([maker])
    try:
        # Ten blocks past the cut the makers' votes end: the votes for a height come with the
        # block ten below it.
        for _ in range(12):
            block_hash = net.mine(1, node=net.stakers[0], nodes=rest)[0]
            maker.submitblock(net.controller.getblock(block_hash, False))
        net.sync_all([maker] + rest)
        refused = None
        for _ in range(6):
            tip = net.controller.getbestblockhash()
            height = net.controller.getblockcount() + 1
            candidate = net.mine(1, node=maker, nodes=[])[0]
            payee = check_payments(net, candidate, addresses, node=maker)
            voted = voted_payee(net.controller, height)
            assert voted is not None, "the network holds payment votes for height %d" % height
            raw = maker.getblock(candidate, False)
            if payee == voted:
                # By chance the right payee: it is a good block for everyone.
                for n in rest:
                    n.submitblock(raw)
                net.sync_all([maker] + rest)
                continue
            for n in rest:
                n.submitblock(raw)
            for n in rest:
                assert_equal(n.getbestblockhash(), tip, "node%d refused the block paying %s instead of %s" %
                             (n.index, payee, voted))
            refused = (height, payee, voted)
            maker.invalidateblock(candidate)
            break
        assert refused, "the cut-off staker always chose the voted payee"
        print("height %d: a block paying %s instead of %s was refused by %d nodes" % (refused + (len(rest),)))
    finally:
        net.heal()
    net.sync_all()
    # The voted payee's block follows as usual.
    block_hash = net.mine(1)[0]
    check_payments(net, block_hash, addresses)


# ---- 3. Staking ----

def staked_blocks(node, since):
    """The blocks node's staking loop made since the log offset, which are in its active chain."""
    with open(node.debug_log(), "rb") as f:
        f.seek(since)
        text = f.read().decode(errors="replace")
    found = [line.split("proof-of-stake block found ")[1].split()[0] for line in text.splitlines()
             if "proof-of-stake block found " in line]
    active = []
    for h in found:
        try:
            if node.getblock(h).get("confirmations", 0) > 0:
                active.append(h)
        except RPCError:
            pass
    return active


def staking(net):
    # A wallet node with the stake coins whose wallet is locked says why it does not stake.
    locked = net.add_node(["-staking=1", "-debug=staking"], peers=2)
    net.import_stake_key(locked)
    locked.encryptwallet(PASSPHRASE)
    locked.wait_for_exit(120)
    net.restart(locked)
    net.wait_mnsync([locked])
    offset = os.path.getsize(locked.debug_log())

    for staker in net.stakers:
        net.restart(staker, extra_args=["-staking=1"])
        since = os.path.getsize(staker.debug_log())
        net.wait_mnsync([staker])
        net.wait(lambda staker=staker: staked_blocks(staker, since), 300,
                 "node%d staking a block in its staking loop" % staker.index, interval=1)
        net.sync_all()
        print("node%d staked %s" % (staker.index, staked_blocks(staker, since)))
        net.restart(staker)

    status = locked.getstakingstatus()
    assert_equal((status["walletunlocked"], status["haveconnections"], status["mnsync"]), (False, True, True),
                 "the locked node's staking status")
    with open(locked.debug_log(), "rb") as f:
        f.seek(offset)
        text = f.read().decode(errors="replace")
    assert "Staking: cannot stake: the wallet is locked" in text, "the locked node logs why it does not stake"
    assert "proof-of-stake block found" not in text, "the locked node staked"
    print("locked node%d: %s" % (locked.index, status))


# ---- 3b. Stake shares ----

def fixture_coins(node, fixture_height):
    """node's unspent coins from the fixture's chain (old enough to stake), in a fixed order."""
    depth = node.getblockcount() - fixture_height + 1
    return sorted((u["txid"], u["vout"]) for u in node.listunspent(depth))


def binomial_upper_limit(n, p, alpha):
    """The least k with P(X >= k) <= alpha for X ~ Binomial(n, p)."""
    tail = 1.0
    for k in range(n + 1):
        if tail <= alpha:
            return k
        tail -= math.comb(n, k) * p ** k * (1 - p) ** (n - k)
    return n + 1


def stake_shares(net):
    """Five stakers, each holding an equal fifth of the stake coins (the same key on each, the
    other four fifths locked), stake SHARE_BLOCKS blocks with their staking loops on a mock
    clock run SHARE_SPEED times faster than real time; each one's share of the blocks must fit
    its weight (a chi-square test at p = 0.001), and so must how often the maker of a block
    makes the next one (a binomial tail at p = 0.001)."""
    stakers = list(net.stakers) + [net.late_joiner]
    while len(stakers) < SHARE_STAKERS:
        stakers.append(net.add_node(["-debug=staking"], peers=2))
    fresh = [n for n in stakers if n not in net.stakers]
    errors = []

    def take(node):
        try:
            net.import_stake_key(node)
        except Exception as e:  # reported on the test's thread
            errors.append("node%d: %s" % (node.index, e))
    threads = [threading.Thread(target=take, args=(n,)) for n in fresh]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    fixture_height = int(net.fixture["height"])
    for n in stakers:
        net.restart(n, extra_args=["-staking=1", "-debug=staking"])
    # The coins' locks live in memory: set after the restart, before the sync lets the loops
    # search (the first search fills the stake set from the unlocked coins).
    coins = fixture_coins(stakers[0], fixture_height)
    weights = []
    for k, n in enumerate(stakers):
        assert_equal(fixture_coins(n, fixture_height), coins, "node%d holds the same stake coins" % n.index)
        mine = set(coins[k::len(stakers)])
        others = [{"txid": t, "vout": v} for (t, v) in coins if (t, v) not in mine]
        assert n.lockunspent(False, others), "node%d locked the others' coins" % n.index
        weights.append(len(mine))
    assert max(weights) - min(weights) <= 1, weights
    start_height = net.controller.getblockcount()
    offsets = {n.index: os.path.getsize(n.debug_log()) for n in stakers}

    stop = threading.Event()

    def speed_up():
        while not stop.wait(1.0):
            net.clock.advance(SHARE_SPEED - 1)
    clock = threading.Thread(target=speed_up, name="fast-clock", daemon=True)
    t0 = time.monotonic()
    clock.start()
    try:
        net.wait(lambda: net.controller.getblockcount() >= start_height + SHARE_BLOCKS, SHARE_TIMEOUT,
                 "%d blocks from the five staking loops" % SHARE_BLOCKS, interval=2)
    finally:
        stop.set()
        clock.join(timeout=30)
    net.sync_all()
    real = time.monotonic() - t0

    # Who made each block of the active chain: the staker that logged finding it.
    makers = {}
    for n in stakers:
        for h in staked_blocks(n, offsets[n.index]):
            makers[h] = n.index
    chain = [net.controller.getblockhash(h) for h in range(start_height + 1, start_height + SHARE_BLOCKS + 1)]
    unknown = [h for h in chain if h not in makers]
    assert not unknown, "blocks no staker claims: %s" % unknown
    counts = [sum(1 for h in chain if makers[h] == n.index) for n in stakers]
    total = sum(counts)
    expected = [total * w / sum(weights) for w in weights]
    chi2 = sum((c - e) ** 2 / e for c, e in zip(counts, expected))
    figures["stake shares"] = (counts, weights, chi2, real)
    print("stake shares of %d blocks (%.0f s real at %dx): %s; weights %s; chi-square %.2f (limit %.2f)" %
          (total, real, SHARE_SPEED, ", ".join("node%d %d" % (n.index, c) for n, c in zip(stakers, counts)),
           weights, chi2, CHI2_LIMIT))
    assert chi2 < CHI2_LIMIT, "the stake shares do not fit the weights"
    # The maker of a block makes the next one as often as its weight says, not more: a staker
    # that gains from having made the last block (it searches the new tip first) shows here.
    seq = [makers[h] for h in chain]
    repeats = sum(1 for x, y in zip(seq, seq[1:]) if x == y)
    p_repeat = sum((w / sum(weights)) ** 2 for w in weights)
    limit = binomial_upper_limit(len(seq) - 1, p_repeat, 0.001)
    figures["stake repeats"] = (repeats, len(seq) - 1, limit)
    print("the maker of a block made the next one %d times of %d (%.0f expected by weight, limit %d)" %
          (repeats, len(seq) - 1, (len(seq) - 1) * p_repeat, limit))
    assert repeats < limit, "the maker of the last block makes the next one far more often than its weight"
    assert counts[stakers.index(net.late_joiner)] > 0, "the late joiner staked no block"

    # Back to the network's other tests: the stakers stop staking and unlock their coins.
    for n in stakers:
        net.restart(n)
    # The phases up to the crash below move the clock on by some minutes more.
    wait_pings_last(net, 1800)


def misbehaving_between_honest_nodes(net):
    """Every node here is honest: none may have scored another (scripted peers come from the
    test's own address, which no node here has)."""
    hosts = {n.host for n in net.nodes}
    lines = []
    for n in net.nodes:
        with open(n.debug_log(), "rb") as f:
            text = f.read().decode(errors="replace")
        lines += ["node%d: %s" % (n.index, l) for l in text.splitlines()
                  if "Misbehaving" in l and any(h in l for h in hosts)]
    figures["misbehaving"] = len(lines)
    print("Misbehaving lines between honest nodes: %d" % len(lines))
    assert_equal(lines, [], "Misbehaving lines between honest nodes")


# ---- 7. Partition and heal ----

def partition_and_heal(net):
    nodes = net.running_nodes()
    a_staker, b_staker = net.stakers[0], net.stakers[1]
    rest = [n for n in nodes if n not in (a_staker, b_staker)]
    half_a = [a_staker] + rest[:len(rest) // 2]
    half_b = [b_staker] + rest[len(rest) // 2:]
    fork = net.controller.getblockcount()
    net.partition(half_b)
    net.mine(2, node=a_staker, nodes=half_a)
    net.mine(3, node=b_staker, nodes=half_b)
    tip_a, tip_b = half_a[0].getbestblockhash(), half_b[0].getbestblockhash()
    assert tip_a != tip_b, "the halves forked"
    assert_equal(half_a[0].getblockhash(fork), half_b[0].getblockhash(fork), "common history")
    work_b = int(half_b[0].getblock(tip_b)["chainwork"], 16)
    assert work_b > int(half_a[0].getblock(tip_a)["chainwork"], 16), "half B has the most work"

    net.heal()
    t0 = time.monotonic()
    net.sync_all(timeout=300)
    figures["converge"] = time.monotonic() - t0
    assert_equal(net.controller.getbestblockhash(), tip_b, "every node on the chain of most work")
    same_on_every_node(net, "the coin set", lambda n: n.gettxoutsetinfo()["hash_serialized"])
    wait_same_masternode_list(net)
    # One more block on the joined network pays as before.
    net.mine(1)


# ---- 8. Restart and crash ----

def restart_and_crash(net):
    mn = net.masternodes[0]
    # The jump below, the restart and the two waits for the masternode's return, and a margin.
    wait_pings_last(net, MIN_PING_GAP + 60 + 240 + PING_TICK_WAIT + 120)
    before = int(net.controller.masternodelist("lastseen")[mn.collateral])
    # A masternode sends no ping within five minutes of its last, and the others take none
    # within nine: the clock moves on by ten first, as for a node that is down a while.
    net.clock.advance(MIN_PING_GAP + 60)
    killed_at = net.clock.now()
    net.restart(mn, kill=True)
    net.wait(lambda: mn.masternode("status")["status"] == STARTED, 240,
             "%s started again after the crash" % mn.alias, interval=1)

    def pinged_again():
        seen = [int(n.masternodelist("lastseen").get(mn.collateral, 0)) for n in net.running_nodes()]
        return min(seen) > before
    # Its list is gone with the crash: when its own announcement reaches it only after its first
    # tick, that announcement starts it, and its first ping waits for the next tick.
    net.wait(pinged_again, PING_TICK_WAIT, "every node hearing %s again" % mn.alias, interval=1)
    gap = int(net.controller.masternodelist("lastseen")[mn.collateral]) - before
    assert gap < EXPIRATION_SECONDS, "the masternode pinged again within its window (%d s)" % gap
    net.wait_masternodes_enabled()
    print("%s killed at %d, heard again after %d s of the network clock" % (mn.alias, killed_at, gap))

    c = net.controller
    conf_path = os.path.join(c.datadir, "regtest", "masternode.conf")
    with open(conf_path) as f:
        conf_text = f.read()
    conf = net.masternode_conf()
    assert_equal(len(conf), len(net.masternodes), "one masternode.conf line per masternode")
    locks = sorted((u["txid"], u["vout"]) for u in c.listlockunspent())
    want = sorted((o.split("-")[0], int(o.split("-")[1])) for o in net.outpoints)
    assert_equal(locks, want, "the collaterals are locked")
    for kill in (False, True):
        what = "crash" if kill else "restart"
        net.restart(c, kill=kill)
        with open(conf_path) as f:
            assert_equal(f.read(), conf_text, "masternode.conf after a %s" % what)
        strip = lambda lines: [(e["alias"], e["address"], e["txHash"], e["outputIndex"]) for e in lines]
        assert_equal(strip(net.masternode_conf()), strip(conf), "list-conf after a %s" % what)
        assert_equal(sorted((u["txid"], u["vout"]) for u in c.listlockunspent()), want,
                     "the collaterals stay locked after a %s" % what)
    net.wait_masternodes_enabled()


def report(net):
    times = sorted(figures.get("propagation", []))
    if times:
        print("block propagation ms over %d arrivals: p50 %.0f p90 %.0f max %.0f" % (
            len(times), statistics.median(times), times[int(len(times) * 0.9)], times[-1]))
    if "converge" in figures:
        print("converged %.1f s after the heal" % figures["converge"])
    if "late joiner" in figures:
        print("late joiner: the full masternode list %.1f s after it started" % figures["late joiner"])
    if "stake shares" in figures:
        counts, weights, chi2, real = figures["stake shares"]
        print("stake shares %s for weights %s: chi-square %.2f, %.0f s" % (counts, weights, chi2, real))
    print("memory MiB: %s" % ", ".join("node%d(%s) %.0f" % (n.index, n.role, net.rss_mib(n))
                                        for n in net.running_nodes()))
    print("phase times s: %s" % ", ".join("%s %.0f" % (k, v) for k, v in net.timings.items()))


# The other services' scenarios go between staking and the partition.
SCENARIOS = [
    masternodes,
    payments,
    staking,
    stake_shares,
    netscen_flashlock.run,
    netscen_veilmix.run,
    netscen_budget.run,
    partition_and_heal,
    restart_and_crash,
    misbehaving_between_honest_nodes,
    report,
]


class NetworkMasternodes(MasternodeNetworkTest):
    scenarios = SCENARIOS


if __name__ == "__main__":
    NetworkMasternodes.start()
