#!/usr/bin/env python3
"""Huge JSON-RPC batches are bounded and their memory goes back to the system.

A batch of more than 10,000 calls is refused with -32600 naming the limit before any call runs;
one at the limit is answered whole. Four batches of 650,000 "getblockcount" calls (28.5 MiB
each) sent at once keep the node within about 200 MB of its resting size, and it is back near
that size within seconds. A batch whose reply passes 16 MiB runs no call after the one that
crossed it: those are answered with an error naming the limit, and four of them at once are
bounded the same way. The node's size is its resident set, read from /proc."""

import base64
import http.client
import json
import threading
import time

from harness.framework import FunctionalTest, assert_equal
from harness.node import scaled, wait_until

MAX_BATCH_CALLS = 10000
MAX_BATCH_REPLY_SIZE = 16777216
HUGE_BATCH_CALLS = 650000
# What the node may grow by while it answers four large batches at once, and what it may keep
# once they are answered.
MAX_GROWTH = 200 * 1024 * 1024
MAX_KEPT = 50 * 1024 * 1024


def batch(calls, method, params="[]"):
    return "[" + ",".join('{"method":"%s","params":%s,"id":%d}' % (method, params, i) for i in range(calls)) + "]"


class RPCBatchLimits(FunctionalTest):
    num_nodes = 1

    def rss(self, field="VmRSS"):
        with open("/proc/%d/status" % self.nodes[0].process.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
        raise AssertionError("no %s for the node" % field)

    def reset_peak(self):
        """Starts the kernel's record of the node's peak size afresh; False where it cannot."""
        try:
            with open("/proc/%d/clear_refs" % self.nodes[0].process.pid, "w") as f:
                f.write("5")
            return True
        except OSError:
            return False

    def post(self, body, timeout=300):
        node = self.nodes[0]
        auth = "Basic " + base64.b64encode(("%s:%s" % (node.rpcuser, node.rpcpassword)).encode()).decode()
        conn = http.client.HTTPConnection(node.host, node.rpc_port, timeout=scaled(timeout))
        try:
            conn.request("POST", "/", body=body, headers={"Content-Type": "application/json", "Authorization": auth})
            resp = conn.getresponse()
            return resp.status, resp.read()
        finally:
            conn.close()

    def resting_size(self):
        """The node's size when it has nothing to do: the least of a few looks."""
        sizes = []
        for _ in range(10):
            sizes.append(self.rss())
            time.sleep(0.1)
        return min(sizes)

    def four_at_once(self, body, check, what):
        """Sends body four times at once; returns the node's peak size meanwhile, checking each answer."""
        rest = self.resting_size()
        errors = []
        peak = [rest]
        done = threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], self.rss())
                time.sleep(0.02)

        def client():
            try:
                check(*self.post(body))
            except Exception as e:  # every failure is reported below
                errors.append(repr(e))

        # The kernel's peak catches what sampling may miss.
        kernel_peak = self.reset_peak()
        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        clients = [threading.Thread(target=client, daemon=True) for _ in range(4)]
        for t in clients:
            t.start()
        for t in clients:
            t.join(timeout=scaled(600))
        done.set()
        sampler.join(timeout=10)
        assert not errors, errors
        if kernel_peak:
            peak[0] = max(peak[0], self.rss("VmHWM"))
        grown = peak[0] - rest
        self.log("%s: resting at %.1f MB, peak %.1f MB above it" % (what, rest / 1e6, grown / 1e6))
        assert grown <= MAX_GROWTH, "%s took the node %.1f MB above its resting size" % (what, grown / 1e6)
        # Back near the resting size within seconds.
        wait_until(lambda: self.rss() - rest <= MAX_KEPT, timeout=10, what="the memory of %s given back" % what)
        self.log("%s: %.1f MB above resting size afterwards" % (what, (self.rss() - rest) / 1e6))

    def run_test(self):
        node = self.nodes[0]
        height = node.getblockcount()

        # At the limit: answered whole.
        status, data = self.post(batch(MAX_BATCH_CALLS, "getblockcount"))
        assert_equal(status, 200)
        replies = json.loads(data)
        assert_equal(len(replies), MAX_BATCH_CALLS)
        assert all(r["result"] == height and r["error"] is None and r["id"] == i for i, r in enumerate(replies))

        # One more: refused, with the limit named.
        refusal = {"code": -32600, "message": "Batch too large: more than %d calls, the limit of a batch; "
                                              "send the calls in several batches" % MAX_BATCH_CALLS}

        def refused(status, data):
            assert_equal(status, 400)
            reply = json.loads(data)
            assert_equal(reply["error"], refusal)
            assert reply["result"] is None and reply["id"] is None

        refused(*self.post(batch(MAX_BATCH_CALLS + 1, "getblockcount")))

        huge = batch(HUGE_BATCH_CALLS, "getblockcount")
        self.log("a batch of %d calls: %.1f MiB" % (HUGE_BATCH_CALLS, len(huge) / 1048576.0))
        assert len(huge) < 32 * 1048576
        self.four_at_once(huge, refused, "four batches of %d calls" % HUGE_BATCH_CALLS)
        del huge

        # A batch whose reply would pass its limit: the calls after the crossing one do not run.
        status, data = self.post(batch(1, "help"))
        one = len(json.dumps(json.loads(data)[0], separators=(",", ":")))
        calls = min(MAX_BATCH_CALLS, 2 * MAX_BATCH_REPLY_SIZE // one)
        big = batch(calls, "help")
        not_run = ("Not run: the batch's reply reached its limit of %d bytes; send this call again in a later batch"
                   % MAX_BATCH_REPLY_SIZE)

        def cut(status, data):
            assert_equal(status, 200)
            assert MAX_BATCH_REPLY_SIZE < len(data) <= MAX_BATCH_REPLY_SIZE + one + calls * 200, len(data)
            replies = json.loads(data)
            assert_equal(len(replies), calls)
            ran = [r for r in replies if r["error"] is None]
            assert 0 < len(ran) < calls
            assert all(r["id"] == i for i, r in enumerate(replies))
            assert all(r["error"] is None for r in replies[:len(ran)]), "the calls run are the first ones"
            assert all(r["error"] == {"code": -32600, "message": not_run} for r in replies[len(ran):])

        cut(*self.post(big))
        self.four_at_once(big, cut, "four batches of %d help calls" % calls)

        # The node goes on answering.
        assert_equal(node.getblockcount(), height)


if __name__ == "__main__":
    RPCBatchLimits().main()
