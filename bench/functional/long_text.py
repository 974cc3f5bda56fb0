#!/usr/bin/env python3
"""How long a call with one very long text argument takes on the real program, and how long a
second client's getblockcount waits beside it.

One real tolva-qt (headless, with its window's models). Each call is sent several times on a
connection of its own while a poller in a process of its own asks getblockcount as fast as the
node answers on another; prints the round trip of each call (the body's transfer over loopback,
the server reading it, the worker's JSON parse and the handler's refusal) and the worst
getblockcount beside it. Asserts nothing: speed is measured here, not tested.

    python3 bench/functional/long_text.py [--binary build/src/qt/tolva-qt] [--repeat 5]
"""

import argparse
import http.client
import json
import multiprocessing
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "test", "functional"))

from harness.framework import FunctionalTest  # noqa: E402

CALLS = [
    ("validateaddress of 80,000 characters", "validateaddress", "1" * 80000),
    ("validateaddress of 30 MiB", "validateaddress", "1" * (30 << 20)),
    ("decoderawtransaction of 30 MiB", "decoderawtransaction", "ab" * (15 << 20)),
    ("decodescript of 4 MiB", "decodescript", "ab" * (2 << 20)),
    ("getblockcount alone", "getblockcount", None),
]


def poll(host, port, auth, conn_end):
    """getblockcount as fast as the node answers, until told to stop; sends its latencies (ms)
    whenever asked. Runs in a process of its own, so that the sending client's work never holds it."""
    body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": "getblockcount", "params": []}).encode()
    headers = {"Content-Type": "application/json", "Authorization": auth}
    conn = http.client.HTTPConnection(host, port, timeout=60)
    latencies = []
    end = time.monotonic() + 1800
    while time.monotonic() < end:
        if conn_end.poll():
            if conn_end.recv() == "stop":
                return
            conn_end.send(latencies)
            latencies = []
        t0 = time.perf_counter()
        conn.request("POST", "/", body=body, headers=headers)
        conn.getresponse().read()
        latencies.append((time.perf_counter() - t0) * 1000.0)


class Poller:
    def __init__(self, node):
        self.conn, child_end = multiprocessing.Pipe()
        self.proc = multiprocessing.Process(target=poll, args=(node.host, node.rpc_port, node.auth_header(), child_end),
                                            daemon=True)
        self.proc.start()

    def take(self):
        """The latencies so far, and a fresh list from here on."""
        self.conn.send("take")
        return self.conn.recv()

    def stop(self):
        self.conn.send("stop")
        self.proc.join(timeout=70)


class LongText(FunctionalTest):
    num_nodes = 1
    repeat = 5

    def run_test(self):
        node = self.nodes[0]
        headers = {"Content-Type": "application/json", "Authorization": node.auth_header()}
        poller = Poller(node)
        rows = []
        try:
            for label, method, text in CALLS:
                body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method,
                                   "params": [] if text is None else [text]}).encode()
                times = []
                poller.take()
                for _ in range(self.repeat):
                    conn = http.client.HTTPConnection(node.host, node.rpc_port, timeout=120)
                    t0 = time.perf_counter()
                    conn.request("POST", "/", body=body, headers=headers)
                    conn.getresponse().read()
                    times.append((time.perf_counter() - t0) * 1000.0)
                    conn.close()
                beside = poller.take()
                rows.append((label, min(times), max(times), max(beside) if beside else float("nan")))
        finally:
            poller.stop()
        print()
        print("machine load: %s" % " ".join("%.2f" % x for x in os.getloadavg()))
        print("%-40s %10s %10s %16s" % ("call", "min ms", "max ms", "getblockcount ms"))
        for label, lo, hi, worst in rows:
            print("%-40s %10.1f %10.1f %16.1f" % (label, lo, hi, worst))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--repeat", type=int, default=5)
    known, rest = parser.parse_known_args()
    sys.argv = [sys.argv[0]] + rest
    LongText.repeat = known.repeat
    LongText().main()
