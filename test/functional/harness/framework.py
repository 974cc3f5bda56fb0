"""The frame of one functional test: nodes in a temporary directory, stopped on every exit path,
their logs printed when the test fails.

The test prints its progress as it goes, each line at once and with the seconds since it began:
the nodes' starts and stops, waits that last, every line of the test's own files the first time
it runs, and, whenever nothing else was printed for 15 seconds, the line it is on. A test killed
by its time-out thus shows the step it was on. Bounds on waits scale with TOLVA_TEST_WAIT_FACTOR (node.py)."""

import argparse
import linecache
import os
import shutil
import sys
import tempfile
import threading
import time
import traceback

from .node import TestNode, log, quiet_for, scaled, wait_until

# Output goes out line by line even into a pipe (ctest reads it), not when a buffer fills.
sys.stdout.reconfigure(line_buffering=True)
sys.stderr.reconfigure(line_buffering=True)

HEARTBEAT = 15


class StepTracer:
    """Prints the lines of the test's own files (those beside the script run, not the harness)
    as they first run (a loop prints its lines once), and, while nothing has been printed for
    HEARTBEAT seconds, the line the test is on."""

    def __init__(self, directory):
        self.directory = os.path.abspath(directory)
        self.mine = {}
        self.seen = set()
        self.current = "setting up the nodes"
        self.done = threading.Event()

    def _is_mine(self, path):
        known = self.mine.get(path)
        if known is None:
            known = (not path.startswith("<") and os.path.isfile(path) and
                     os.path.dirname(os.path.abspath(path)) == self.directory)
            self.mine[path] = known
        return known

    def __call__(self, frame, event, arg):
        if event != "call" or not self._is_mine(frame.f_code.co_filename):
            return None
        return self.line

    def line(self, frame, event, arg):
        if event == "line":
            self.current = (frame.f_code.co_filename, frame.f_lineno)
            key = (frame.f_code, frame.f_lineno)
            if key not in self.seen:
                self.seen.add(key)
                log(self.where(self.current))
        return self.line

    @staticmethod
    def where(place):
        if isinstance(place, str):
            return place
        path, lineno = place
        return "%s:%d %s" % (os.path.basename(path), lineno, linecache.getline(path, lineno).strip())

    def _beat(self):
        # A step that runs long in the harness (mining a thousand blocks, a sync) prints nothing
        # of its own: say where the test stands while nothing else is printed.
        while not self.done.wait(5):
            current = self.current
            if quiet_for() >= HEARTBEAT:
                log("still at %s" % self.where(current))

    def install(self):
        threading.Thread(target=self._beat, daemon=True).start()
        sys.settrace(self)

    def remove(self):
        sys.settrace(None)
        self.done.set()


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

    def log(self, message):
        log(message)

    def main(self):
        self.tmpdir = self.options.tmpdir or tempfile.mkdtemp(prefix="tolva_func_")
        os.makedirs(self.tmpdir, exist_ok=True)
        log("%s in %s" % (type(self).__name__, self.tmpdir))
        ok = False
        failure = None
        tracer = StepTracer(os.path.dirname(os.path.abspath(sys.argv[0])))
        try:
            tracer.install()
            try:
                self.setup_nodes()
                self.run_test()
            finally:
                tracer.remove()
            ok = True
        except Exception as e:
            traceback.print_exc()
            # Said again after the nodes' logs, which a report that keeps only the head and the
            # tail of the output would otherwise cut away with it.
            harness_dir = os.path.dirname(os.path.abspath(__file__))
            steps = [f for f in traceback.extract_tb(e.__traceback__)
                     if os.path.dirname(os.path.abspath(f.filename)) != harness_dir]
            failure = "%s: %s%s" % (type(e).__name__, e, " (at %s)" % ", ".join(
                "%s:%d" % (os.path.basename(f.filename), f.lineno) for f in steps[-3:]) if steps else "")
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
        log("%s: %s" % (type(self).__name__, "passed" if ok else "FAILED" + (", " + failure if failure else "")))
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
    """Every node of nodes on one tip; the bound scales with the wait factor (wait_until)."""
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
