#!/usr/bin/env python3
"""A stop (the command or SIGTERM) ends what RPC calls are busy with: a long setgenerate on the
network that mines on demand, a block-template long poll, which is answered rather than cut off,
and a batch of thousands of wrong passphrases beside an address text of 30 MiB, which hold
neither."""

import http.client
import json
import threading
import time

from harness.framework import FunctionalTest, assert_equal, connect_nodes
from harness.node import RPCError, scaled, wait_until

PASSPHRASE = "the right words"


class CallInThread:
    """One RPC call on its own connection in a thread; keeps its reply, error or failure."""

    def __init__(self, node, method, *params, batch=None):
        self.node = node
        if batch is not None:
            self.body = json.dumps(batch)
        else:
            self.body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method, "params": list(params)})
        self.reply = None
        self.failure = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            conn = http.client.HTTPConnection(self.node.host, self.node.rpc_port, timeout=300)
            conn.request("POST", "/", body=self.body, headers={"Authorization": self.node.auth_header()})
            self.reply = json.loads(conn.getresponse().read().decode())
        except Exception as e:  # a connection cut off without a reply
            self.failure = e

    def join(self, timeout):
        self.thread.join(timeout)
        assert not self.thread.is_alive(), "the call did not end within %ss" % timeout


class StopWhileBusy(FunctionalTest):
    num_nodes = 2

    def run_test(self):
        node = self.nodes[0]
        node.setgenerate(True, 1)

        # Far more blocks than can be mined before the stop; neither the stop command nor SIGTERM
        # may wait for them.
        for how in ("stop", "SIGTERM"):
            if how == "SIGTERM":
                node.start()
            height = node.getblockcount()
            call = CallInThread(node, "setgenerate", True, 3900 - height)
            wait_until(lambda: node.getblockcount() >= height + 5, timeout=60, what="mining under way")
            start = time.time()
            if how == "stop":
                node.rpc("stop")
                node.wait_for_exit(timeout=30)
            else:
                node.terminate(timeout=30)
            elapsed = time.time() - start
            assert elapsed < 15, "the node took %.1fs to stop on %s while mining" % (elapsed, how)
            call.join(30)
            assert call.reply is not None, "setgenerate got no reply (%s): %s" % (how, call.failure)
            assert_equal(call.reply["error"]["code"], -9, "setgenerate ended by " + how)

        # A long poll waiting for a new tip is answered when the server stops. Templates need a peer.
        node.start()
        connect_nodes(node, self.nodes[1])
        template = node.getblocktemplate()
        poll = CallInThread(node, "getblocktemplate", {"longpollid": template["longpollid"]})
        time.sleep(1)
        assert poll.thread.is_alive(), "the long poll returned without a new tip"
        node.rpc("stop")
        node.wait_for_exit(timeout=30)
        poll.join(30)
        assert poll.reply is not None, "the long poll got no reply: %s" % poll.failure
        assert_equal(poll.reply["error"]["code"], -9, "long poll ended by the stop")

        self.stop_during_long_texts_and_batches(node)

    def stop_during_long_texts_and_batches(self, node):
        node.start()
        node.encryptwallet(PASSPHRASE)
        node.wait_for_exit(120)
        # Each wrong passphrase costs the key derivation: the whole batch would take many minutes.
        batch = [{"jsonrpc": "1.0", "id": i, "method": "walletpassphrase", "params": ["wrong %d" % i, 60]}
                 for i in range(10000)]
        huge_address = "z" * (30 << 20)
        for how in ("stop", "SIGTERM"):
            node.start()
            # A text far longer than any address is refused before it is decoded: it is answered,
            # and other calls are not kept waiting meanwhile.
            address_call = CallInThread(node, "validateaddress", huge_address)
            batch_call = CallInThread(node, None, batch=batch)
            address_call.join(scaled(60))
            assert address_call.reply is not None, "validateaddress got no reply: %s" % address_call.failure
            assert_equal(address_call.reply["result"], {"isvalid": False}, "validateaddress of 30 MiB")
            assert_equal(node.getblockcount() >= 0, True, "a call answered beside the batch")
            time.sleep(2)
            assert batch_call.thread.is_alive(), "the batch of wrong passphrases ended before the stop"
            start = time.time()
            if how == "stop":
                node.rpc("stop")
                node.wait_for_exit(timeout=60)
            else:
                node.terminate(timeout=60)
            elapsed = time.time() - start
            assert elapsed < scaled(10), "the node took %.1fs to stop on %s during the batch" % (elapsed, how)
            batch_call.join(30)
            # Answered (the calls left not run) or cut off by the closing server; never left running.
            if batch_call.reply is not None:
                assert_equal(len(batch_call.reply), len(batch), "one reply per call of the batch")
                assert_equal(batch_call.reply[0]["error"]["code"], -14, "the first wrong passphrase ran")
                assert_equal(batch_call.reply[-1]["error"]["message"], "Not run: the server is stopping",
                             "the calls left after the " + how)


if __name__ == "__main__":
    StopWhileBusy().main()
