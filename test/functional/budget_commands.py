#!/usr/bin/env python3
"""The budget commands on a running regression-test node: the next superblock, a proposal refused
before any fee is paid (the network's total budget is 0), the listings and the usage errors; a
second node with -disablewallet answers "prepare" with an error instead of failing."""

from harness.framework import FunctionalTest, assert_equal, assert_raises_rpc


class BudgetCommands(FunctionalTest):
    num_nodes = 2
    extra_args = [["-budgetvotemode=suggest"], ["-disablewallet"]]

    def run_test(self):
        node, nowallet = self.nodes
        assert_equal(node.mnbudget("nextblock"), 144, "the next cycle start above the genesis block")
        address = node.getnewaddress()

        answer = node.mnbudget("prepare", "tolva-docs", "https://tolva.example/docs", 1, 144, address, 10)
        assert answer.startswith("Proposal is not valid - "), "refused for the zero total: %r" % answer
        assert_equal(node.mnbudget("prepare", "n", "u", 1, 145, address, 10),
                     "Invalid block start - must be a budget cycle block. Next valid block: 144", "off the cycle")
        assert_equal(node.mnbudget("show"), {}, "nothing stored")
        assert_equal(node.mnbudget("show", "all"), {}, "nothing stored, valid or not")
        assert_equal(node.mnbudget("projection"), {}, "nothing is paid on a network whose total is 0")
        assert_equal(node.mnbudget("check"), "Success", "check")
        assert_equal(node.mnfinalbudget("show"), {}, "no finalized budgets")
        assert_equal(node.mnfinalbudget("suggest"), None, "suggest does nothing")
        assert_equal(node.mnbudget("vote-many", "00" * 32, "YES"), "You can only vote 'yes' or 'no'", "vote word")

        e = assert_raises_rpc(-1, node.mnbudget)
        assert "Vote or show current budgets" in e.message, "help text"
        assert_raises_rpc(-8, node.mnbudget, "vote-many", "zz", "yes")
        assert_raises_rpc(-5, node.mnbudget, "prepare", "n", "u", 1, 144, "nowhere", 10)

        assert_raises_rpc(-32601, nowallet.mnbudget, "prepare", "n", "u", 1, 144, address, 10)
        assert_equal(nowallet.mnbudget("nextblock"), 144, "the other commands work without a wallet")
        for n in self.nodes:
            assert_equal(n.stop(), 0, "exit code of a clean stop")


if __name__ == "__main__":
    BudgetCommands().main()
