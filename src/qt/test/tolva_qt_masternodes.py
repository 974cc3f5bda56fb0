#!/usr/bin/env python3
"""The masternode page of tolva-qt against a network of real processes (run under xvfb-run).

Four processes on loopback: W, tolva-qt on the virtual X display with its test hook, is the
controller wallet: it holds two 1000 TLX collaterals and its masternode.conf names two cold
masternodes. M and N are headless masternodes (masternode=1 and their masternode keys, no
coins); O is a plain node. On W's masternode page, driven through its widgets over the test
hook (TOLVA_QT_TEST_HOOK) and never through screen positions: the own tab lists both lines as
"MISSING" and the network tab no masternode; "Start alias" on M's row, answered in its boxes,
announces M, whose process then reports itself started, M's row shows its list entry and the
network tab lists M as the plain node does; "Start MISSING" starts N alone, and both tabs
show both masternodes. Each state of the page is saved as a screenshot and checked for its
size and for content.

Every wait is bounded; every process is stopped and the temporary directory removed.

    tolva_qt_masternodes.py --binary PATH --outdir DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "test", "functional"))

from tolva_qt_walk import Hook, plain  # noqa: E402
from tolva_qt_xvfb import Display, check_screenshot, painted  # noqa: E402
from harness.chain import ChainClock  # noqa: E402
from harness.framework import connect_nodes, sync_blocks  # noqa: E402
from harness.node import TestNode, wait_until  # noqa: E402

START_TIMEOUT = 120
STOP_TIMEOUT = 120
STEP_TIMEOUT = 60
# The whole run, well above its usual minute: past it every process is killed, so that a wait on
# one of them (the display included, which a stuck client can hold) ends in a failure.
RUN_TIMEOUT = 420
STARTED = "Masternode successfully started"
# The states of an entry just announced and pinging.
LISTED = ("PRE_ENABLED", "ENABLED")
MY_TABLE = "MasternodeList/tableWidgetMyMasternodes"
ALL_TABLE = "MasternodeList/tableWidgetMasternodes"


def assert_eq(a, b, what):
    if a != b:
        raise AssertionError("%s: %r != %r" % (what, a, b))


class Network:
    def __init__(self, binary, outdir, root):
        self.binary = binary
        self.outdir = outdir
        self.root = root
        self.home = os.path.join(root, "home")
        os.makedirs(self.home, mode=0o700)
        self.hook_path = os.path.join(root, "hook")
        self.display = Display()
        self.shots = 0
        self.proc = None
        self.hook = None
        self.log = None
        args = ["-txindex=1", "-debug=masternode"]
        self.w, self.m, self.n, self.o = (TestNode(i, root, binary, args) for i in range(4))
        # A masternode's address is its masternode address: announced as its own external
        # address it would count as local and fail its inbound check.
        for mn in (self.m, self.n):
            plain_args = mn.args
            mn.args = lambda plain_args=plain_args: [x for x in plain_args() if not x.startswith("-externalip=")]
        self.nodes = [self.w, self.m, self.n, self.o]

    # --- the controller on the display --------------------------------------------------

    def start_gui(self):
        """W again, now as the desktop program on the display with its test hook: the headless
        node's command line without -min, in a home of its own whose settings show the
        masternode page."""
        config = os.path.join(self.home, ".config")
        os.makedirs(os.path.join(config, "TLX"), exist_ok=True)
        with open(os.path.join(config, "TLX", "tolva-Qt-testnet.conf"), "w") as f:
            f.write("[General]\nfShowMasternodesTab=true\n")
        env = dict(os.environ)
        env.update({"QT_QPA_PLATFORM": "xcb", "HOME": self.home, "XDG_CONFIG_HOME": config,
                    "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                    "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
                    "XDG_RUNTIME_DIR": self.home, "TOLVA_QT_TEST_HOOK": self.hook_path})
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.log = open(os.path.join(self.root, "program-output.txt"), "ab")
        args = [a for a in self.w.args() if a != "-min"] + ["-printtoconsole=0"]
        self.proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.w.process = self.proc
        self.w.conn = None
        self.hook = Hook(self.hook_path, self.proc)
        win = self.hook.window("NorvaneGUI", timeout=START_TIMEOUT)
        self.w.wait_for_rpc()
        return win

    def shot(self, name, window, min_size=(200, 100)):
        """Saves and checks a screenshot of the window (as reported by the hook)."""
        self.shots += 1
        label = "%02d-%s" % (self.shots, name)
        self.hook.must("raise", path=window["class"])
        deadline = time.monotonic() + STEP_TIMEOUT
        rows = None
        w = window
        while time.monotonic() < deadline:
            w = next((x for x in self.hook.windows() if x["winid"] == window["winid"]), None)
            if w is None:
                raise AssertionError("%s: the window went away" % label)
            rows = self.display.grab(int(w["winid"]), w["width"], w["height"])
            if rows and painted(rows):
                break
            time.sleep(0.1)
        if not rows:
            raise AssertionError("%s: the window could not be read" % label)
        if w["width"] < min_size[0] or w["height"] < min_size[1]:
            raise AssertionError("%s: %dx%d, smaller than %r" % (label, w["width"], w["height"], min_size))
        check_screenshot(label, rows, (w["width"], w["height"]), self.outdir)

    def box(self, title, button, name, expect=()):
        """Waits for the visible message box titled title whose text holds every string of
        expect, saves its screenshot and presses button; the box's text."""
        h = self.hook
        deadline = time.monotonic() + STEP_TIMEOUT
        seen = []
        while time.monotonic() < deadline:
            box = next((w for w in h.windows() if w["class"] == "QMessageBox" and w["title"] == title), None)
            if box is not None:
                text = plain(h.text("QMessageBox/qt_msgbox_label"))
                if all(plain(e) in text for e in expect):
                    self.shot(name, box, (100, 50))
                    h.must("click", path="QMessageBox/QPushButton", text=button)
                    return text
                seen.append(text)
            time.sleep(0.05)
        raise AssertionError("no box %r saying %r (seen: %r; windows: %r)"
                             % (title, expect, seen[-1:], [(w["class"], w["title"]) for w in h.windows()]))

    def table(self, path):
        """The table's rows, each a dictionary by column heading."""
        view = self.hook.must("rows", path=path)["view"]
        return [dict(zip(view["headers"], r)) for r in view["rows"]]

    def tab(self, name):
        self.hook.must("select", path="MasternodeList/tabWidget", value=name)
        self.hook.until(lambda: self.hook.get("MasternodeList/" + name)["visible"], "the tab " + name)

    def tick_until(self, predicate, what, timeout=STEP_TIMEOUT):
        """Moves every node's clock on by a few seconds at a time (the page refreshes on the
        node's clock) until predicate holds."""
        def step():
            self.clock.t += 3
            self.clock.set_all()
            return predicate()
        wait_until(step, timeout=timeout, interval=0.3, what=what)

    # --- the run ------------------------------------------------------------------------

    def prepare(self):
        """The network with W headless: keys, coins, collaterals, masternode.conf."""
        w, m, n, o = self.nodes
        for node in (w, o):
            node.start(wait=False)
        for node in (w, o):
            node.wait_for_rpc()
        # The chain ends a few minutes before the present: the page stamps its first refreshes
        # with the real time at its start, and then finds the nodes' clock set back.
        self.clock = ChainClock([w, o], start=int(time.time()) - 60 * 50)
        self.clock.set_all()
        self.keys = [w.masternode("genkey"), w.masternode("genkey")]
        for mn, key in zip((m, n), self.keys):
            with open(os.path.join(mn.datadir, "tolva.conf"), "a") as f:
                f.write("masternode=1\nmasternodeprivkey=%s\nmasternodeaddr=%s\n" % (key, mn.p2p_addr))
            mn.start(wait=False)
        for mn in (m, n):
            mn.wait_for_rpc()
        self.clock.nodes = self.nodes
        self.clock.set_all()
        self.connect_all()
        self.clock.mine(w, 30, sync=[m, n, o])
        self.collaterals = [w.sendtoaddress(w.getnewaddress(), 1000) for _ in range(2)]
        self.clock.mine(w, 15, sync=[m, n, o])
        outputs = w.masternode("outputs")
        assert_eq(sorted(outputs), sorted(self.collaterals), "the collaterals are the wallet's masternode outputs")
        self.outpoints = ["%s-%s" % (c, outputs[c]) for c in self.collaterals]
        w.stop()
        with open(os.path.join(w.datadir, "regtest", "masternode.conf"), "w") as f:
            for i, (mn, key, c) in enumerate(zip((m, n), self.keys, self.collaterals)):
                f.write("mn%d %s %s %s %s\n" % (i + 1, mn.p2p_addr, key, c, outputs[c]))

    def connect_all(self):
        for node in (self.m, self.n, self.o):
            connect_nodes(node, self.w)

    def own_rows(self):
        return {r["Alias"]: r for r in self.table(MY_TABLE)}

    def network_rows(self):
        return {r["Address"]: r for r in self.table(ALL_TABLE)}

    def expect_listed(self, mn, row, what):
        """row shows the list entry of mn, as the plain node has it too."""
        outpoint = self.outpoints[(self.m, self.n).index(mn)]
        wait_until(lambda: outpoint in self.o.masternodelist("pubkey"), timeout=STEP_TIMEOUT, interval=0.3,
                   what="the plain node lists " + mn.p2p_addr)
        assert_eq(row["Address"], mn.p2p_addr, what + ": the address")
        assert_eq(row["Pubkey"], self.o.masternodelist("pubkey")[outpoint], what + ": the collateral address")
        assert row["Status"] in LISTED, "%s: the status %r" % (what, row["Status"])
        assert_eq(int(row["Protocol"]), int(self.o.masternodelist("protocol")[outpoint]), what + ": the protocol")

    def start_alias(self, alias):
        h = self.hook
        rows = self.table(MY_TABLE)
        index = [r["Alias"] for r in rows].index(alias)
        h.must("select", path=MY_TABLE, value=index)
        h.until(lambda: h.get("MasternodeList/startButton")["enabled"], "Start alias offered for the selected row")
        h.must("click", path="MasternodeList/startButton")
        self.box("Confirm masternode start", "Yes", "confirm-start-" + alias,
                 ("Are you sure you want to start masternode %s?" % alias,))
        text = self.box("", "OK", "started-" + alias, ("Alias: " + alias,))
        assert plain("Successfully started masternode.") in text, text
        h.gone("QMessageBox")

    def run(self):
        w, m, n, o = self.nodes
        self.prepare()
        win = self.start_gui()
        h = self.hook
        self.clock.set_all()
        self.connect_all()
        sync_blocks(self.nodes)

        h.must("invoke", path="NorvaneGUI", method="gotoMasternodePage")
        h.until(lambda: h.get("WalletView/MasternodeList")["visible"], "the masternode page")
        assert_eq(h.text("MasternodeList/tabWidget"), "My Masternodes", "the first tab is current")

        # Before any start: the own lines are missing, the network lists none.
        h.until(lambda: len(self.table(MY_TABLE)) == 2, "both lines of masternode.conf on the own tab")
        mine = self.own_rows()
        for alias, mn in (("mn1", m), ("mn2", n)):
            assert_eq((mine[alias]["Address"], mine[alias]["Protocol"], mine[alias]["Status"], mine[alias]["Pubkey"]),
                      (mn.p2p_addr, "-1", "MISSING", ""), "the line %s before the start" % alias)
        assert not h.get("MasternodeList/startButton")["enabled"], "Start alias waits for a selected row"
        self.shot("own-missing", win, (880, 550))
        self.tab("tabAllMasternodes")
        self.tick_until(lambda: h.text("MasternodeList/countLabel") == "0", "the network tab refreshed")
        assert_eq(self.table(ALL_TABLE), [], "no masternode in the network before the start")
        assert_eq(o.masternodelist("addr"), {}, "nor in the plain node's list")

        # "Start alias" on M's line.
        self.tab("tabMyMasternodes")
        self.start_alias("mn1")
        mine = self.own_rows()
        self.expect_listed(m, mine["mn1"], "mn1 after its start")
        assert_eq(mine["mn2"]["Status"], "MISSING", "mn2 is not started with it")
        self.shot("own-one-started", win, (880, 550))
        wait_until(lambda: m.masternode("status")["status"] == STARTED, timeout=STEP_TIMEOUT, interval=0.5,
                   what="M reports itself started")
        self.tab("tabAllMasternodes")
        self.tick_until(lambda: list(self.network_rows()) == [m.p2p_addr], "M on the network tab")
        self.expect_listed(m, self.network_rows()[m.p2p_addr], "M on the network tab")
        assert_eq(h.text("MasternodeList/countLabel"), "1", "the node count")
        self.shot("network-one", win, (880, 550))

        # "Start MISSING" once W's list is synced: N alone.
        self.tick_until(lambda: w.mnsync("status")["RequestedMasternodeAssets"] not in (0, 1, 2, 998),
                        "W's masternode list synced")
        self.tab("tabMyMasternodes")
        h.must("click", path="MasternodeList/startMissingButton")
        self.box("Confirm missing masternodes start", "Yes", "confirm-start-missing",
                 ("Are you sure you want to start MISSING masternodes?",))
        self.box("", "OK", "started-missing", ("Successfully started 1 masternodes, failed to start 0, total 1",))
        h.gone("QMessageBox")
        wait_until(lambda: n.masternode("status")["status"] == STARTED, timeout=STEP_TIMEOUT, interval=0.5,
                   what="N reports itself started")
        mine = self.own_rows()
        self.expect_listed(m, mine["mn1"], "mn1 after start-missing")
        self.expect_listed(n, mine["mn2"], "mn2 after start-missing")
        self.shot("own-both-started", win, (880, 550))
        self.tab("tabAllMasternodes")
        self.tick_until(lambda: sorted(self.network_rows()) == sorted([m.p2p_addr, n.p2p_addr]),
                        "M and N on the network tab")
        listed = self.network_rows()
        self.expect_listed(m, listed[m.p2p_addr], "M on the network tab")
        self.expect_listed(n, listed[n.p2p_addr], "N on the network tab")
        assert_eq(h.text("MasternodeList/countLabel"), "2", "the node count")
        self.shot("network-both", win, (880, 550))

        self.display.close_window(int(win["winid"]))
        try:
            code = self.proc.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end after its window was closed")
        assert_eq(code, 0, "the exit code after closing the window")

    def watchdog(self):
        """Kills every process of the run once RUN_TIMEOUT has passed; set the event returned
        to call it off."""
        done = threading.Event()

        def fire():
            if done.wait(RUN_TIMEOUT):
                return
            print("the run took more than %d s: its processes are killed" % RUN_TIMEOUT, flush=True)
            for p in [self.proc] + [node.process for node in self.nodes]:
                if p is not None and p.poll() is None:
                    p.kill()
        threading.Thread(target=fire, daemon=True).start()
        return done

    def cleanup(self):
        if self.hook:
            self.hook.close()
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.log:
            self.log.close()
        for node in (self.m, self.n, self.o, self.w):
            if node.process is self.proc:
                continue
            try:
                node.stop(timeout=60)
            except Exception as e:
                print("stopping node%d: %s" % (node.index, e))
                node.kill()
        self.display.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--outdir", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    for name in os.listdir(args.outdir):
        if name.endswith(".png"):
            os.remove(os.path.join(args.outdir, name))
    root = tempfile.mkdtemp(prefix="tolva-qt-mn-")
    net = Network(args.binary, args.outdir, root)
    ok = False
    started = time.monotonic()
    done = net.watchdog()
    try:
        net.run()
        ok = True
    except Exception:
        traceback.print_exc()
    finally:
        done.set()
        net.cleanup()
    if not ok:
        paths = ["program-output.txt"] + [os.path.join("node%d" % i, "regtest", "debug.log") for i in range(4)]
        for name in paths:
            path = os.path.join(root, name)
            if os.path.exists(path):
                lines = open(path, errors="replace").read().splitlines()
                print("--- the last lines of %s:\n%s" % (name, "\n".join(lines[-40:])))
    if args.keep:
        print("kept: " + root)
    else:
        shutil.rmtree(root, ignore_errors=True)
    print("masternode page: %s in %.0f s (%d screenshots in %s)"
          % ("passed" if ok else "FAILED", time.monotonic() - started, net.shots, args.outdir))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
