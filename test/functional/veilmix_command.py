#!/usr/bin/env python3
"""One node with a wallet drives Veilmix from RPC: the help, a reset, an automatic step that
says why it did not mix, and a payment from mixed coins that the wallet refuses with its own
reason while it holds plenty of coins but none mixed."""

from decimal import Decimal

from harness.framework import FunctionalTest, assert_equal, assert_raises_rpc
from harness.chain import ChainClock


class VeilmixCommand(FunctionalTest):
    num_nodes = 1

    def run_test(self):
        (a,) = self.nodes
        clock = ChainClock(self.nodes)
        clock.set_all()
        clock.mine(a, 30)
        assert Decimal(str(a.getbalance())) > 10000, "A holds the matured first reward"

        e = assert_raises_rpc(-1, a.Veilmix)
        assert e.message.startswith("Veilmix <tolvaaddress> <amount>\ntolvaaddress, reset, or auto"), e.message
        e = assert_raises_rpc(-1, a.Veilmix, "denominate")
        assert "tolvaaddress, denominate, or auto" in e.message, e.message

        assert_equal(a.Veilmix("reset"), "successfully reset Veilmix", "reset")
        result = a.Veilmix("auto")
        assert result.startswith("DoAutomaticDenominating "), result

        address = a.getnewaddress()
        assert_raises_rpc(-5, a.Veilmix, "notanaddress", 1)
        e = assert_raises_rpc(-4, a.Veilmix, address, 1.23)
        assert e.message != "Insufficient funds", e.message


if __name__ == "__main__":
    VeilmixCommand().main()
