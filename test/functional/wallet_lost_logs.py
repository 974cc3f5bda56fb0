#!/usr/bin/env python3
"""A wallet killed right after some writes, whose database logs are then deleted or damaged:
the next start takes the file as a damaged one (salvaged with a warning that says why, or a
refusal that names -salvagewallet), and from then on the wallet writes, stops cleanly and keeps
what it wrote. Before the kill the file holds pages that name records of the logs, so that the
loss of the logs matters."""

import glob
import os
import shutil
import struct
import time

from harness.framework import FunctionalTest, assert_equal
from harness.node import scaled


def pages_naming_logs(path):
    """The number of pages of the file whose log sequence number names a log record."""
    with open(path, "rb") as f:
        data = f.read()
    size = struct.unpack_from("<I", data, 20)[0]
    return sum(1 for start in range(0, len(data) - size + 1, size)
               if struct.unpack_from("<I", data, start)[0] != 0)


def delete_database_dir(net):
    shutil.rmtree(os.path.join(net, "database"))


def delete_log_files(net):
    for path in glob.glob(os.path.join(net, "database", "log.*")):
        os.remove(path)


def truncate_log_files(net):
    """The logs cut short, as a disk that lost their last blocks leaves them."""
    for path in glob.glob(os.path.join(net, "database", "log.*")):
        with open(path, "r+b") as f:
            f.truncate(4096)


LOSSES = [
    ("database directory deleted", delete_database_dir),
    ("log files deleted", delete_log_files),
    ("log files truncated", truncate_log_files),
]


class WalletLostLogs(FunctionalTest):
    num_nodes = 1
    extra_args = [["-createwalletbackups=0"]]

    @staticmethod
    def out_size(node):
        out_path = os.path.join(node.datadir, "stdout.txt")
        return os.path.getsize(out_path) if os.path.exists(out_path) else 0

    @staticmethod
    def said_since(node, offset):
        """The program's messages printed since offset, each with the lines that continue it."""
        with open(os.path.join(node.datadir, "stdout.txt"), "rb") as f:
            f.seek(offset)
            text = f.read().decode(errors="replace")
        said = []
        for line in text.splitlines():
            if line.startswith("TLX Core"):
                said.append(line)
            elif said and line.strip() and not line.startswith("QStandardPaths"):
                said[-1] += " " + line.strip()
        return " | ".join(said)

    def start(self, node, args):
        """One start: (exit code or None while running, the program's messages)."""
        offset = self.out_size(node)
        node.start(args, wait=False)
        try:
            node.wait_for_rpc()
            code = None
        except AssertionError:
            code = node.wait_for_exit(60)
        return code, self.said_since(node, offset)

    def run_test(self):
        node = self.nodes[0]
        net = os.path.join(node.datadir, "regtest")
        wallet = os.path.join(net, "wallet.dat")
        for round_, (name, lose) in enumerate(LOSSES):
            self.log("round %d: %s" % (round_, name))
            kept = {a: "kept %d %d" % (round_, i) for i, a in enumerate(
                node.getnewaddress("kept %d %d" % (round_, i)) for i in range(3))}
            # Quiet long enough for the flush thread: these labels are in the file on its own.
            time.sleep(scaled(5))
            # Labels changed and handed out: the changes reach the file at the checkpoint each
            # label's write makes, while the logs still hold what the file's pages name.
            for i in range(20):
                node.setaccount(node.getnewaddress(), "before the kill %d %d" % (round_, i))
            node.kill()
            assert pages_naming_logs(wallet) > 0, "the killed wallet's file names log records (%s)" % name
            lose(net)

            code, said = self.start(node, [])
            if code is not None:
                # Refused: the message names the way out, and that way works.
                assert "-salvagewallet" in said, "the refusal names -salvagewallet (%s): %s" % (name, said)
                code, said = self.start(node, ["-salvagewallet"])
                assert code is None, "the start with -salvagewallet runs (%s): %s" % (name, said)
            else:
                assert "salvaged" in said and "database logs" in said, \
                    "the start warns that the file was salvaged and why (%s): %s" % (name, said)
            for address, label in kept.items():
                assert_equal(node.getaccount(address), label, "a label flushed before the kill (%s)" % name)

            # The wallet writes again, past the flush that failed before, and keeps it.
            after = {node.getnewaddress("after %d %d" % (round_, i)): "after %d %d" % (round_, i) for i in range(5)}
            time.sleep(scaled(5))
            after[node.getnewaddress("after %d last" % round_)] = "after %d last" % round_
            node.setaccount(next(iter(kept)), "relabelled %d" % round_)
            kept[next(iter(kept))] = "relabelled %d" % round_
            offset = self.out_size(node)
            code = node.stop()
            said = self.said_since(node, offset)
            assert_equal(code, 0, "a clean stop after the salvage (%s): %s" % (name, said))
            assert "fatal" not in said, "the stop after the salvage reports no failure (%s): %s" % (name, said)
            code, said = self.start(node, [])
            assert code is None, "the next start runs (%s): %s" % (name, said)
            assert "salvaged" not in said and "fatal" not in said, "the next start is plain (%s): %s" % (name, said)
            for address, label in list(after.items()) + list(kept.items()):
                assert_equal(node.getaccount(address), label, "a label written after the salvage (%s)" % name)


if __name__ == "__main__":
    WalletLostLogs().main()
