#!/usr/bin/env python3
"""The wallet's kept answers against a -rescan restart of the same wallet: a spent reward whose
spend a shorter chain drops from the pool, a send back in the pool once valid again, the
history's order after -zapwallettxes=1 with a send still waiting in a peer's pool, and seeded
random steps (sends, blocks, invalidateblock and reconsiderblock, a peer's longer chain,
restarts), each restart compared with the running wallet's answers.

TOLVA_KEPT_SEED picks the seed of the random steps, TOLVA_KEPT_STEPS their number (default 24);
a failure prints the seed and the steps."""

import os
import random
from decimal import Decimal

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks, sync_mempools
from harness.chain import ChainClock
from harness.node import RPCError, log, wait_until


def answers(node):
    """Every kept answer of node's wallet, comparable."""
    info = node.getwalletinfo()
    unspent = sorted((u["txid"], u["vout"], str(u["amount"]), u["confirmations"]) for u in node.listunspent(0))
    history = [(t.get("txid"), t["category"], str(t["amount"]), t.get("vout")) for t in node.listtransactions("*", 100000)]
    return {
        "getbalance": str(node.getbalance()),
        "getbalance * 0": str(node.getbalance("*", 0)),
        "getbalance * 1": str(node.getbalance("*", 1)),
        "getunconfirmedbalance": str(node.getunconfirmedbalance()),
        "getwalletinfo balance": str(info["balance"]),
        "txcount": info["txcount"],
        "listunspent": unspent,
        "listtransactions": history,
    }


def coins_not_in_chain(node):
    """The wallet's unspent coins that the chain's coin set (with the pool) does not hold as unspent
    with that value: the wallet's own state checked against what does not come from it."""
    wrong = []
    for u in node.listunspent(0):
        out = node.gettxout(u["txid"], u["vout"], True)
        if out is None or Decimal(str(out["value"])) != Decimal(str(u["amount"])):
            wrong.append("%s:%d %s (chain: %s)" % (u["txid"], u["vout"], u["amount"], None if out is None else out["value"]))
    return wrong


def differences(before, after):
    return ["%s: %r then %r" % (k, before[k], after[k]) for k in before if before[k] != after[k]]


class WalletKept(FunctionalTest):
    num_nodes = 2
    # The invalidated branches can hold more work than the active chain, which the nodes report
    # as a fork warning (safe mode); the wallet commands under test must still answer.
    extra_args = [["-disablesafemode"], ["-disablesafemode"]]

    def restart(self, node, args):
        assert_equal(node.stop(), 0, "exit code of a clean stop")
        node.start(extra_args=args)
        self.clock.set_all()

    def same_after_rescan(self, node, what, peers=()):
        """node's answers now and after a -rescan restart are the same; returns them."""
        before = answers(node)
        wrong = coins_not_in_chain(node)
        if wrong:
            raise AssertionError("%s: coins the wallet lists that the chain does not hold:\n  %s" % (what, "\n  ".join(wrong)))
        pool = set(node.getrawmempool())
        self.restart(node, ["-rescan"])
        # Start-up offers the wallet's transactions to the pool again.
        wait_until(lambda: pool <= set(node.getrawmempool()), timeout=30, what="the pool back after the restart")
        after = answers(node)
        for p in peers:
            connect_nodes(node, p)
        diff = differences(before, after)
        if diff:
            raise AssertionError("%s: the running wallet and its -rescan restart differ:\n  %s" % (what, "\n  ".join(diff)))
        return after

    def settle_pools(self):
        """Gives the relay a moment: a restarted node's own pool (offered again at start-up)
        is not announced, so the pools need not become equal."""
        try:
            sync_mempools(self.nodes, timeout=3)
        except Exception:
            pass

    def run_test(self):
        a, b = self.nodes
        self.clock = ChainClock(self.nodes)
        self.clock.set_all()

        # A spent reward and a shorter chain on which it is too young to be spent: the send leaves
        # the chain and the pool, and comes back once the reward matured again.
        self.clock.mine(a, 2, nodes=[a])
        self.clock.mine(a, 26, nodes=[a])
        foreign = b.getnewaddress()
        send = a.sendtoaddress(foreign, 1000)
        self.clock.mine(a, 1, nodes=[a])
        assert_equal(a.getblockcount(), 29, "height")
        a.invalidateblock(a.getblockhash(23))
        assert send not in a.getrawmempool(), "the send cannot stay in the pool"
        self.clock.mine(a, 10, nodes=[a])
        # Offered to the pool again once its reward matured, and mined by A's next block.
        assert send in a.getrawmempool() or a.gettransaction(send)["confirmations"] > 0, \
            "the send is back once valid again"
        assert Decimal(a.getbalance()) > 0, "the balance is not lost"
        a.sendtoaddress(foreign, 10)
        self.same_after_rescan(a, "after the shorter chain")

        # The same through another node's longer chain: B takes A's chain, then builds a longer
        # one from a few blocks below A's send. A's pool, offered again at its start, was not
        # announced: a block takes it first.
        self.clock.mine(a, 1, nodes=[a])
        self.clock.set_all()
        connect_nodes(b, a)
        sync_blocks(self.nodes)
        send = a.sendtoaddress(foreign, 500)
        wait_until(lambda: send in b.getrawmempool(), timeout=60, what="the send in B's pool")
        self.clock.mine(a, 1, sync=[b])
        # B leaves A's last blocks for good: its own chain from below them grows past them.
        left = b.getblockhash(b.getblockcount() - 4)
        b.invalidateblock(left)
        self.clock.mine(b, 8, sync=[a])
        a.invalidateblock(left)
        self.clock.mine(b, 2, sync=[a])
        self.same_after_rescan(a, "after the longer chain", peers=[b])

        # -zapwallettxes=1 with a send waiting in B's pool: it comes back in its place. A's coins
        # split first, so that the second send has coins the first did not take.
        a.sendmany("", {a.getnewaddress(): 10000, a.getnewaddress(): 10000, a.getnewaddress(): 10000})
        self.settle_pools()
        self.clock.mine(a, 1, sync=[b])
        t1 = a.sendtoaddress(foreign, 3)
        sync_mempools(self.nodes)
        t1_inputs = [{"txid": i["txid"], "vout": i["vout"]} for i in a.getrawtransaction(t1, 1)["vin"]]
        self.restart(a, ["-zapwallettxes=1"])
        self.clock.set_all()
        connect_nodes(a, b)
        # The zapped send's coins look unspent to A now: kept out of the next send.
        a.lockunspent(False, t1_inputs)
        t2 = a.sendtoaddress(foreign, 4)
        wait_until(lambda: {t1, t2} <= set(b.getrawmempool()), timeout=60, what="both sends in B's pool")
        self.clock.mine(b, 1, sync=[a])
        order = []
        for t in a.listtransactions("*", 100000):
            if t["txid"] in (t1, t2) and t["txid"] not in order:
                order.append(t["txid"])
        assert_equal(order, [t1, t2], "the history's order after the zap")
        a.lockunspent(True, t1_inputs)
        after = self.same_after_rescan(a, "after the zap", peers=[b])
        order = []
        for t in after["listtransactions"]:
            if t[0] in (t1, t2) and t[0] not in order:
                order.append(t[0])
        assert_equal(order, [t1, t2], "the stored order after the zap")

        self.random_steps(a, b, foreign)

    def random_steps(self, a, b, foreign):
        seed = int(os.environ.get("TOLVA_KEPT_SEED", random.randrange(1 << 30)))
        count = int(os.environ.get("TOLVA_KEPT_STEPS", "24"))
        rng = random.Random(seed)
        steps = []
        log("random steps: seed %d, %d steps" % (seed, count))
        invalidated = []
        lefts = []
        try:
            for _ in range(count):
                kind = rng.randrange(100)
                if kind < 25:
                    amount = rng.randrange(1, 200)
                    to = a.getnewaddress() if rng.randrange(3) == 0 else foreign
                    try:
                        a.sendtoaddress(to, amount)
                        steps.append("send %d%s" % (amount, " to self" if to != foreign else ""))
                    except RPCError as e:
                        steps.append("send refused (%s)" % e.message)
                elif kind < 35:
                    try:
                        txid = b.sendtoaddress(a.getnewaddress(), rng.randrange(1, 50))
                        steps.append("receive")
                        # Relayed as the nodes go: A has it before anything is compared.
                        try:
                            wait_until(lambda: txid in a.getrawmempool(), timeout=10, what="the payment at A")
                        except Exception:
                            steps.append("(not relayed)")
                    except RPCError as e:
                        steps.append("receive refused (%s)" % e.message)
                elif kind < 55:
                    n = rng.randrange(1, 4)
                    self.settle_pools()
                    self.clock.mine(rng.choice([a, b]), n, sync=[a, b])
                    steps.append("mine %d" % n)
                elif kind < 68:
                    back = rng.randrange(1, 13)
                    h = a.getblockcount() - back + 1
                    if h > 40:
                        target = a.getblockhash(h)
                        for n in self.nodes:
                            n.invalidateblock(target)
                        invalidated.append(target)
                        self.clock.mine(a, rng.randrange(0, 3), sync=[b])
                        steps.append("invalidate %d" % back)
                    else:
                        steps.append("invalidate (too low)")
                elif kind < 76:
                    if invalidated:
                        target = invalidated.pop()
                        for n in self.nodes:
                            n.reconsiderblock(target)
                            # Reconsidering clears the descendants too: the losing blocks stay left.
                            for block in lefts:
                                n.invalidateblock(block)
                        steps.append("reconsider")
                    else:
                        steps.append("reconsider (none)")
                elif kind < 86:
                    back = rng.randrange(1, 7)
                    if a.getblockcount() - back > 40:
                        left = b.getblockhash(b.getblockcount() - back + 1)
                        b.invalidateblock(left)
                        # Longer, and with more work: the retarget may make B's blocks lighter.
                        self.clock.mine(b, back + 1, nodes=self.nodes)
                        for _ in range(8):
                            if a.getbestblockhash() == b.getbestblockhash():
                                break
                            self.clock.mine(b, 1)
                            try:
                                sync_blocks(self.nodes, timeout=5)
                            except Exception:
                                pass
                        # A leaves the losing blocks too, so that both judge every later block alike.
                        a.invalidateblock(left)
                        lefts.append(left)
                        steps.append("longer chain from %d down" % back)
                    else:
                        steps.append("longer chain (too low)")
                else:
                    sync_blocks(self.nodes)
                    steps.append("restart")
                    self.same_after_rescan(a, "restart", peers=[b])
                sync_blocks(self.nodes)
                wrong = coins_not_in_chain(a)
                if wrong:
                    raise AssertionError("coins the wallet lists that the chain does not hold:\n  " + "\n  ".join(wrong))
            sync_blocks(self.nodes)
            self.same_after_rescan(a, "the last step", peers=[b])
        except Exception:
            log("random steps failed: seed %d, steps: %s" % (seed, "; ".join(steps)))
            raise


if __name__ == "__main__":
    WalletKept().main()
