#!/usr/bin/env python3
"""How long a real window node with a wallet of many coins stalls on each new block.

Two real tolva-qt processes (headless, with their windows and models) on the cached stake chain,
connected over loopback. Node A takes the fixture's stake key (thousands of transactions of one
coin each, as a staking wallet gathers them) and splits its coins with sendmany in batches until
it holds --coins coins; it pays node B coins of B's own, with which B then makes the blocks (stake
blocks at the mock time). All coins are aged past the stake minimum age, so that A's staking loop
has every coin to search.

For each side, A with its staking loop off and then on, --blocks blocks of B's arrive at A while a
poller thread asks A getblockcount as fast as it answers, on a connection of its own, and keeps
every answer's time. A's CPU time (the whole process, and the main thread, where the window runs)
is read from /proc around each block, its resident size every 100 blocks. With staking on, A may
stake some of the blocks itself: they are counted and said.

Prints one table of both sides; asserts nothing, since speed is measured here and not tested.

    python3 bench/functional/block_stall.py [--binary build/src/qt/tolva-qt] [--coins 10000]
        [--blocks 30] [--long] [--long-blocks 1000] [--history]

--history runs node0 on a private Xvfb display with its window shown (not minimized) and, before
each side's blocks, shows its history page with the page key (Alt+4, sent with XTest through
libXtst), checking that the window's picture changed; without it node0 runs minimized on the
offscreen platform, its overview the shown page.

--long adds a run of --long-blocks blocks with staking off and without the poller (whose answers
cost the node more CPU than the blocks do), printing RSS and CPU per 100 blocks.

The chain fixture is found next to the binary, or through TOLVA_STAKECHAIN (so that another
build's binary can run on this build's fixture).
"""

import argparse
import ctypes
import ctypes.util
import hashlib
import http.client
import json
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "test", "functional"))

from harness.chain import ChainClock  # noqa: E402
from harness.framework import FunctionalTest, connect_nodes, sync_blocks  # noqa: E402
from harness.node import RPCError, TestNode, log, wait_until  # noqa: E402
from harness.stakechain import import_stake_key, load_fixture, seed_node  # noqa: E402

SPACING = 60
STAKE_MIN_AGE = 24 * 60 * 60
AGING_GAP = 900
COIN_VALUE = 0.1
# B's own coins, to make the blocks with (at least; more for longer runs, of the same value in all).
B_COINS = 100
B_COIN_VALUE = 5.0
# Time after each block for the window's poll timers to pick the block up before the next one.
SETTLE = 1.0
CLK_TCK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid, tid=None):
    """utime + stime of the process, or of one of its threads, in seconds."""
    path = "/proc/%d/stat" % pid if tid is None else "/proc/%d/task/%d/stat" % (pid, tid)
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields after the command: state is fields[0], utime and stime are the 14th and 15th overall.
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


@X_ERROR_HANDLER
def ignore_x_error(_dpy, _event):
    # Xlib's own handler ends the process on any error (a window gone between two calls).
    return 0


class XDisplay:
    """A private X server (Xvfb) for node0's window, and the few Xlib and XTest calls that show
    its history page as a user does: the window given the keyboard and its page key pressed."""

    KEY_PRESS_ALT = "Alt_L"

    def __init__(self, tmpdir):
        self.proc = None
        xvfb = shutil.which("Xvfb")
        if not xvfb:
            raise RuntimeError("--history needs Xvfb")
        self.x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x11 = self.x11
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetPixel.restype = ctypes.c_ulong
        x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x11.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
        x11.XSetErrorHandler(ignore_x_error)
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        # A display number of our own: the server refuses one in use, so try a few.
        for number in range(140 + os.getpid() % 50, 140 + os.getpid() % 50 + 20):
            if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
                continue
            log_path = os.path.join(tmpdir, "xvfb.txt")
            self.proc = subprocess.Popen([xvfb, ":%d" % number, "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                                         stdout=open(log_path, "ab"), stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL)
            self.name = ":%d" % number
            deadline = time.monotonic() + 10
            self.dpy = None
            while time.monotonic() < deadline and self.proc.poll() is None:
                self.dpy = x11.XOpenDisplay(self.name.encode())
                if self.dpy:
                    return
                time.sleep(0.1)
            self.close()
        raise RuntimeError("no Xvfb display could be started")

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def top_windows(self):
        x11 = self.x11
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not x11.XQueryTree(self.dpy, x11.XDefaultRootWindow(self.dpy), ctypes.byref(root), ctypes.byref(parent),
                              ctypes.byref(children), ctypes.byref(count)):
            return []
        found = []
        for i in range(count.value):
            attrs = XWindowAttributes()
            if not x11.XGetWindowAttributes(self.dpy, children[i], ctypes.byref(attrs)) or attrs.map_state != 2:
                continue  # not viewable
            name = ctypes.c_char_p()
            text = ""
            if x11.XFetchName(self.dpy, children[i], ctypes.byref(name)) and name.value:
                text = name.value.decode(errors="replace")
                x11.XFree(name)
            found.append((children[i], text, attrs.width, attrs.height))
        if children:
            x11.XFree(children)
        return found

    def window(self, title_part):
        """The viewable top window of that title, or else (a title Xlib cannot read as text) the
        only large one."""
        shown = self.top_windows()
        for wid, name, _w, _h in shown:
            if title_part in name:
                return wid
        large = [wid for wid, _n, w, h in shown if w >= 500 and h >= 350]
        return large[0] if len(large) == 1 else None

    def picture(self, wid):
        """A digest of a grid of the window's pixels, to tell that a page changed."""
        x11 = self.x11
        image = x11.XGetImage(self.dpy, wid, 0, 0, 400, 300, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        digest = hashlib.sha256()
        for y in range(0, 300, 6):
            for x in range(0, 400, 6):
                digest.update(x11.XGetPixel(image, x, y).to_bytes(4, "little"))
        x11.XDestroyImage(image)
        return digest.hexdigest()

    def press(self, wid, keys):
        """Gives wid the keyboard and presses keys together (XTest), as a user at the window."""
        x11, xtst = self.x11, self.xtst
        x11.XRaiseWindow(self.dpy, wid)
        x11.XSetInputFocus(self.dpy, wid, 2, 0)  # RevertToParent, CurrentTime
        x11.XSync(self.dpy, 0)
        time.sleep(0.5)
        codes = [x11.XKeysymToKeycode(self.dpy, x11.XStringToKeysym(k.encode())) for k in keys]
        for code in codes:
            xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
            x11.XSync(self.dpy, 0)
            time.sleep(0.05)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
            x11.XSync(self.dpy, 0)
            time.sleep(0.05)


class WindowNode(TestNode):
    """node0 with its window shown on the private X display (the harness starts nodes minimized
    on the offscreen platform, where no page can be chosen from outside)."""

    display = None

    def args(self):
        return [a for a in super().args() if a != "-min"]

    def start(self, extra_args=None, wait=True):
        saved = {k: os.environ.get(k) for k in ("QT_QPA_PLATFORM", "DISPLAY")}
        os.environ["QT_QPA_PLATFORM"] = "xcb"
        os.environ["DISPLAY"] = self.display.name
        try:
            super().start(extra_args, wait)
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v


class Poller(threading.Thread):
    """Asks getblockcount as fast as the node answers, on a connection of its own, and keeps each
    answer's latency in milliseconds."""

    def __init__(self, node):
        super().__init__(daemon=True)
        self.node = node
        self.latencies = []
        self.stop_flag = threading.Event()
        self.paused = threading.Event()
        self.errors = 0

    def run(self):
        body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": "getblockcount", "params": []})
        headers = {"Content-Type": "application/json", "Authorization": self.node.auth_header()}
        conn = None
        end = time.monotonic() + 3600
        while not self.stop_flag.is_set() and time.monotonic() < end:
            if self.paused.is_set():
                time.sleep(0.05)
                continue
            try:
                if conn is None:
                    conn = http.client.HTTPConnection(self.node.host, self.node.rpc_port, timeout=60)
                t0 = time.perf_counter()
                conn.request("POST", "/", body=body, headers=headers)
                resp = conn.getresponse()
                resp.read()
                self.latencies.append((time.perf_counter() - t0) * 1000.0)
                if resp.getheader("Connection", "").lower() == "close":
                    conn.close()
                    conn = None
            except (OSError, http.client.HTTPException):
                self.errors += 1
                conn = None
                time.sleep(0.05)

    def take(self):
        """The latencies so far, and a fresh list from here on."""
        taken, self.latencies = self.latencies, []
        return taken


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p))]


def staked_count(node, offset):
    with open(node.debug_log(), "rb") as f:
        f.seek(offset)
        return f.read().decode(errors="replace").count("proof-of-stake block found ")


class BlockStall(FunctionalTest):
    num_nodes = 2
    coins = 10000
    blocks = 30
    batch = 500
    long_blocks = 0
    history = False
    display = None

    def setup_nodes(self):
        self.fixture = load_fixture(self.options.binary)
        if self.history:
            self.display = XDisplay(self.tmpdir)
            WindowNode.display = self.display
        for i in range(self.num_nodes):
            cls = WindowNode if (i == 0 and self.history) else TestNode
            node = cls(i, self.tmpdir, self.options.binary, [])
            seed_node(node, self.fixture)
            self.nodes.append(node)
        for n in self.nodes:
            n.start(wait=False)
        for n in self.nodes:
            n.wait_for_rpc()

    def make_block(self, node, tries=5, gap=SPACING):
        for attempt in range(tries):
            self.clock.t += gap
            self.clock.set_all()
            try:
                node.setgenerate(True, 1)
                return
            except RPCError as e:
                # A kernel search may miss at one time; the next step of the clock brings new tries.
                if e.code != -4 or attempt == tries - 1:
                    raise

    def step(self, a, b, gap=SPACING):
        """b makes one block one spacing (or gap) later; returns once a is as high."""
        self.make_block(b, gap=gap)
        height = b.getblockcount()
        wait_until(lambda: a.getblockcount() >= height, timeout=120, interval=0.02,
                   what="node0 reaching height %d" % height)

    @staticmethod
    def ensure_connected(a, b):
        if not any(p.get("addr") == b.p2p_addr and p.get("version", 0) > 0 for p in a.getpeerinfo()):
            connect_nodes(a, b)

    def fund(self, a, b):
        """A takes the fixture's stake coins (thousands of transactions of one coin each) and
        splits its own coins with sendmany in batches until it holds self.coins coins; B gets coins
        of its own from A to make the blocks with. A makes the blocks meanwhile."""
        fx = self.fixture
        import_stake_key(a, fx)
        connect_nodes(a, b)
        # Each of B's blocks spends one of its coins for good within the run (the coin stake's
        # output is too young to stake again), and B's weight should stay about the same.
        # Each block of a measured run also carries a payment of B's to A, which spends another.
        b_coins = max(B_COINS, 2 * 2 * (2 * self.blocks + self.long_blocks) + 50)
        b_value = round(min(B_COIN_VALUE, B_COINS * B_COIN_VALUE / b_coins), 2)
        to_b = [b.getnewaddress() for _ in range(b_coins)]
        for k in range(0, b_coins, 200):
            a.sendmany("stake", {addr: b_value for addr in to_b[k:k + 200]})
        self.step(b, a)
        have = len(a.listunspent())
        log("node0 holds %d coins of the stake key" % have)
        addresses = [a.getnewaddress("stake") for _ in range(self.batch)]
        # The fixture's stake key holds about 1,500 coins' worth: 100,000 outputs of 0.1 would take
        # them all, the splits then spending the new young outputs as fast as they make them, and A
        # left with nothing old enough to stake the funding's own blocks ("No stake found"). The
        # outputs take at most half of the balance, so that most of the stake key's coins stay.
        balance = float(a.getbalance())
        value = min(COIN_VALUE, int(balance * 0.5 / self.coins * 1000) / 1000.0)
        if value < 0.001:
            raise RuntimeError("node0's %.2f coins' worth cannot make %d outputs" % (balance, self.coins))
        log("node0 splits %.2f coins' worth into outputs of %.3f" % (balance, value))
        batches = 0
        stalled = 0
        # A batch spends some coins as it splits them (about a fifth of its outputs' worth), and a
        # small one may spend as many coins as it makes: the last batch overshoots a little.
        while have < self.coins and batches < 4 * self.coins // self.batch + 10:
            n = min(self.batch, max(100, (self.coins - have) * 5 // 4 + 1))
            a.sendmany("stake", {addr: value for addr in addresses[:n]})
            batches += 1
            if batches % 4 == 0:
                self.step(b, a)
            before, have = have, len(a.listunspent(0))
            log("node0 holds %d coins" % have)
            stalled = stalled + 1 if have <= before + n // 10 else 0
            if stalled >= 8:
                raise RuntimeError("node0's splits no longer add coins (%d held, %d asked)" % (have, self.coins))
        # Deep enough (ten blocks) and old enough to stake: A makes blocks from the stake key's
        # coins a quarter of an hour apart (peers time each other out after 20 minutes of silence)
        # until a day has passed.
        for k in range(STAKE_MIN_AGE // AGING_GAP + 4):
            self.step(b, a, gap=AGING_GAP)
            if k % 20 == 19:
                log("aging node0's coins: %d blocks" % (k + 1))
        sync_blocks(self.nodes)
        unspent = a.listunspent()
        log("node0 wallet: %d unspent coins, balance %s, %d transaction entries" % (
            len(unspent), a.getbalance(), len(a.listtransactions("*", 1000000))))
        return len(unspent)

    def measure(self, a, b, count, poller, label, rss_every=100):
        pid = a.process.pid
        # Every block pays A, so that each one changes A's balance and adds a row to its history,
        # as on a wallet that is paid; the address is made before the clock starts.
        pay_to = a.getnewaddress()
        offset = os.path.getsize(a.debug_log())
        # The node at rest first: its CPU over a few seconds without blocks.
        poller.take()
        idle0, idle_main0, t0 = cpu_seconds(pid), cpu_seconds(pid, pid), time.monotonic()
        time.sleep(5)
        idle_s = time.monotonic() - t0
        idle_rate = (cpu_seconds(pid) - idle0) / idle_s
        idle_main_rate = (cpu_seconds(pid, pid) - idle_main0) / idle_s
        idle_lat = poller.take()

        per_block_cpu, per_block_main, per_block_worst, wall = [], [], [], []
        rss = [(0, rss_mb(pid))]
        cpu_start, main_start = cpu_seconds(pid), cpu_seconds(pid, pid)
        rss_cpu_mark = cpu_start
        rss_rows = []
        all_lat = []
        t_start = time.monotonic()
        for k in range(count):
            b.sendtoaddress(pay_to, COIN_VALUE)
            c0, m0, w0 = cpu_seconds(pid), cpu_seconds(pid, pid), time.monotonic()
            self.step(a, b)
            time.sleep(SETTLE)
            lat = poller.take()
            all_lat.extend(lat)
            per_block_cpu.append(cpu_seconds(pid) - c0)
            per_block_main.append(cpu_seconds(pid, pid) - m0)
            per_block_worst.append(max(lat) if lat else float("nan"))
            wall.append(time.monotonic() - w0)
            if (k + 1) % rss_every == 0:
                now_cpu = cpu_seconds(pid)
                rss.append((k + 1, rss_mb(pid)))
                rss_rows.append((k + 1, rss[-1][1], (now_cpu - rss_cpu_mark) * 1000.0 / rss_every))
                rss_cpu_mark = now_cpu
                log("%s: %d blocks, RSS %.1f MB, CPU %.1f ms/block over the last %d" % (
                    label, k + 1, rss[-1][1], rss_rows[-1][2], rss_every))
        elapsed = time.monotonic() - t_start
        rss.append((count, rss_mb(pid)))
        total_cpu = cpu_seconds(pid) - cpu_start
        total_main = cpu_seconds(pid, pid) - main_start
        own = staked_count(a, offset)
        return {
            "label": label, "blocks": count, "own": own, "answers": len(all_lat),
            "worst": max(all_lat) if all_lat else float("nan"), "p99": percentile(all_lat, 0.99),
            "p50": percentile(all_lat, 0.5),
            "idle_worst": max(idle_lat) if idle_lat else float("nan"),
            "cpu": total_cpu * 1000.0 / count, "main": total_main * 1000.0 / count,
            "main_max": max(per_block_main) * 1000.0, "cpu_max": max(per_block_cpu) * 1000.0,
            # What the node spends at rest over a block's time, to set the figures against.
            "idle_cpu": idle_rate * elapsed / count * 1000.0, "idle_main": idle_main_rate * elapsed / count * 1000.0,
            "rss0": rss[0][1], "rss1": rss[-1][1],
            "rss_per_100": (rss[-1][1] - rss[0][1]) * 100.0 / count,
            "worst_blocks": sorted(per_block_worst, reverse=True)[:5],
            "rss_rows": rss_rows, "errors": poller.errors,
        }

    def start_a(self, a, staking):
        a.stop()
        a.wait_for_exit()
        a.start(["-mocktime=%d" % self.clock.t, "-staking=%d" % (1 if staking else 0), "-debug=staking"])
        self.ensure_connected(a, self.nodes[1])
        sync_blocks(self.nodes)
        if staking:
            wait_until(lambda: all(a.getstakingstatus().get(k) for k in
                                   ("haveconnections", "walletunlocked", "mintablecoins", "enoughcoins", "mnsync")),
                       timeout=240, interval=1, what="node0 ready to stake")
        # Every model of the window filled before the blocks come.
        time.sleep(3)
        if self.display is not None:
            self.show_history()

    def show_history(self):
        """node0's window on its history page, pressed as its page key; the window's picture must
        change, or the figures would be the overview's."""
        d = self.display
        wid = None
        deadline = time.monotonic() + 60
        while wid is None and time.monotonic() < deadline:
            wid = d.window("TLX-Coin - Wallet")
            if wid is None:
                time.sleep(0.5)
        if wid is None:
            raise RuntimeError("node0's window did not appear on %s: %s" % (d.name, d.top_windows()))
        before = d.picture(wid)
        d.press(wid, [XDisplay.KEY_PRESS_ALT, "4"])
        wait_until(lambda: d.picture(wid) != before, timeout=20, interval=0.5, what="node0's history page shown")
        # Its first fill and paint are not a block's work.
        time.sleep(3)
        log("node0's window shows its history page")

    def run_test(self):
        a, b = self.nodes
        fx = self.fixture
        start = max(int(time.time()) - 3 * 86400, int(fx["tip_time"]) + SPACING)
        self.clock = ChainClock(self.nodes, start=start)
        self.clock.set_all()
        coins = self.fund(a, b)

        results = []
        for staking in (False, True):
            label = "staking on" if staking else "staking off"
            self.start_a(a, staking)
            poller = Poller(a)
            poller.start()
            try:
                results.append(self.measure(a, b, self.blocks, poller, label))
                if self.long_blocks and not staking:
                    # Without the poller, whose answers cost the node more CPU than the blocks do.
                    poller.paused.set()
                    results.append(self.measure(a, b, self.long_blocks, poller, label + ", long"))
                    poller.paused.clear()
            finally:
                poller.stop_flag.set()
                poller.join(timeout=70)

        print()
        print("block stall of a window node: %d coins in node0's wallet, %s, binary %s" % (
            coins, "history page shown (Xvfb)" if self.history else "overview (offscreen, minimized)",
            self.options.binary))
        print("machine load: %s" % " ".join("%.2f" % x for x in os.getloadavg()))
        head = ("side", "blocks", "own", "answers", "worst ms", "p99 ms", "p50 ms", "rest worst",
                "CPU/blk", "max", "rest CPU", "net CPU", "main/blk", "max", "rest main", "net main",
                "RSS MB", "RSS /100")
        print(("%-19s" + " %9s" * (len(head) - 1)) % head)
        for r in results:
            print(("%-19s %9d %9d %9d" + " %9.1f" * 13 + " %+9.1f") % (
                r["label"], r["blocks"], r["own"], r["answers"], r["worst"], r["p99"], r["p50"], r["idle_worst"],
                r["cpu"], r["cpu_max"], r["idle_cpu"], r["cpu"] - r["idle_cpu"],
                r["main"], r["main_max"], r["idle_main"], r["main"] - r["idle_main"],
                r["rss1"], r["rss_per_100"]))
        for r in results:
            print("%s: worst getblockcount of the five worst blocks ms: %s; poller errors %d" % (
                r["label"], ", ".join("%.1f" % x for x in r["worst_blocks"]), r["errors"]))
            for blocks, rss, cpu in r["rss_rows"]:
                print("  after %5d blocks: RSS %.1f MB, CPU %.1f ms/block over the last 100" % (blocks, rss, cpu))
        print("CPU and main: ms of CPU time per block of the process and of its main thread (the window's); "
              "rest: the node without blocks (the poller still asking) over a block's time, its worst answer over "
              "5 s; net: per block less rest. own: blocks node0 staked itself. Each block is followed by %.1f s "
              "for the window's polls." % SETTLE)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--coins", type=int, default=10000)
    parser.add_argument("--blocks", type=int, default=30)
    parser.add_argument("--batch", type=int, default=500, help="outputs per sendmany")
    parser.add_argument("--long", action="store_true", help="also a long run with staking off for RSS")
    parser.add_argument("--long-blocks", type=int, default=1000)
    parser.add_argument("--history", action="store_true",
                        help="node0's window shown on a private Xvfb display, on its history page")
    known, rest = parser.parse_known_args()
    sys.argv = [sys.argv[0]] + rest
    BlockStall.coins = known.coins
    BlockStall.blocks = known.blocks
    BlockStall.batch = known.batch
    BlockStall.long_blocks = known.long_blocks if known.long else 0
    BlockStall.history = known.history
    test = BlockStall()
    try:
        test.main()
    finally:
        if test.display is not None:
            test.display.close()
