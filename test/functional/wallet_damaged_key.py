#!/usr/bin/env python3
"""An encrypted wallet with one damaged key record ("ckey" that no longer decrypts to its public
key): the unlock still stops the program, but says which key and what to do; a start with
-salvagewallet and an unlock with the passphrase set that key aside, and the wallet opens with
every other key, then and at every later start. The damaged key is one that is not the first
in the key store's order, the case in which some keys decrypt and others do not."""

import os
import struct

from harness.framework import FunctionalTest, assert_equal
from harness.base58 import b58check_decode
from harness.node import RPCError

PASSPHRASE = "a passphrase for the damaged key"
PAGE_TYPE_LEAF = 5


def read_dump_addresses(path):
    addresses = []
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#") and "addr=" in line:
                addresses.append(line.split("addr=")[1].split()[0])
    return addresses


def key_order(address):
    """A key's place in the key store's order: its id read as a little-endian number."""
    return int.from_bytes(b58check_decode(address)[1:21], "little")


def damage_crypted_key(path, pubkey):
    """Flips the last byte of the encrypted secret of the "ckey" record of pubkey."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    size = struct.unpack_from("<I", data, 20)[0]
    wanted = b"\x04ckey" + bytes([len(pubkey)]) + pubkey
    for start in range(size, len(data) - size + 1, size):
        if data[start + 25] != PAGE_TYPE_LEAF:
            continue
        entries = struct.unpack_from("<H", data, start + 20)[0]
        offsets = [struct.unpack_from("<H", data, start + 26 + 2 * i)[0] for i in range(entries)]
        for i in range(0, entries - 1, 2):
            key_at = start + offsets[i]
            length = struct.unpack_from("<H", data, key_at)[0]
            if bytes(data[key_at + 3:key_at + 3 + length]) != wanted:
                continue
            value_at = start + offsets[i + 1]
            value_length = struct.unpack_from("<H", data, value_at)[0]
            assert_equal(value_length, 49, "an encrypted secret of 48 bytes")
            data[value_at + 3 + 48] ^= 0x5A
            with open(path, "wb") as f:
                f.write(data)
            return
    raise AssertionError("no ckey record of %s found" % pubkey.hex())


class WalletDamagedKey(FunctionalTest):
    num_nodes = 1
    extra_args = [["-keypool=5", "-createwalletbackups=0"]]

    def output_since(self, node, offset):
        with open(os.path.join(node.datadir, "stdout.txt"), "rb") as f:
            f.seek(offset)
            return f.read().decode(errors="replace")

    def out_size(self, node):
        path = os.path.join(node.datadir, "stdout.txt")
        return os.path.getsize(path) if os.path.exists(path) else 0

    def addresses(self, node):
        dump = os.path.join(self.tmpdir, "dump.txt")
        if os.path.exists(dump):
            os.remove(dump)
        node.dumpwallet(dump)
        found = read_dump_addresses(dump)
        os.remove(dump)
        return found

    def run_test(self):
        node = self.nodes[0]
        for i in range(4):
            node.getnewaddress("label %d" % i)
        node.encryptwallet(PASSPHRASE)
        node.wait_for_exit(120)
        node.start()
        node.walletpassphrase(PASSPHRASE, 600)
        addresses = self.addresses(node)
        assert len(addresses) >= 5, "a wallet of several keys: %s" % addresses
        damaged = max(addresses, key=key_order)
        pubkey = bytes.fromhex(node.validateaddress(damaged)["pubkey"])
        assert_equal(node.stop(), 0, "clean stop before the damage")
        wallet = os.path.join(node.datadir, "regtest", "wallet.dat")
        damage_crypted_key(wallet, pubkey)

        # A plain start runs; the unlock stops the program, naming the key and the way out.
        node.start()
        offset = self.out_size(node)
        try:
            node.walletpassphrase(PASSPHRASE, 600)
        except (RPCError, OSError, Exception):
            pass
        assert_equal(node.wait_for_exit(60), 1, "the unlock of a wallet with a damaged key stops the program")
        said = self.output_since(node, offset)
        assert "Some keys decrypt but not all" in said, said
        assert pubkey.hex() in said, "the message names the damaged key: %s" % said
        assert "-salvagewallet" in said, "the message names the way out: %s" % said

        # The salvage given the passphrase through the unlock.
        node.start(["-salvagewallet"])
        node.walletpassphrase(PASSPHRASE, 600)
        for address in addresses:
            mine = node.validateaddress(address)["ismine"]
            assert_equal(mine, address != damaged, "ownership of %s after the salvage" % address)
            if address != damaged:
                node.dumpprivkey(address)
        assert "set aside" in node.getinfo()["errors"], "the salvage says what it set aside"
        fresh = node.getnewaddress("after the salvage")
        assert_equal(node.stop(), 0, "clean stop after the salvage")

        # Every later start opens with the keys that were left.
        node.start()
        node.walletpassphrase(PASSPHRASE, 600)
        for address in addresses + [fresh]:
            assert_equal(node.validateaddress(address)["ismine"], address != damaged, "ownership of %s later" % address)
        assert_equal(node.getaccount(fresh), "after the salvage", "a label written after the salvage")
        assert_equal(node.stop(), 0, "clean stop at the end")


if __name__ == "__main__":
    WalletDamagedKey().main()
