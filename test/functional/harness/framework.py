"""The frame of one functional test: nodes in a temporary directory, stopped on every exit path,
their logs printed when the test fails."""

import argparse
import os
import shutil
import sys
import tempfile
import time
import traceback

from .node import TestNode, wait_until


class FunctionalTest:
    num_nodes = 1
    extra_args = None  # one list of options per node

    def __init__(self):
        parser = argparse.ArgumentParser(description=self.__doc__)
        parser.add_argument("--binary", default=os.environ.get("TOLVA_QT", "build/src/qt/tolva-qt"))
        parser.add_argument("--tmpdir", default=None)
        parser.add_argument("--keep", action="store_true", help="keep the data directories")
        self.options = parser.parse_args()
        self.nodes = []

    def setup_nodes(self):
        for i in range(self.num_nodes):
            args = self.extra_args[i] if self.extra_args else []
            self.nodes.append(TestNode(i, self.tmpdir, self.options.binary, args))
        for n in self.nodes:
            n.start(wait=False)
        for n in self.nodes:
            n.wait_for_rpc()

    def run_test(self):
        raise NotImplementedError

    def main(self):
        self.tmpdir = self.options.tmpdir or tempfile.mkdtemp(prefix="tolva_func_")
        os.makedirs(self.tmpdir, exist_ok=True)
        ok = False
        try:
            self.setup_nodes()
            self.run_test()
            ok = True
        except Exception:
            traceback.print_exc()
        finally:
            for n in self.nodes:
                try:
                    n.stop(timeout=60)
                except Exception as e:
                    print("stopping node%d: %s" % (n.index, e))
                    n.kill()
            if not ok:
                for n in self.nodes:
                    print(n.log_tail())
        if ok and not self.options.keep and not self.options.tmpdir:
            shutil.rmtree(self.tmpdir, ignore_errors=True)
        print("%s: %s" % (type(self).__name__, "passed" if ok else "FAILED"))
        sys.exit(0 if ok else 1)


def connect_nodes(a, b):
    """a opens an outbound connection to b and both see it."""
    before = {p["addr"] for p in b.getpeerinfo()}
    a.addnode(b.p2p_addr, "onetry")
    wait_until(lambda: any(p["addr"] not in before for p in b.getpeerinfo()) and
               any(p.get("addr") == b.p2p_addr for p in a.getpeerinfo()),
               timeout=30, what="node%d connected to node%d" % (a.index, b.index))
    wait_until(lambda: all(p.get("version", 0) > 0 for p in a.getpeerinfo()),
               timeout=30, what="handshake")


def disconnect_all(node):
    for p in node.getpeerinfo():
        try:
            node.disconnectnode(p["addr"])
        except Exception:
            pass


def sync_blocks(nodes, timeout=120):
    def same_tip():
        tips = {n.getbestblockhash() for n in nodes}
        return len(tips) == 1
    wait_until(same_tip, timeout=timeout, interval=0.25, what="same tip on every node")


def sync_mempools(nodes, timeout=60):
    def same_pool():
        pools = [set(n.getrawmempool()) for n in nodes]
        return all(p == pools[0] for p in pools)
    wait_until(same_pool, timeout=timeout, interval=0.25, what="same memory pool on every node")


def assert_equal(a, b, what=""):
    if a != b:
        raise AssertionError("%s: %r != %r" % (what or "values differ", a, b))


def assert_raises_rpc(code, fn, *args):
    from .node import RPCError
    try:
        fn(*args)
    except RPCError as e:
        if e.code != code:
            raise AssertionError("expected RPC error %s, got %s (%s)" % (code, e.code, e.message))
        return e
    raise AssertionError("expected RPC error %s, call succeeded" % code)
