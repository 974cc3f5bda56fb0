#!/usr/bin/env python3
"""A node whose data directory's disk fills up: a call whose wallet write fails answers -20 with
its own cause and the next step, calls that write nothing answer as usual, "getinfo"'s "errors"
carries the warning while writes fail and drops it once space is freed and a write succeeds;
"backupwallet" names why it failed. The disk is a small file system of its own (needs the right
to mount one, as root has)."""

import os
import subprocess

from harness.framework import FunctionalTest, assert_equal, assert_raises_rpc
from harness.node import RPCError, TestNode, scaled, wait_until

WALLET_WARNING = "the wallet file could not be written"


class WalletDiskFull(FunctionalTest):
    num_nodes = 1

    def setup_nodes(self):
        self.disk = os.path.join(self.tmpdir, "disk")
        os.makedirs(self.disk, exist_ok=True)
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=160m,mode=0700", "tmpfs", self.disk],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.mounted = mount.returncode == 0
        if not self.mounted:
            print("no small file system can be mounted here (%s): skipped" % mount.stdout.decode().strip())
            return
        self.nodes.append(TestNode(0, self.disk, self.options.binary, ["-createwalletbackups=0"]))
        self.nodes[0].start()

    def fill_disk(self):
        """Writes a file until the disk has no room left; returns its path."""
        path = os.path.join(self.disk, "filler")
        chunk = b"\0" * (1 << 20)
        with open(path, "wb", buffering=0) as f:
            for _ in range(1024):  # far more than the disk holds
                try:
                    f.write(chunk)
                except OSError:
                    break
            for size in (65536, 4096, 512, 1):
                for _ in range(1024):
                    try:
                        f.write(b"\0" * size)
                    except OSError:
                        break
        return path

    def run_test(self):
        if not self.mounted:
            return
        try:
            self.check_disk_full()
        finally:
            for n in self.nodes:
                if n.process is not None and n.process.poll() is None:
                    n.stop()
            subprocess.run(["umount", "-l", self.disk])

    def check_disk_full(self):
        node = self.nodes[0]
        address = node.getnewaddress("before")
        assert_equal(node.getaccount(address), "before")
        e = assert_raises_rpc(-4, node.backupwallet, os.path.join(self.tmpdir, "no such folder", "copy.dat"))
        assert "does not exist" in e.message, "the backup names the missing folder: %s" % e.message

        self.log("the disk fills up")
        filler = self.fill_disk()
        failed = 0
        for i in range(20):
            try:
                node.setaccount(address, "on a full disk %d" % i)
            except RPCError as e:
                assert_equal(e.code, -20, "a refused write's code (%s)" % e.message)
                assert "disk is full" in e.message and "Free space" in e.message, \
                    "a refused write names its cause and the next step: %s" % e.message
                failed += 1
        assert failed > 0, "writes on a full disk fail"
        self.log("%d of 20 writes refused" % failed)

        # Calls that write nothing answer, however often and whatever failed before them.
        for i in range(30):
            node.listtransactions()
            node.getbalance()
            info = node.getinfo()
        assert WALLET_WARNING in info["errors"], "the warning while writes fail: %r" % info["errors"]
        backups = os.path.join(self.disk, "backups-here")
        os.makedirs(backups, exist_ok=True)
        e = assert_raises_rpc(-4, node.backupwallet, backups)
        assert "space" in e.message.lower(), "the backup says the disk is full: %s" % e.message

        self.log("space is freed")
        os.remove(filler)
        node.setaccount(address, "after")
        assert_equal(node.getaccount(address), "after")
        fresh = node.getnewaddress("fresh")
        wait_until(lambda: WALLET_WARNING not in node.getinfo()["errors"], timeout=scaled(30),
                   what="the warning dropped once writes succeed")
        node.backupwallet(backups)
        assert os.path.isfile(os.path.join(backups, "wallet.dat")), "the backup once there is room"

        assert_equal(node.stop(), 0, "a clean stop after the disk was full")
        node.start()
        assert_equal(node.getaccount(address), "after", "the label written after space was freed")
        assert_equal(node.getaccount(fresh), "fresh", "the address made after space was freed")


if __name__ == "__main__":
    WalletDiskFull().main()
