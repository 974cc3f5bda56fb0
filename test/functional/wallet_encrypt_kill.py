#!/usr/bin/env python3
"""A node killed (SIGKILL) at random moments of `encryptwallet` on a wallet of a thousand keys:
after the next start the wallet is either encrypted with none of the old secrets' bytes left
in any file of the data directory (wallet file, database logs, backups the node made), or
still wholly plain (the encryption never committed) with every key. The moments are spread
over the whole call, from the request to the node's own stop after it."""

import os
import random
import shutil
import threading
import time

from harness.framework import FunctionalTest, assert_equal
from harness.base58 import b58check_decode
from harness.node import RPCError

PASSPHRASE = "a passphrase for the kill test"
KILLS = 20


def read_secrets(dump_path):
    """The 32-byte secrets of every key in a dumpwallet file."""
    secrets = set()
    with open(dump_path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            payload = b58check_decode(line.split()[0])
            secrets.add(payload[1:33])
    return secrets


def files_holding(directory, secrets):
    """(file, number of secrets) for every file under the directory that holds any secret."""
    found = []
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            if not os.path.isfile(path) or os.path.islink(path):
                continue  # the window's local socket
            with open(path, "rb") as f:
                data = f.read()
            n = sum(1 for s in secrets if s in data)
            if n:
                found.append((os.path.relpath(path, directory), n))
    return found


class WalletEncryptKill(FunctionalTest):
    num_nodes = 1
    extra_args = [["-keypool=1000", "-createwalletbackups=0"]]

    def restore(self, node, template):
        net = os.path.join(node.datadir, "regtest")
        shutil.rmtree(net)
        shutil.copytree(template, net)

    def encrypt_in_background(self, node):
        def call():
            try:
                node.encryptwallet(PASSPHRASE)
            except (RPCError, OSError, Exception):
                pass
        t = threading.Thread(target=call, daemon=True)
        t.start()
        return t

    def check_after_restart(self, node, secrets, what):
        net = os.path.join(node.datadir, "regtest")
        node.start()
        info = node.getwalletinfo()
        encrypted = "unlocked_until" in info
        if encrypted:
            # While the node runs, with its logs and the backup it made at this start.
            assert_equal(files_holding(net, secrets), [], "files holding old secrets (running) " + what)
            node.walletpassphrase(PASSPHRASE, 30)
        dump = os.path.join(self.tmpdir, "after.txt")
        if os.path.exists(dump):
            os.remove(dump)
        node.dumpwallet(dump)
        assert_equal(read_secrets(dump) >= secrets, True, "every old key is still in the wallet " + what)
        os.remove(dump)
        assert_equal(node.stop(), 0, "clean stop " + what)
        if encrypted:
            assert_equal(files_holding(net, secrets), [], "files holding old secrets (stopped) " + what)
        return encrypted

    def run_test(self):
        node = self.nodes[0]
        node.getnewaddress("a label")
        dump = os.path.join(self.tmpdir, "before.txt")
        node.dumpwallet(dump)
        secrets = read_secrets(dump)
        os.remove(dump)
        assert len(secrets) >= 1000, "a wallet of a thousand keys, got %d" % len(secrets)
        assert_equal(node.stop(), 0, "clean stop of the plain wallet")
        template = os.path.join(self.tmpdir, "template")
        shutil.copytree(os.path.join(node.datadir, "regtest"), template)
        plain_args = ["-createwalletbackups=0"]

        # A whole run measures the span the kills are spread over.
        out_path = os.path.join(node.datadir, "stdout.txt")
        offset = os.path.getsize(out_path) if os.path.exists(out_path) else 0
        node.start(plain_args)
        start = time.time()
        self.encrypt_in_background(node)
        assert_equal(node.wait_for_exit(timeout=180), 0, "exit code after encryptwallet")
        span = time.time() - start
        with open(out_path, "rb") as f:
            f.seek(offset)
            said = f.read().decode(errors="replace")
        assert "could not be rewritten" not in said, "a whole run warned: " + said
        assert not os.path.exists(os.path.join(node.datadir, "regtest", "wallet.dat.rewrite-pending")), \
            "a whole run left its rewrite owed"
        print("encryptwallet and the stop after it took %.2f s" % span)
        assert self.check_after_restart(node, secrets, "after a whole run"), "encrypted after a whole run"

        seed = int(os.environ.get("TOLVA_KILL_SEED", random.randrange(1 << 30)))
        print("kill moments from seed %d" % seed)
        rng = random.Random(seed)
        moments = sorted(rng.uniform(0, span) for _ in range(KILLS))
        outcomes = []
        for delay in moments:
            what = "(killed %.3f s into encryptwallet, seed %d)" % (delay, seed)
            self.restore(node, template)
            node.start(plain_args)
            began = time.time()
            self.encrypt_in_background(node)
            time.sleep(max(0.0, began + delay - time.time()))
            node.kill()
            encrypted = self.check_after_restart(node, secrets, what)
            outcomes.append((delay, "encrypted" if encrypted else "plain"))
        for delay, outcome in outcomes:
            print("killed at %.3f s: %s after the restart, no old secret in any file" % (delay, outcome)
                  if outcome == "encrypted" else "killed at %.3f s: still plain after the restart" % delay)


if __name__ == "__main__":
    WalletEncryptKill().main()
