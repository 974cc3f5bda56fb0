#!/usr/bin/env python3
"""The outside interfaces: credentials, batches, REST against getblock, ZMQ notifications."""

import json
import socket
import struct

from harness.framework import FunctionalTest, assert_equal
from harness.chain import ChainClock
from harness.node import free_port, node_host


class RPCInterfaces(FunctionalTest):
    num_nodes = 1

    def __init__(self):
        super().__init__()
        # On the node's own address, where no other test picks ports.
        self.zmq_host = node_host(0)
        self.zmq_port = free_port(self.zmq_host)
        addr = "tcp://%s:%d" % (self.zmq_host, self.zmq_port)
        self.extra_args = [["-rest", "-zmqpubhashblock=" + addr, "-zmqpubhashtx=" + addr]]

    def run_test(self):
        node = self.nodes[0]
        body = json.dumps({"method": "getblockcount", "params": [], "id": 1})

        status, _ = node.raw_request(body, auth=False)
        assert_equal(status, 401, "no credentials")
        status, _ = node.raw_request(body, auth=node.auth_header(password="wrong"))
        assert_equal(status, 401, "wrong password")

        batch = json.dumps([{"method": "getblockcount", "params": [], "id": 1},
                            {"method": "getbestblockhash", "params": [], "id": 2},
                            {"method": "nosuchmethod", "params": [], "id": 3}])
        status, data = node.raw_request(batch)
        assert_equal(status, 200, "batch status")
        replies = json.loads(data)
        assert_equal([r["id"] for r in replies], [1, 2, 3], "batch reply ids in order")
        assert_equal(replies[0]["result"], 0, "block count in batch")
        assert_equal(replies[2]["error"]["code"], -32601, "unknown method in batch")

        sub = self.subscribe()
        clock = ChainClock(self.nodes)
        hashes = clock.mine(node, 2)

        block = node.getblock(hashes[-1])
        status, data = node.raw_request(None, auth=False, path="/rest/block/%s.json" % hashes[-1], method="GET")
        assert_equal(status, 200, "REST JSON status")
        rest = json.loads(data, parse_float=str)
        for key in ("hash", "height", "merkleroot", "time", "nonce", "bits", "previousblockhash"):
            assert_equal(str(rest[key]), str(block[key]), "REST " + key)
        status, data = node.raw_request(None, auth=False, path="/rest/block/%s.hex" % hashes[-1], method="GET")
        assert_equal(status, 200, "REST hex status")
        assert_equal(data.decode().strip(), node.getblock(hashes[-1], False), "REST hex equals getblock hex")

        if sub is not None:
            self.check_zmq(sub, hashes)

    def subscribe(self):
        try:
            import zmq
        except ImportError:
            print("python3-zmq missing: ZMQ part skipped")
            return None
        ctx = zmq.Context()
        sock = ctx.socket(zmq.SUB)
        sock.setsockopt(zmq.RCVTIMEO, 30000)
        sock.setsockopt(zmq.SUBSCRIBE, b"hashblock")
        sock.setsockopt(zmq.SUBSCRIBE, b"hashtx")
        sock.connect("tcp://%s:%d" % (self.zmq_host, self.zmq_port))
        import time
        time.sleep(1)  # a subscription takes a moment to reach the publisher
        return sock

    def check_zmq(self, sock, hashes):
        seen = {"hashblock": [], "hashtx": []}
        while len(seen["hashblock"]) < len(hashes):
            topic, body, seq = sock.recv_multipart()
            seen[topic.decode()].append((body.hex(), struct.unpack("<I", seq)[0]))
        # The subscription may miss what was published before it reached the publisher (the
        # tip at start-up), so the numbers are checked for being consecutive.
        assert_equal([h for h, _ in seen["hashblock"]], hashes, "hashblock bodies in order")
        blockseq = [s for _, s in seen["hashblock"]]
        assert_equal(blockseq, list(range(blockseq[0], blockseq[0] + len(hashes))), "hashblock sequence numbers")
        assert_equal(len(seen["hashtx"]) >= 1, True, "coinbase transactions announced")
        txseq = [s for _, s in seen["hashtx"]]
        assert_equal(txseq, list(range(txseq[0], txseq[0] + len(txseq))), "hashtx sequence numbers")


if __name__ == "__main__":
    RPCInterfaces().main()
