#!/usr/bin/env python3
"""A wallet killed after some writes, at three moments, whose database logs are then torn the
ways a power cut or a full disk leaves them: cut at every 5 % of what was written, deleted,
bit-flipped, zero-filled at the tail, one of two log files missing. Every start of such a copy
runs (or refuses with the way out, which then works): it never crashes, also not under the
sanitizers; it says what it did with logs it could not recover (set aside, never deleted, in a
folder it names); and the wallet keeps the keys, the balance and the transactions its file held
before the kill. The copies start several at a time. Prints the table of outcomes."""

import copy
import glob
import http.client
import os
import shutil
import threading
import time
from decimal import Decimal

from harness.chain import ChainClock
from harness.framework import FunctionalTest, assert_equal
from harness.node import RPCError, TestNode, scaled, wait_until

# Copies started at once.
PARALLEL = 6
# The first of two logs lost or cut: the file may already hold pages the library wrote after
# records that only that log had (one half of a split page on disk, the other half in the lost
# log), so what the file held before the kill cannot all come back. The start must still run,
# say what it did and keep the original file; the rest is promised for the other damages.
FILE_STATE_NOT_PROMISED = {
    "as a second log begins, first of two logs missing",
    "as a second log begins, first log cut to 50%",
}
# What a sanitizer or an uncaught exception prints; none of it may come from a start. (A crash of
# the trial recovery is reported in db.log and named in the warning; a start that dies of a signal
# shows in its exit code.)
CRASH_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "terminate called")


def amount(value):
    return Decimal(str(value))


def used_size(data):
    """The bytes of a log file up to its last one that is not zero."""
    return len(data.rstrip(b"\0"))


def files_not_kept(directory, names):
    """The debug log and what is not a file or a folder (the running instance's socket)."""
    return [name for name in names if name == "debug.log" or not (
        os.path.isfile(os.path.join(directory, name)) or os.path.isdir(os.path.join(directory, name)))]


def log_files(net):
    return sorted(glob.glob(os.path.join(net, "database", "log.*")))


def first_log(net):
    files = log_files(net)
    assert files, "the killed wallet left a log in %s" % net
    return files[0]


def cut_to(percent):
    def damage(net):
        path = first_log(net)
        with open(path, "rb") as f:
            used = used_size(f.read())
        with open(path, "r+b") as f:
            f.truncate(used * percent // 100)
    return damage


def delete_logs(net):
    for path in log_files(net):
        os.remove(path)


def flip_bits(net):
    """One bit flipped in each tenth of the used log, as a failing disk returns it."""
    path = first_log(net)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    used = used_size(data)
    for tenth in range(1, 10):
        data[used * tenth // 10] ^= 0x10
    with open(path, "wb") as f:
        f.write(data)


def zero_tail(net):
    """The last 40 % of the used log zeros, its size kept: blocks allocated but never written."""
    path = first_log(net)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    used = used_size(data)
    start = used * 60 // 100
    data[start:used] = bytes(used - start)
    with open(path, "wb") as f:
        f.write(data)


def drop_log(which):
    def damage(net):
        files = log_files(net)
        assert len(files) >= 2, "the killed wallet left two log files: %s" % files
        os.remove(files[which])
    return damage


class WalletTornLog(FunctionalTest):
    num_nodes = 1
    # A large key pool: a refill writes more than one log file holds.
    extra_args = [["-createwalletbackups=0", "-keypool=100"]]

    def wallet_state(self, node, addresses):
        """What the wallet holds: the keys of the addresses, the balance, the transactions."""
        return {
            "keys": {a: node.dumpprivkey(a) for a in addresses},
            "balance": amount(node.getbalance()),
            "txids": {t["txid"] for t in node.listtransactions("*", 1000) if "txid" in t},
            "height": node.getblockcount(),
        }

    @staticmethod
    def label(tag, i):
        # Every other label longer than a quarter of a page: those records live on overflow pages.
        return "%s %d%s" % (tag, i, " long" * 400 if i % 2 else "")

    def label_writes(self, node, tag, count):
        for i in range(count):
            node.setaccount(node.getnewaddress(), self.label(tag, i))

    def writes_until_killed(self, node, tag):
        """Writes on a connection of their own until the node dies under them."""
        writer = copy.copy(node)
        writer.conn = None

        def run():
            i = 0
            deadline = time.time() + scaled(60)
            while time.time() < deadline:
                try:
                    writer.setaccount(writer.getnewaddress(), self.label(tag, i))
                except (RPCError, OSError, http.client.HTTPException):
                    return
                i += 1
        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        return thread

    def make_copy(self, node, name, timing):
        """Runs one kill timing on the node and keeps its data directory as it was left."""
        net = os.path.join(node.datadir, "regtest")
        states = []

        def record():
            # Quiet long enough for the flush thread: what the wallet holds now is in its file
            # alone, its pages no longer naming the logs.
            time.sleep(scaled(5))
            states.append(self.wallet_state(node, self.addresses))
        timing(node, record)
        state = states[0]
        assert log_files(net), "the kill (%s) left logs" % name
        keep = os.path.join(self.tmpdir, "killed-" + name.replace(" ", "-"))
        shutil.copytree(net, keep, ignore=files_not_kept)
        sizes = [os.path.getsize(p) for p in log_files(net)]
        self.log("kill %s: logs of %s bytes" % (name, sizes))
        node.start()
        return keep, state

    def run_test(self):
        node = self.nodes[0]
        clock = ChainClock([node])
        clock.set_all()
        clock.mine(node, 30)
        self.addresses = [node.getnewaddress("kept %d" % i) for i in range(4)]
        self.txids = [node.sendtoaddress(a, 100 + i) for i, a in enumerate(self.addresses[:3])]
        clock.mine(node, 2)
        assert amount(node.getbalance()) > 0, "the wallet holds coins"
        # A clean stop: the chain is on disk before the kills, which are about the wallet.
        assert_equal(node.stop(), 0, "a clean stop")
        node.start()

        def at_once(n, record):
            record()
            self.label_writes(n, "at once", 30)
            n.kill()

        def during_writes(n, record):
            record()
            thread = self.writes_until_killed(n, "during")
            time.sleep(scaled(1))
            n.kill()
            thread.join(scaled(30))

        def after_flush(n, record):
            # The flush thread writes the changes to the file and resets its pages' log numbers,
            # while the log still holds the records that made the changes.
            self.label_writes(n, "before the flush", 30)
            record()
            n.kill()

        def second_log_begun(n, record):
            # A large refill on a connection of its own, killed once its writes have begun a
            # second log file and before a checkpoint removes the first.
            record()
            net = os.path.join(n.datadir, "regtest")
            writer = copy.copy(n)
            writer.conn = None

            def refill():
                try:
                    writer.keypoolrefill(20000)
                except (RPCError, OSError, http.client.HTTPException):
                    pass
            thread = threading.Thread(target=refill, daemon=True)
            thread.start()
            deadline = time.time() + scaled(120)
            while len(log_files(net)) < 2 and thread.is_alive() and time.time() < deadline:
                time.sleep(0.002)
            n.kill()
            thread.join(scaled(30))

        copies = {}
        for name, timing in [("at once", at_once), ("during writes", during_writes), ("after the flush", after_flush),
                             ("as a second log begins", second_log_begun)]:
            copies[name] = self.make_copy(node, name, timing)

        cases = []
        for name in ("at once", "during writes", "after the flush"):
            for percent in range(5, 100, 5):
                cases.append(("%s, log cut to %d%%" % (name, percent), name, cut_to(percent)))
        cases += [
            ("at once, logs deleted", "at once", delete_logs),
            ("at once, log bit-flipped", "at once", flip_bits),
            ("at once, log zero-filled at its tail", "at once", zero_tail),
            ("during writes, log zero-filled at its tail", "during writes", zero_tail),
            ("as a second log begins, first of two logs missing", "as a second log begins", drop_log(0)),
            ("as a second log begins, last of two logs missing", "as a second log begins", drop_log(-1)),
            ("as a second log begins, first log cut to 50%", "as a second log begins", cut_to(50)),
        ]

        outcomes = []
        index = 1
        for start in range(0, len(cases), PARALLEL):
            batch = []
            for label, source, damage in cases[start:start + PARALLEL]:
                n = TestNode(index, self.tmpdir, self.options.binary, ["-createwalletbackups=0"])
                index += 1
                net = os.path.join(n.datadir, "regtest")
                shutil.copytree(copies[source][0], net)
                try:
                    damage(net)
                except AssertionError as e:
                    outcomes.append((label, "FAILED", e))
                    continue
                n.start(wait=False)
                batch.append((label, source, n))
            try:
                for label, source, n in batch:
                    try:
                        outcomes.append((label, self.check_start(n, label, copies[source][1]), None))
                    except AssertionError as e:
                        # The whole table first: one failing damage says little of the others.
                        outcomes.append((label, "FAILED", e))
            finally:
                for label, source, n in batch:
                    n.kill()
        self.log("outcomes:")
        for label, outcome, _ in outcomes:
            self.log("  %-52s %s" % (label, outcome))
        failed = [(label, e) for label, _, e in outcomes if e is not None]
        for label, e in failed:
            self.log("FAILED %s: %s" % (label, str(e)[:3000]))
        assert not failed, "%d of %d damages failed: %s" % (len(failed), len(outcomes), ", ".join(l for l, _ in failed))

    @staticmethod
    def output(n):
        texts = []
        for path in (os.path.join(n.datadir, "stdout.txt"), n.debug_log()):
            try:
                with open(path, "rb") as f:
                    texts.append(f.read().decode(errors="replace"))
            except OSError:
                pass
        return "\n".join(texts)

    def assert_no_crash(self, n, code, label):
        text = self.output(n)
        assert code is None or code >= 0, "a start does not die of a signal (%s): %s\n%s" % (label, code, n.log_tail())
        for mark in CRASH_MARKS:
            assert mark not in text, "a start prints no %r (%s):\n%s" % (mark, label, n.log_tail(80))

    def run_or_exit(self, n, extra=None):
        if extra is not None:
            n.start(extra, wait=False)
        try:
            n.wait_for_rpc()
            return None
        except AssertionError:
            return n.wait_for_exit(60)

    def check_start(self, n, label, state):
        net = os.path.join(n.datadir, "regtest")
        code = self.run_or_exit(n)
        self.assert_no_crash(n, code, label)
        outcome = "ran"
        if code is not None:
            # Refused: the message names the way out, and that way works.
            assert "-salvagewallet" in self.output(n), "the refusal names -salvagewallet (%s):\n%s" % (label, n.log_tail())
            code = self.run_or_exit(n, ["-salvagewallet"])
            self.assert_no_crash(n, code, label)
            assert code is None, "the start with -salvagewallet runs (%s):\n%s" % (label, n.log_tail())
            outcome = "refused, ran with -salvagewallet"
        text = self.output(n)
        aside = [d for d in os.listdir(net) if d.startswith("database.") and d.endswith(".bak")]
        if aside:
            # Set aside, never deleted, and said where.
            assert len(aside) == 1, "one folder set aside (%s): %s" % (label, aside)
            assert glob.glob(os.path.join(net, aside[0], "log.*")) or "deleted" in label, \
                "the set-aside folder holds the logs (%s)" % label
            for path in (os.path.join(n.datadir, "stdout.txt"), n.debug_log()):
                with open(path, "rb") as f:
                    said = f.read().decode(errors="replace")
                assert aside[0] in said and "set aside" in said, \
                    "the start names the folder it set aside, in the window and the log (%s, %s):\n%s" % (
                        label, os.path.basename(path), n.log_tail())
            assert any(aside[0] in w for w in (n.getinfo().get("errors", ""),)), \
                "the RPC warnings name the folder set aside (%s): %s" % (label, n.getinfo().get("errors"))
            outcome += ", logs set aside"
        if "salvaged" in text:
            outcome += ", wallet salvaged"
        # The trial recovery's own crash report, if the library crashed there, is kept in db.log.
        try:
            with open(os.path.join(net, "db.log"), "rb") as f:
                if b"ERROR: AddressSanitizer" in f.read():
                    outcome += " (the trial recovery crashed: db.log)"
        except OSError:
            pass
        # What the file held before the kill, the wallet holds now, once the blocks the kill left
        # unconnected are connected again.
        wait_until(lambda: n.getblockcount() >= state["height"], timeout=120, what="the chain of %s" % label)
        if label in FILE_STATE_NOT_PROMISED and ("salvaged" in text or aside):
            # Said, and the original kept; a start that neither salvaged nor set aside keeps it all.
            if "salvaged" in text:
                assert glob.glob(os.path.join(net, "wallet.*.bak")), "the salvaged original is kept (%s)" % label
            kept = amount(n.getbalance()) == state["balance"]
            stop_code = n.stop()
            self.assert_no_crash(n, 0, label)
            assert_equal(stop_code, 0, "a clean stop (%s)" % label)
            return outcome + (" (the balance kept)" if kept else " (the balance not kept, as it need not be)")
        for address, key in state["keys"].items():
            assert_equal(n.dumpprivkey(address), key, "a key the file held (%s)" % label)
        assert_equal(amount(n.getbalance()), state["balance"], "the balance the file held (%s)" % label)
        txids = {t["txid"] for t in n.listtransactions("*", 1000) if "txid" in t}
        assert state["txids"] <= txids, "the transactions the file held (%s): %s missing" % (
            label, sorted(state["txids"] - txids))
        stop_code = n.stop()
        self.assert_no_crash(n, 0, label)
        assert_equal(stop_code, 0, "a clean stop (%s)" % label)
        return outcome


if __name__ == "__main__":
    WalletTornLog().main()
