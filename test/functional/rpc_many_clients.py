#!/usr/bin/env python3
"""Two hundred busy scripts on one machine share the RPC server: each keeps one connection
alive from 127.0.0.1 and calls "getblockcount" again and again for 30 seconds. No call is
refused or reset; calls beyond what the workers can take wait their turn (the server could
also answer 503 for a full work queue, which a script can retry; it may not drop them)."""

import base64
import http.client
import json
import threading
import time

from harness.framework import FunctionalTest, assert_equal

CLIENTS = 200
SECONDS = 30


class RPCManyClients(FunctionalTest):
    num_nodes = 1

    def run_test(self):
        node = self.nodes[0]
        height = node.getblockcount()
        auth = "Basic " + base64.b64encode(("%s:%s" % (node.rpcuser, node.rpcpassword)).encode()).decode()
        headers = {"Content-Type": "application/json", "Authorization": auth}
        lock = threading.Lock()
        calls = [0] * CLIENTS
        busy = [0] * CLIENTS
        failures = []
        start = threading.Barrier(CLIENTS + 1)
        deadline = []

        def client(i):
            conn = http.client.HTTPConnection(node.host, node.rpc_port, timeout=60, source_address=("127.0.0.1", 0))
            try:
                start.wait(timeout=60)
                while time.time() < deadline[0]:
                    body = json.dumps({"method": "getblockcount", "params": [], "id": i})
                    conn.request("POST", "/", body=body, headers=headers)
                    resp = conn.getresponse()
                    data = resp.read()
                    if resp.status == 503:
                        busy[i] += 1
                        continue
                    assert_equal(resp.status, 200, "client %d status" % i)
                    assert_equal(json.loads(data)["result"], height, "client %d result" % i)
                    assert resp.getheader("Connection", "").lower() == "keep-alive", "client %d kept alive" % i
                    calls[i] += 1
            except Exception as e:  # refused, reset or wrong: every one is a failure
                with lock:
                    failures.append("client %d after %d calls: %r" % (i, calls[i], e))
            finally:
                conn.close()

        threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(CLIENTS)]
        for t in threads:
            t.start()
        deadline.append(time.time() + SECONDS)
        start.wait(timeout=60)
        for t in threads:
            t.join(timeout=SECONDS + 120)
        assert not any(t.is_alive() for t in threads), "every client finished"
        print("%d calls by %d clients in %ds, %d answered 503; fewest calls of one client: %d" %
              (sum(calls), CLIENTS, SECONDS, sum(busy), min(calls)))
        assert not failures, "%d clients failed, first: %s" % (len(failures), failures[:3])
        assert min(calls) > 0, "every client was answered"
        # The node still answers its own harness.
        assert_equal(node.getblockcount(), height, "the node answers afterwards")


if __name__ == "__main__":
    RPCManyClients().main()
