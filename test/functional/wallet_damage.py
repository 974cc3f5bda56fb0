#!/usr/bin/env python3
"""Real damaged wallet files, made from a real wallet (keys, a key pool, labels, payments to
another wallet and to its own addresses): each damage is started without and with
-salvagewallet, then once more plainly. Every start either runs or stops with a message that
says what failed and what to do; a salvage that reports success is used, so no start refuses
a file it salvaged; the wallet holds nothing that was not in it before, and an undamaged
wallet salvaged keeps every key, its balance and every transaction, sends to itself included.
Prints the table of outcomes."""

import os
import shutil
import struct
from decimal import Decimal

from harness.framework import FunctionalTest, assert_equal, connect_nodes, sync_blocks
from harness.base58 import b58check_decode
from harness.chain import ChainClock

KEYPOOL = 100
PAGE_TYPE_LEAF = 5
PAGE_TYPE_BTREE_META = 9


def pages(data):
    size = struct.unpack_from("<I", data, 20)[0]
    return size, [(i, data[i * size + 25]) for i in range(len(data) // size)]


def flip(data, offset, count=16):
    for i in range(offset, offset + count):
        data[i] ^= 0xFF


def damage_leaf(data):
    """16 bytes flipped amid the records of a leaf page in the middle of the file."""
    size, kinds = pages(data)
    leaves = [n for n, kind in kinds if kind == PAGE_TYPE_LEAF]
    page = leaves[len(leaves) // 2]
    start = page * size
    items = struct.unpack_from("<H", data, start + 22)[0]
    flip(data, start + items + (size - items) // 2)


def damage_half(data):
    del data[len(data) // 2:]


def damage_header(data):
    size, _ = pages(data)
    data[:size] = bytes(size)


def main_meta_page(data):
    size, kinds = pages(data)
    return size, [n for n, kind in kinds if kind == PAGE_TYPE_BTREE_META and n != 0][0]


def damage_meta_fields(data):
    """The records' database's metadata page: its magic number, version and page size."""
    size, page = main_meta_page(data)
    flip(data, page * size + 12)


def damage_meta_flags(data):
    """The same page: its flags and file id, which the walk of the tree needs."""
    size, page = main_meta_page(data)
    flip(data, page * size + 48)


def damage_meta_unused(data):
    """The same page, in bytes past its fields."""
    size, page = main_meta_page(data)
    flip(data, page * size + size // 2)


DAMAGES = [
    ("none", None),
    ("leaf page, 16 bytes flipped", damage_leaf),
    ("truncated at half", damage_half),
    ("header page zeroed", damage_header),
    ("metadata page, magic and sizes flipped", damage_meta_fields),
    ("metadata page, flags and file id flipped", damage_meta_flags),
    ("metadata page, unused bytes flipped", damage_meta_unused),
]


def read_keys(path):
    keys = set()
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                keys.add(b58check_decode(line.split()[0])[1:33])
    return keys


def entries(node):
    return sorted((t["txid"], t["category"], str(t["amount"]), t.get("address", ""))
                  for t in node.listtransactions("*", 100000))


class WalletDamage(FunctionalTest):
    num_nodes = 2
    extra_args = [["-keypool=%d" % KEYPOOL, "-createwalletbackups=0"], []]

    def holdings(self, node):
        dump = os.path.join(self.tmpdir, "dump.txt")
        if os.path.exists(dump):
            os.remove(dump)
        node.dumpwallet(dump)
        keys = read_keys(dump)
        os.remove(dump)
        return keys, Decimal(str(node.getbalance())), entries(node)

    def start(self, node, args):
        """One start: (exit code or None while running, printed text, holdings when running)."""
        out_path = os.path.join(node.datadir, "stdout.txt")
        offset = os.path.getsize(out_path) if os.path.exists(out_path) else 0
        node.start(args, wait=False)
        try:
            node.wait_for_rpc()
            running = True
        except AssertionError:
            running = False
        held = None
        code = None
        if running:
            held = self.holdings(node)
            assert_equal(node.stop(), 0, "clean stop")
        else:
            code = node.wait_for_exit(60)
        with open(out_path, "rb") as f:
            f.seek(offset)
            text = f.read().decode(errors="replace")
        # The program's messages, each with the lines that continue it.
        said = []
        for line in text.splitlines():
            if line.startswith("TLX Core"):
                said.append(line)
            elif said and line.strip() and not line.startswith("QStandardPaths"):
                said[-1] += " " + line.strip()
        said = [m for m in said if "Incoming transaction" not in m]
        return code, said, held

    def run_test(self):
        a, b = self.nodes
        clock = ChainClock(self.nodes)
        clock.set_all()
        connect_nodes(b, a)
        clock.mine(a, 30, sync=[b])
        for i in range(3):
            a.sendtoaddress(b.getnewaddress(), 100 + i)
        for i in range(4):
            a.sendtoaddress(a.getnewaddress("own %d" % i), 10 + i)
        a.getnewaddress("label without payment")
        clock.mine(a, 1, sync=[b])
        sync_blocks(self.nodes)
        keys, balance, txs = self.holdings(a)
        assert len([t for t in txs if t[1] == "send" and t[3] in {x[3] for x in txs if x[1] == "receive"}]) >= 4, \
            "sends to the wallet's own addresses"
        assert_equal(b.stop(), 0, "B stops")
        assert_equal(a.stop(), 0, "A stops")
        net = os.path.join(a.datadir, "regtest")
        template = os.path.join(self.tmpdir, "template")
        shutil.copytree(net, template)
        print("the wallet: %d keys, balance %s, %d transaction entries" % (len(keys), balance, len(txs)))

        rows = []
        for name, damage in DAMAGES:
            for salvage in (False, True):
                shutil.rmtree(net)
                shutil.copytree(template, net)
                wallet = os.path.join(net, "wallet.dat")
                if damage:
                    with open(wallet, "rb") as f:
                        data = bytearray(f.read())
                    damage(data)
                    with open(wallet, "wb") as f:
                        f.write(data)
                first = self.start(a, ["-salvagewallet"] if salvage else [])
                second = self.start(a, [])
                rows.append((name, salvage, first, second))
                self.check(name, salvage, first, second, keys, balance, txs)

        def cell(result):
            code, said, held = result
            if held is None:
                head = "exit %s" % code
            else:
                k, bal, t = held
                head = "runs; %d/%d keys (%d new pool keys), balance %s/%s, %d/%d entries" % (
                    len(k & keys), len(keys), len(k - keys), bal, balance, len(set(t) & set(txs)), len(txs))
            return head + ("; says: " + " | ".join(said) if said else "")

        print("\n| damage | -salvagewallet | first start | second plain start |")
        print("|---|---|---|---|")
        for name, salvage, first, second in rows:
            print("| %s | %s | %s | %s |" % (name, "yes" if salvage else "no", cell(first), cell(second)))

    def check(self, name, salvage, first, second, keys, balance, txs):
        what = "%s, %s -salvagewallet" % (name, "with" if salvage else "without")
        for which, (code, said, held) in (("first", first), ("second", second)):
            if held is None:
                assert_equal(code, 1, "exit code of the %s start (%s)" % (which, what))
                text = " ".join(said)
                assert said, "the %s start (%s) stopped without a message" % (which, what)
                assert "restore" in text or "-salvagewallet" in text, \
                    "the %s start (%s) does not say what to do: %s" % (which, what, text)
                assert "salvaged!" not in text, "refused after a salvage said it worked (%s): %s" % (what, text)
            else:
                k, bal, t = held
                # A key pool that lost entries is filled up again with new keys, and only so.
                assert len(k - keys) <= KEYPOOL, \
                    "%d keys that were never in the wallet (%s)" % (len(k - keys), what)
                # A transaction whose spending key was lost shows only what it paid to the keys left.
                assert {e[0] for e in t} <= {e[0] for e in txs}, "transactions that were never in the wallet (%s): %s" % (
                    what, sorted(set(t) - set(txs)))
                assert bal <= balance, "a balance above the one before (%s)" % what
        if first[2] is not None:
            assert second[2] is not None, "the wallet ran once and then refused to start (%s)" % what
            assert second[2] == first[2], "the second start holds what the first did (%s)" % what
            assert not any("salvaged" in line for line in second[1]), "salvaged again at the second start (%s)" % what
        if name == "none":
            assert first[2] is not None, "the undamaged wallet runs (%s)" % what
            k, bal, t = first[2]
            assert k == keys and bal == balance and t == txs, \
                "the undamaged wallet keeps everything (%s): %d of %d keys, balance %s of %s, entries lost %s, new %s" % (
                    what, len(k & keys), len(keys), bal, balance, sorted(set(txs) - set(t)), sorted(set(t) - set(txs)))


if __name__ == "__main__":
    WalletDamage().main()
