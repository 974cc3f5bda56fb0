#!/usr/bin/env python3
"""Veilmix among real processes: two wallet nodes mix one round through a masternode, then a
wallet killed mid-session loses nothing.

The two mixing wallets get their coins from the network's funded wallet. Their own automatic
step makes the denominations and the collateral output; both then join one session on one
masternode, whose joint transaction (each wallet's coins in, the same values out to fresh keys)
both sign; the masternode admits it and announces it as a mixing transaction, which reaches every
node, and once mined both wallets' mixed balance has risen. In the third case the victim opens a session and is
killed with SIGKILL; the honest wallet joins, submits its entry (its inputs reserved), and after
the failed session's time-out its inputs are free again; the victim, restarted, holds every coin
it held before and can spend them.

The session's steps are random (which masternode, which denomination, whether a queue is
joined), so the scenario retries a step until both wallets are in one session, reading the
nodes' logs for the session ids. Every wait is bounded in time."""

import os
import re
import time
from decimal import Decimal

from harness.node import RPCError, wait_until

DENOMINATIONS = {Decimal("10000.1"), Decimal("1000.01"), Decimal("100.001"), Decimal("10.0001"),
                 Decimal("1.00001"), Decimal("0.100001")}
COLLATERAL_SIZES = {Decimal(20), Decimal(30), Decimal(40)}
# What each mixing wallet wants mixed: one denominating step makes most of it, with the
# collateral output in the same transaction.
MIX_AMOUNT = 200
FUNDING = Decimal(300)
MIXING_ARGS = ["-enableVeilmix=1", "-Veilmixrounds=1", "-anonymizetolvaamount=%d" % MIX_AMOUNT,
               "-debug=Veilmix"]


class NodeLog:
    """Reads a node's debug log from a remembered offset, so that a wait sees only new lines."""

    def __init__(self, node):
        self.node = node
        self.offset = 0
        self.mark()

    def path(self):
        return os.path.join(self.node.datadir, "regtest", "debug.log")

    def mark(self):
        try:
            self.offset = os.path.getsize(self.path())
        except OSError:
            self.offset = 0

    def new_text(self):
        try:
            with open(self.path(), "rb") as f:
                f.seek(self.offset)
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def find_all(self, pattern):
        return re.findall(pattern, self.new_text())


def amount(x):
    return Decimal(str(x))


def unspent(node, minconf=0):
    return {(u["txid"], u["vout"]): amount(u["amount"]) for u in node.listunspent(minconf)}


def locked(node):
    return {(u["txid"], u["vout"]) for u in node.listlockunspent()}


def mixed_balance(node):
    return amount(node.getinfo().get("Veilmix_balance", 0))


def auto(node):
    """One automatic mixing step asked over RPC; the pool may be busy, which is no failure."""
    try:
        return node.Veilmix("auto")
    except RPCError as e:
        return "error %s" % e.message


def reset(node):
    deadline = time.time() + 30
    while True:
        try:
            return node.Veilmix("reset")
        except RPCError as e:
            if e.code != -4 or time.time() > deadline:
                raise
            time.sleep(0.2)


def session_ids(log):
    return [int(x) for x in log.find_all(r"StatusUpdate - set sessionID to (\d+)")]


def mempool_mixing_txs(node):
    """Transactions of node's pool whose outputs are all denominations and that have at least
    two inputs: joint mixing transactions."""
    found = []
    for txid in node.getrawmempool():
        tx = node.getrawtransaction(txid, 1)
        values = [amount(o["value"]) for o in tx["vout"]]
        if len(tx["vin"]) >= 2 and values and all(v in DENOMINATIONS for v in values):
            found.append(tx)
    return found


def denominated_and_collateral(node):
    coins = unspent(node, 1).values()
    return (sum(v for v in coins if v in DENOMINATIONS), any(v in COLLATERAL_SIZES for v in coins))


def miner(net):
    return net.stakers[0] if net.stakers else net.controller


def confirm(net, txids, timeout=60):
    """Waits until the node that makes blocks holds txids, then one block confirms them."""
    m = miner(net)
    wait_until(lambda: set(txids) <= set(m.getrawmempool()), timeout=timeout, interval=0.25,
               what="transactions %s reaching node%d" % (txids, m.index))
    net.mine(1)
    net.sync_all()
    for txid in txids:
        assert m.getrawtransaction(txid, 1).get("confirmations", 0) >= 1, "%s confirmed" % txid


def wallet_confirmations(node, txid):
    """How deep node's wallet holds txid; 0 while the wallet has not taken it in."""
    try:
        return node.gettransaction(txid).get("confirmations", 0)
    except RPCError:
        return 0


def own_pending(node):
    """The wallet's own transactions waiting in its memory pool."""
    pending = []
    for txid in node.getrawmempool():
        try:
            node.gettransaction(txid)
            pending.append(txid)
        except RPCError:
            pass
    return pending


def settle(net, mixers):
    """Confirms what the wallets' steps paid out (denominations, collateral, mixing): a step
    waits for unconfirmed mixing outputs to confirm before it joins a session again."""
    pending = sorted({txid for m in mixers for txid in own_pending(m)})
    if pending:
        confirm(net, pending)
    return pending


def make_denominations(net, mixers, deadline_s=240):
    """Each wallet's own automatic step makes its denominations and collateral; a block confirms
    them. Done once every wallet has confirmed denominated coins and a collateral output and
    nothing of theirs waits for a block."""
    deadline = time.time() + deadline_s
    while True:
        state = [denominated_and_collateral(m) for m in mixers]
        if all(d > 0 and c for d, c in state) and not settle(net, mixers):
            return state
        assert time.time() < deadline, "denominations and collateral not made: %s" % state
        for m, (d, c) in zip(mixers, state):
            if not (d > 0 and c) and not own_pending(m):
                auto(m)
        if not settle(net, mixers):
            time.sleep(1)


JOIN = r"DoAutomaticDenominating --- connected( \(from queue\))?, sending vma for (\d+)"
# A queue of the 1.00001 coin denomination alone is never joined from the queue.
UNJOINABLE_DENOM = 16


def step_and_wait(node, log, timeout=10):
    """One automatic step from a reset pool; returns (joins, session ids) logged after it: the
    join request it sent, if any, and the session that accepted it, once the reply came."""
    reset(node)
    log.mark()
    auto(node)
    t_end = time.time() + timeout
    joins, ids = [], []
    while time.time() < t_end:
        joins = log.find_all(JOIN)
        ids = session_ids(log)
        if ids or not joins and time.time() > t_end - timeout + 2:
            break
        time.sleep(0.2)
    return joins, ids


def open_session(opener, log, deadline, abort=lambda: False, unconfirmed=lambda: None):
    """The opener's automatic step opens a session on a random masternode; returns its id, or
    None when the time is up or abort() holds. A step that joined someone's queue instead, or
    chose the denomination no queue joiner takes, is reset and tried again; one that waits for
    its mixed outputs to confirm calls unconfirmed() first."""
    while time.time() < deadline and not abort():
        joins, ids = step_and_wait(opener, log)
        if joins and ids and not joins[-1][0] and not int(joins[-1][1]) & UNJOINABLE_DENOM:
            return ids[-1]
        if log.find_all("Found unconfirmed denominated outputs"):
            unconfirmed()
    return None


def join_session(joiner, log, sid, deadline, abort=lambda: False):
    """The joiner's automatic step joins session sid from its queue; a step that went elsewhere
    is reset and tried again. True when joined before the deadline."""
    # Its own maintenance step may have joined already.
    if sid in session_ids(log):
        return True
    while time.time() < deadline and not abort():
        _, ids = step_and_wait(joiner, log)
        if sid in ids:
            return True
    return False


def joint_transactions(mixers):
    """Mixing transactions in the first wallet's pool that spend coins of every wallet."""
    found = []
    for tx in mempool_mixing_txs(mixers[0]):
        owners = set()
        for i in tx["vin"]:
            prev = mixers[0].getrawtransaction(i["txid"], 1)["vout"][i["vout"]]
            address = prev["scriptPubKey"]["addresses"][0]
            owners |= {k for k, m in enumerate(mixers) if m.validateaddress(address)["ismine"]}
        if owners == set(range(len(mixers))):
            found.append(tx)
    return found


def mix_one_round(net, mixers, deadline_s=240):
    """Drives the automatic steps until the wallets complete one session together; returns the
    joint transaction. The wallets' own maintenance steps run meanwhile and may get there
    first: a session they share is left to finish, and what they made is confirmed."""
    a, b = mixers
    logs = {m.index: NodeLog(m) for m in mixers}
    phase = {m.index: NodeLog(m) for m in mixers}

    def shared():
        ids = [session_ids(phase[m.index]) for m in mixers]
        return all(ids) and ids[0][-1] == ids[1][-1]

    deadline = time.time() + deadline_s
    tries = 0
    while time.time() < deadline:
        joint = joint_transactions(mixers)
        if joint:
            print("veilmix: a round completed after %d tries" % tries)
            return joint[0]
        if shared():
            # Both in one session: it completes or fails by its time-outs.
            t_end = min(deadline, time.time() + 45)
            while time.time() < t_end and shared() and not joint_transactions(mixers):
                time.sleep(0.5)
            if joint_transactions(mixers):
                continue
            for m in mixers:
                phase[m.index].mark()
            continue
        if phase[a.index].find_all("Found unconfirmed denominated outputs") or \
                phase[b.index].find_all("Found unconfirmed denominated outputs"):
            settle(net, mixers)
            for m in mixers:
                phase[m.index].mark()
        tries += 1
        sid = open_session(a, logs[a.index], min(deadline, time.time() + 30), abort=shared,
                           unconfirmed=lambda: settle(net, mixers))
        if sid is not None:
            join_session(b, logs[b.index], sid, min(deadline, time.time() + 20), abort=shared)
    raise AssertionError("the two wallets completed no round together (%d tries)" % tries)


def run(net):
    mixers = mixing_wallets(net)
    a, b = mixers
    funder = net.controller
    logs = {n.index: NodeLog(n) for n in mixers}

    # Funds from the network's wallet, confirmed. Each wallet's own automatic step may denominate
    # the moment its coins confirm, paying a fee, so its balance can already be a little below the
    # funding when it is first read: what is waited for is each wallet holding its payment mined.
    funding = {m.index: funder.sendtoaddress(m.getnewaddress(), float(FUNDING)) for m in mixers}
    confirm(net, list(funding.values()))
    wait_until(lambda: all(wallet_confirmations(m, funding[m.index]) >= 1 for m in mixers), timeout=60,
               what="funded mixers")

    # 1. Denominations and collateral, made by the wallets themselves.
    state = make_denominations(net, mixers)
    print("veilmix: denominated %s" % [str(d) for d, _ in state])
    balances = [amount(m.getbalance()) for m in mixers]
    assert all(mixed_balance(m) == 0 for m in mixers), "nothing mixed yet"

    # 2. One round: both in one session, the joint transaction signed, admitted and relayed.
    for m in mixers:
        logs[m.index].mark()
    miner_log = NodeLog(miner(net))
    tx = mix_one_round(net, mixers)
    wait_until(lambda: all(logs[m.index].find_all(r"CompletedTransaction -- success") for m in mixers),
               timeout=90, interval=0.5, what="both wallets told the session completed")
    # Relayed: it reaches the nodes that will mine it.
    for n in net.nodes:
        wait_until(lambda n=n: tx["txid"] in n.getrawmempool(), timeout=60, interval=0.5,
                   what="the joint transaction relayed to node%d" % n.index)
    # As a mixing transaction signed by its masternode, not as a plain one.
    assert miner_log.find_all(r"vmtx: Got Masternode transaction %s" % tx["txid"]), \
        "node%d took the joint transaction as a mixing transaction" % miner(net).index
    # Each wallet put in some of its denominated coins and gets the same value back, in fresh
    # outputs of the same denominations: the joint transaction pays no fee.
    spent = []
    for i in tx["vin"]:
        prev = a.getrawtransaction(i["txid"], 1)["vout"][i["vout"]]
        spent.append((prev["scriptPubKey"]["addresses"][0], amount(prev["value"])))
    for m in mixers:
        put_in = [v for address, v in spent if m.validateaddress(address)["ismine"]]
        paid = [amount(o["value"]) for o in tx["vout"] if m.validateaddress(o["scriptPubKey"]["addresses"][0])["ismine"]]
        assert put_in and sorted(paid) == sorted(put_in), "node%d put in %s and gets %s" % (m.index, put_in, paid)
    assert sum(1 for address, _ in spent if any(m.validateaddress(address)["ismine"] for m in mixers)) == len(spent), \
        "the joint transaction spends only the two wallets' coins: %s" % spent
    confirm(net, [tx["txid"]])
    wait_until(lambda: all(mixed_balance(m) > 0 for m in mixers), timeout=60, interval=0.5,
               what="the mixed balance risen on both wallets")
    for m, before in zip(mixers, balances):
        after = amount(m.getbalance())
        # A session may charge a participant's collateral at random (ten coins); nothing else goes.
        assert before - Decimal(11) <= after <= before, "node%d balance %s -> %s" % (m.index, before, after)
    print("veilmix: mixed balances %s" % [str(mixed_balance(m)) for m in mixers])

    # 3. The victim opens a session and dies in it; the honest wallet joins, and its entry waits
    # in vain.
    victim, honest = a, b
    # A charged collateral is made anew first, so that the steps below go straight to a session.
    make_denominations(net, mixers)
    deadline = time.time() + 180
    while True:
        assert time.time() < deadline, "the honest wallet never joined the victim's session"
        sid = open_session(victim, logs[victim.index], deadline, unconfirmed=lambda: settle(net, mixers))
        assert sid is not None, "the victim opened no session"
        # What it holds at the moment it dies (its automatic step may have denominated more).
        before_coins = unspent(victim, 0)
        before_balance = amount(victim.getbalance())
        victim.kill()
        if join_session(honest, logs[honest.index], sid, min(deadline, time.time() + 20)):
            break
        # Its queue ran out before the honest wallet took it: the victim comes back and tries again.
        net.restart(victim, kill=True)
        logs[victim.index].mark()
    print("veilmix: victim killed in session %d" % sid)
    wait_until(lambda: locked(honest), timeout=60, interval=0.2, what="the honest wallet's entry submitted")
    reserved = locked(honest)
    print("veilmix: honest wallet reserved %d inputs" % len(reserved))
    # The failed session ends by its time-outs; entries expire on the (mock) clock.
    net.clock.advance(35)
    wait_until(lambda: not (locked(honest) & reserved), timeout=90, interval=0.5,
               what="the honest wallet's inputs released after the time-out")
    assert reserved <= set(unspent(honest, 0)), "the released inputs are unspent"

    # Restarted with mixing off, so that no new session reserves its coins while they are read.
    net.restart(victim, kill=True, extra_args=["-enableVeilmix=0"])
    net.sync_all()
    assert_equal_coins(victim, before_coins, before_balance)
    # Spendable: the victim pays itself nearly all it holds.
    spend = (before_balance - Decimal(5)).quantize(Decimal("0.00000001"))
    confirm(net, [victim.sendtoaddress(victim.getnewaddress(), float(spend))])

    # The honest wallet stops mixing too: alone it would keep opening sessions that never fill
    # while the phases after this one run.
    net.restart(honest, extra_args=["-enableVeilmix=0"])


def assert_equal_coins(node, before_coins, before_balance):
    after = unspent(node, 0)
    missing = set(before_coins) - set(after)
    assert not missing, "node%d lost coins: %s" % (node.index, missing)
    assert not locked(node), "node%d has locked coins after the restart: %s" % (node.index, locked(node))
    assert amount(node.getbalance()) == before_balance, "node%d balance %s -> %s" % (
        node.index, before_balance, node.getbalance())


def mixing_wallets(net):
    """Two wallet nodes of their own with mixing on, holding the network's masternode list."""
    mixers = [net.add_node(MIXING_ARGS, peers=3) for _ in range(2)]
    net.sync_all()
    net.wait_masternodes_enabled(mixers)
    return mixers


if __name__ == "__main__":
    from harness.mnnet import MasternodeNetworkTest
    MasternodeNetworkTest.start(scenarios=[run])
