"""Base58Check text forms as the node reads and writes them: addresses and private keys."""

import hashlib

B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
# The regression-test network's version byte of a private key's text form.
REGTEST_SECRET_PREFIX = 193


def _checksum(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()[:4]


def b58check_encode(payload):
    data = payload + _checksum(payload)
    n = int.from_bytes(data, "big")
    text = ""
    while n:
        n, r = divmod(n, 58)
        text = B58[r] + text
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + text


def b58check_decode(text):
    """The payload (version byte first); ValueError on a bad checksum."""
    n = 0
    for c in text:
        n = n * 58 + B58.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    raw = b"\x00" * (len(text) - len(text.lstrip("1"))) + raw
    data, check = raw[:-4], raw[-4:]
    if _checksum(data) != check:
        raise ValueError("bad checksum in %r" % text)
    return data


def secret_text(key, compressed=False):
    """The regression-test network's text form of a 32-byte private key."""
    return b58check_encode(bytes([REGTEST_SECRET_PREFIX]) + key + (b"\x01" if compressed else b""))
