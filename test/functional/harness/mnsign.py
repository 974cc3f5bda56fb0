"""Masternode announcements ("mnb") and their pings built and signed by the test itself, for
scripted peers that play masternodes: secp256k1 keys whose private halves live in the tests,
the node's compact recoverable message signatures, and the wire forms of the records.

    key = TestKey.from_seed(b"some text")          a fixed test key
    key.pubkey                                      its compressed public key (33 bytes)
    key.address(version)                            its pay-to-key-hash address text
    mnb = announcement(collateral_key, masternode_key, txid, n, "10.4.0.1", 55700,
                       ping_block_hash, sig_time)  the "mnb" payload, signed
    announcement_hash(collateral_key, sig_time)     the announcement's inventory hash (hex)

Pure Python and slow (a few signatures a second is plenty here)."""

import hashlib
import secrets
import socket
import struct

from .base58 import b58check_encode
from .peer import compact_size

P = 2 ** 256 - 2 ** 32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)
MESSAGE_MAGIC = b"TLX Signed Message:\n"
PROTOCOL_VERSION = 70719


def _add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % P == 0:
        return None
    if a == b:
        lam = 3 * a[0] * a[0] * pow(2 * a[1], P - 2, P) % P
    else:
        lam = (b[1] - a[1]) * pow(b[0] - a[0], P - 2, P) % P
    x = (lam * lam - a[0] - b[0]) % P
    return (x, (lam * (a[0] - x) - a[1]) % P)


def _mul(k, point=G):
    result = None
    while k:
        if k & 1:
            result = _add(result, point)
        point = _add(point, point)
        k >>= 1
    return result


def sha256d(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def hash160(data):
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def ser_string(data):
    return compact_size(len(data)) + data


class TestKey:
    def __init__(self, secret):
        assert 0 < secret < N
        self.secret = secret
        x, y = _mul(secret)
        self.pubkey = bytes([2 + (y & 1)]) + x.to_bytes(32, "big")

    @classmethod
    def from_seed(cls, seed):
        return cls(int.from_bytes(hashlib.sha256(seed).digest(), "big") % (N - 1) + 1)

    def address(self, version):
        return b58check_encode(bytes([version]) + hash160(self.pubkey))

    def sign_message(self, text):
        """The node's compact signature of a message text: header byte 31 + recovery id (a
        compressed key), r, s (low s)."""
        digest = sha256d(ser_string(MESSAGE_MAGIC) + ser_string(text))
        z = int.from_bytes(digest, "big")
        while True:
            k = secrets.randbelow(N - 1) + 1
            rx, ry = _mul(k)
            r = rx % N
            if r == 0:
                continue
            s = pow(k, N - 2, N) * (z + r * self.secret) % N
            if s == 0:
                continue
            recid = (ry & 1) | (2 if rx >= N else 0)
            if s > N // 2:
                s = N - s
                recid ^= 1
            return bytes([27 + 4 + recid]) + r.to_bytes(32, "big") + s.to_bytes(32, "big")


def ser_txin(txid_hex, n):
    """A collateral input: the outpoint, an empty script, sequence 0xFFFFFFFF."""
    return bytes.fromhex(txid_hex)[::-1] + struct.pack("<I", n) + b"\x00" + struct.pack("<I", 0xFFFFFFFF)


def txin_text(txid_hex, n):
    return "CTxIn(COutPoint(%s, %d), scriptSig=)" % (txid_hex, n)


def ser_service(host, port):
    return bytes(10) + b"\xff\xff" + socket.inet_aton(host) + struct.pack(">H", port)


def ping(masternode_key, txid_hex, n, block_hash_hex, sig_time):
    """The "mnp" form of a ping naming that block."""
    sig = masternode_key.sign_message((txin_text(txid_hex, n) + block_hash_hex + str(sig_time)).encode())
    return (ser_txin(txid_hex, n) + bytes.fromhex(block_hash_hex)[::-1] + struct.pack("<q", sig_time) +
            ser_string(sig))


def announcement(collateral_key, masternode_key, txid_hex, n, host, port, ping_block_hash_hex, sig_time,
                 protocol=PROTOCOL_VERSION):
    """The "mnb" payload: announced by the collateral key, its first ping by the masternode key,
    both at sig_time."""
    text = ("%s:%d" % (host, port)).encode() + str(sig_time).encode() + collateral_key.pubkey + \
        masternode_key.pubkey + str(protocol).encode()
    sig = collateral_key.sign_message(text)
    return (ser_txin(txid_hex, n) + ser_service(host, port) + ser_string(collateral_key.pubkey) +
            ser_string(masternode_key.pubkey) + ser_string(sig) + struct.pack("<q", sig_time) +
            struct.pack("<i", protocol) + ping(masternode_key, txid_hex, n, ping_block_hash_hex, sig_time) +
            struct.pack("<q", 0))


def announcement_hash(collateral_key, sig_time):
    """The inventory hash of an announcement (sigTime and the collateral key), display hex."""
    return sha256d(struct.pack("<q", sig_time) + ser_string(collateral_key.pubkey))[::-1].hex()
