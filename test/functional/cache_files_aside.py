#!/usr/bin/env python3
"""Cache files that are not this program's for this network (the address book and the
services' caches), or a directory standing under a cache file's name (the fee estimates too):
the start says it sets them aside, the stop writes new caches in their place (and succeeds),
and what was there is kept under "<file>.bad"; the next start reads the caches without a
word."""

import hashlib
import os

from harness.framework import FunctionalTest, assert_equal

CACHES = ["mncache.dat", "mnpayments.dat", "budget.dat", "peers.dat", "fee_estimates.dat"]


def with_checksum(body):
    return body + hashlib.sha256(hashlib.sha256(body).digest()).digest()


def make_directory(path, text):
    os.remove(path)
    os.mkdir(path)
    with open(os.path.join(path, "inside.txt"), "w") as f:
        f.write(text)


class CacheFilesAside(FunctionalTest):
    num_nodes = 1

    def out_size(self, node):
        path = os.path.join(node.datadir, "stdout.txt")
        return os.path.getsize(path) if os.path.exists(path) else 0

    def output_since(self, node, offset):
        with open(os.path.join(node.datadir, "stdout.txt"), "rb") as f:
            f.seek(offset)
            return f.read().decode(errors="replace")

    def run_test(self):
        node = self.nodes[0]
        assert_equal(node.stop(), 0, "the first stop writes the caches")
        net = os.path.join(node.datadir, "regtest")
        for name in CACHES:
            assert os.path.isfile(os.path.join(net, name)), "%s written at the first stop" % name

        # Another program's file (a wrong magic text, with a checksum that holds), another
        # network's address book, and directories.
        with open(os.path.join(net, "mncache.dat"), "rb") as f:
            image = bytearray(f.read())
        image[1] ^= 0x20  # a letter of the magic text, under a checksum made anew
        foreign = with_checksum(bytes(image[:-32]))
        with open(os.path.join(net, "mncache.dat"), "wb") as f:
            f.write(foreign)
        with open(os.path.join(net, "peers.dat"), "rb") as f:
            image = bytearray(f.read())
        image[0] ^= 0x01  # the network's message start, under a checksum made anew
        foreign_peers = with_checksum(bytes(image[:-32]))
        with open(os.path.join(net, "peers.dat"), "wb") as f:
            f.write(foreign_peers)
        make_directory(os.path.join(net, "budget.dat"), "a file of the user's")
        make_directory(os.path.join(net, "fee_estimates.dat"), "another file of the user's")

        offset = self.out_size(node)
        node.start()
        said = self.output_since(node, offset)
        for name in ("mncache.dat", "budget.dat", "peers.dat", "fee_estimates.dat"):
            assert name + " was set aside" in said.replace("\n", " ") or \
                any(name in line and "set aside" in line for line in said.splitlines()), \
                "the start says it sets %s aside: %s" % (name, said)
        offset = self.out_size(node)
        assert_equal(node.stop(), 0, "the stop after the set-aside")
        for name in CACHES:
            assert os.path.isfile(os.path.join(net, name)), "a new %s written at the stop" % name
        with open(os.path.join(net, "mncache.dat.bad"), "rb") as f:
            assert_equal(f.read(), foreign, "the foreign file kept under another name")
        with open(os.path.join(net, "peers.dat.bad"), "rb") as f:
            assert_equal(f.read(), foreign_peers, "another network's address book kept under another name")
        with open(os.path.join(net, "budget.dat.bad", "inside.txt")) as f:
            assert_equal(f.read(), "a file of the user's", "the directory kept under another name")
        with open(os.path.join(net, "fee_estimates.dat.bad", "inside.txt")) as f:
            assert_equal(f.read(), "another file of the user's", "the directory kept under another name")

        # A directory under the address book's name, once another was set aside before it: kept
        # beside that one.
        make_directory(os.path.join(net, "peers.dat"), "a third file of the user's")
        offset = self.out_size(node)
        node.start()
        said = self.output_since(node, offset)
        assert any("peers.dat" in line and "set aside" in line for line in said.splitlines()), \
            "the start says it sets the directory peers.dat aside: %s" % said
        assert_equal(node.stop(), 0, "the stop after the second set-aside")
        assert os.path.isfile(os.path.join(net, "peers.dat")), "a new peers.dat written at the stop"
        with open(os.path.join(net, "peers.dat.bad-2", "inside.txt")) as f:
            assert_equal(f.read(), "a third file of the user's", "the second directory kept beside the first")

        offset = self.out_size(node)
        node.start()
        said = self.output_since(node, offset)
        assert "set aside" not in said, "the next start reads the new caches: %s" % said
        assert_equal(node.stop(), 0, "the last stop")


if __name__ == "__main__":
    CacheFilesAside().main()
