#!/usr/bin/env python3
"""A node takes the network's spork key with -sporkkey and sets sporks with the "spork" command, which
its peer accepts; a key that cannot sign sporks stops start-up."""

import os

from harness.base58 import secret_text
from harness.framework import FunctionalTest, assert_equal, connect_nodes
from harness.node import wait_until

# The private half of the regression-test network's spork key (tests only).
TEST_SPORK_KEY = bytes.fromhex("7484ea42d209664383246983cbcdb75d83b70e222b3e701ff9d1c7956ed0d715")
# Any other valid secret.
OTHER_KEY = bytes.fromhex("11" * 32)

SPORK_NAMES = [
    "SPORK_2_FLASHLOCK", "SPORK_3_FLASHLOCK_BLOCK_FILTERING", "SPORK_5_MAX_VALUE", "SPORK_7_MASTERNODE_SCANNING",
    "SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT", "SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT",
    "SPORK_10_MASTERNODE_PAY_UPDATED_NODES", "SPORK_11_RESET_BUDGET", "SPORK_12_RECONSIDER_BLOCKS",
    "SPORK_13_ENABLE_SUPERBLOCKS", "SPORK_14_NEW_PROTOCOL_ENFORCEMENT", "SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2",
    "SPORK_16_MN_WINNER_MINIMUM_AGE",
]


class SporkKey(FunctionalTest):
    num_nodes = 2

    def run_test(self):
        node, peer = self.nodes
        # Without the key a spork cannot be signed; the command says so without an error.
        assert_equal(peer.spork("SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT", 0), "failure", "set without a key")
        assert_equal(node.stop(), 0, "exit code of a clean stop")

        node.start(["-sporkkey=" + secret_text(TEST_SPORK_KEY)])
        with open(node.debug_log(), "rb") as f:
            log = f.read().decode(errors="replace")
        assert "CSporkManager::SetPrivKey - Successfully initialized as spork signer" in log, "signer installed"
        assert secret_text(TEST_SPORK_KEY) not in log, "the key text is not logged"

        shown = node.spork("show")
        assert_equal(list(shown.keys()), SPORK_NAMES, "spork show lists the named sporks in id order")
        assert_equal(list(node.spork("active").keys()), SPORK_NAMES, "spork active lists the same names")
        assert_equal(node.spork("SPORK_99_NOTHING", 5), "Invalid spork name", "unknown name")
        assert not node.spork("active")["SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT"], "enforcement starts off"

        connect_nodes(peer, node)
        assert_equal(node.spork("SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT", 0), "success", "set with the key")
        assert_equal(node.spork("show")["SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT"], 0, "the new value")
        assert node.spork("active")["SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT"], "a time in the past is on"
        wait_until(lambda: peer.spork("active")["SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT"], timeout=60,
                   what="the peer accepting the signed spork")
        assert_equal(peer.stop(), 0, "exit code of a clean stop")
        assert_equal(node.stop(), 0, "exit code of a clean stop")

        # The right key in compressed form and another key both fail to verify against the network's key.
        for key in (secret_text(TEST_SPORK_KEY, compressed=True), secret_text(OTHER_KEY)):
            node.start(["-sporkkey=" + key], wait=False)
            code = node.wait_for_exit(120)
            assert code != 0, "start-up must fail with a wrong spork key"
            with open(os.path.join(node.datadir, "stdout.txt"), "rb") as f:
                out = f.read().decode(errors="replace")
            with open(node.debug_log(), "rb") as f:
                out += f.read().decode(errors="replace")
            assert "Unable to sign spork message, wrong key?" in out, "the start-up error names the spork key"


if __name__ == "__main__":
    SporkKey().main()
