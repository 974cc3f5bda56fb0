#!/usr/bin/env python3
"""A new user's first sessions with tolva-qt on a virtual X display (run under xvfb-run).

The program runs with the xcb platform in a temporary home and is driven through its widgets
and their slots over the test hook (TOLVA_QT_TEST_HOOK), never through screen positions. A
second regtest node, headless, pays it. The walk: the data-directory chooser answered, the
splash, the main window; a receive request with its QR code; coins from the other node seen on
the overview and in the history (read at three window widths, one of the amounts as wide as
they come), and every wallet page at 800x600, below the pages' own minimum, and at 1280x1024; a send back through the send page and its confirmation box; both address books
from the File menu;
the wallet encrypted (the program stops), started again, unlocked for a send, locked; the
console running a command; the block explorer on the new block; settings changed in the options
dialog (the unit, the masternode page) that survive a restart; the masternode page; the window
closed (exit code 0).

Every step saves a screenshot of the window it concerns into the output directory, read from
the X server, and checks its size and that it is not blank, and checks the widgets' state: with
each screenshot, every visible button has text or a picture, no label is cut off, no row of a
list is narrower than it needs and no amount or date in a table is shortened or out of view
(the program's own audit over the test hook).
Every wait is bounded; every process is stopped and the temporary directory removed.

    tolva_qt_walk.py --binary PATH --outdir DIR
"""

import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
from decimal import Decimal

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "test", "functional"))

from tolva_qt_xvfb import Display, check_screenshot, painted  # noqa: E402
from harness.chain import ChainClock  # noqa: E402
from harness.framework import connect_nodes, sync_mempools  # noqa: E402
from harness.node import RPCError, TestNode, wait_until  # noqa: E402

START_TIMEOUT = 120
STOP_TIMEOUT = 120
STEP_TIMEOUT = 60
PASSPHRASE = "a walk in the park 7"
COIN = 100000000
# The overview's markers of a wallet that is not yet in step with the chain.
# The label the sends give the other node's addresses in the address book.
SENT_LABEL = "the other node"
OUT_OF_SYNC = ("labelWalletStatus", "labelTransactionsStatus")
# A payment whose amount and date are as wide as the history shows them.
WIDE_AMOUNT = Decimal("12345.67801910")
# The window widths the history is read at.
WIDTHS = (800, 960, 1280)
# The window sizes every page is read at: below the pages' own minimum, and a large screen.
SCREENS = ((800, 600), (1280, 1024))
# The wallet's pages: the main window's slot and the page's class.
PAGES = (("gotoOverviewPage", "OverviewPage"), ("gotoSendCoinsPage", "SendCoinsDialog"),
         ("gotoReceiveCoinsPage", "ReceiveCoinsDialog"), ("gotoHistoryPage", "TransactionView"))


def plain(text):
    """The text a user reads: no markup, no blanks (amounts use thin spaces between thousands)."""
    return re.sub(r"\s|\u2009", "", re.sub(r"<[^>]*>", "", text))


def amount(value):
    return Decimal(str(value))


class Hook:
    """One connection to the program's test hook."""

    def __init__(self, path, proc, timeout=START_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            if proc.poll() is not None:
                raise AssertionError("the program ended (code %s) before its test hook answered" % proc.returncode)
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise AssertionError("no test hook at %s" % path)
                time.sleep(0.05)
        self.sock.settimeout(STEP_TIMEOUT)
        self.buf = b""

    def close(self):
        self.sock.close()

    def call(self, cmd, **kw):
        kw["cmd"] = cmd
        self.sock.sendall(json.dumps(kw).encode() + b"\n")
        while b"\n" not in self.buf:
            data = self.sock.recv(65536)
            if not data:
                raise AssertionError("the test hook closed the connection during %s" % cmd)
            self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def must(self, cmd, **kw):
        res = self.call(cmd, **kw)
        if not res.get("ok"):
            raise AssertionError("%s %r: %s" % (cmd, kw, res.get("error")))
        return res

    def get(self, path, **kw):
        return self.must("get", path=path, **kw)["widget"]

    def text(self, path):
        return self.get(path)["text"]

    def windows(self):
        return self.must("windows")["windows"]

    def window(self, cls, timeout=STEP_TIMEOUT):
        """The visible top-level window of class cls, once it is there."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for w in self.windows():
                if w["class"] == cls:
                    return w
            time.sleep(0.05)
        raise AssertionError("no %s window (windows: %r)" % (cls, [w["class"] for w in self.windows()]))

    def gone(self, cls, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not any(w["class"] == cls for w in self.windows()):
                return
            time.sleep(0.05)
        raise AssertionError("the %s window stays open" % cls)

    def until(self, predicate, what, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.1)
        raise AssertionError("timed out waiting for %s" % what)


class Walk:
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
        # The program's RPC address, credentials and data directory; it is started by hand.
        self.a = TestNode(0, root, binary)
        self.b = TestNode(1, root, binary, ["-splash=0"])

    # --- the program ------------------------------------------------------------------

    def args(self):
        """The program's command line: no -datadir, so that the chooser and then the stored
        choice decide it."""
        a = self.a
        return [self.binary, "-regtest", "-server", "-listen", "-bind=%s:%d" % (a.host, a.p2p_port),
                "-port=%d" % a.p2p_port, "-externalip=" + a.host, "-rpcbind=" + a.host,
                "-rpcport=%d" % a.rpc_port, "-rpcallowip=127.0.0.0/8", "-discover=0", "-dnsseed=0",
                "-upnp=0", "-staking=0", "-logtimestamps", "-printtoconsole=0"]

    def start(self):
        env = dict(os.environ)
        env.update({"QT_QPA_PLATFORM": "xcb", "HOME": self.home,
                    "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                    "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                    "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
                    "XDG_RUNTIME_DIR": self.home, "TOLVA_QT_TEST_HOOK": self.hook_path})
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.log = open(os.path.join(self.root, "program-output.txt"), "ab")
        self.proc = subprocess.Popen(self.args(), env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self.a.process = self.proc
        self.a.conn = None
        self.hook = Hook(self.hook_path, self.proc)

    def wait_exit(self, what):
        try:
            code = self.proc.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end after %s" % what)
        self.hook.close()
        self.log.close()
        if code != 0:
            raise AssertionError("exit code %d after %s" % (code, what))
        self.a.conn = None

    def main_window(self):
        w = self.hook.window("NorvaneGUI", timeout=START_TIMEOUT)
        self.a.wait_for_rpc()
        return w

    def shot(self, name, window, min_size=(200, 100)):
        """Saves and checks a screenshot of the window (as reported by the hook)."""
        self.shots += 1
        label = "%02d-%s" % (self.shots, name)
        self.hook.must("raise", path=window["class"])
        deadline = time.monotonic() + STEP_TIMEOUT
        rows = None
        while time.monotonic() < deadline:
            w = next((x for x in self.hook.windows() if x["winid"] == window["winid"]), None)
            if w is None:
                raise AssertionError("%s: the window went away" % label)
            rows = self.display.grab(int(w["winid"]), w["width"], w["height"])
            if rows and painted(rows):
                break
            time.sleep(0.1)
        if not rows:
            raise AssertionError("%s: the window could not be read: %r of %r" % (label, w, self.hook.windows()))
        if w["width"] < min_size[0] or w["height"] < min_size[1]:
            raise AssertionError("%s: %dx%d, smaller than %r" % (label, w["width"], w["height"], min_size))
        check_screenshot(label, rows, (w["width"], w["height"]), self.outdir)
        self.audit(label, window)

    def audit(self, label, window, whole_columns=("Amount", "Date")):
        """What the screenshot cannot tell: every visible button of the window has text or a
        picture, no label (plain or rich, one line or wrapped) is cut off by its own size or by
        the page's scrolling, no row of a list is narrower than it needs, and no cell of a column
        whose heading starts with one of whole_columns is shortened or out of view."""
        a = self.hook.must("audit", path=window["class"])["audit"]
        problems = ["a button with neither text nor picture: %s" % b for b in a["bare_buttons"]]
        problems += ["a label cut off, %s: %s %r (%d px in %d)" % (l["kind"], l["where"], l["text"], l["need"], l["room"])
                     for l in a["clipped_labels"]]
        # A list's rows are an amount and a date each (the overview's recent transactions).
        problems += ["a %s cut off: %s column %r row %d %r (%d px in %d%s%s)"
                     % ("row" if c["column"] == "List" else "cell", c["where"], c["column"], c["row"], c["text"],
                        c["need"], c["room"], ", beyond the view" if c["beyond"] else "",
                        ", out of view" if c["hidden"] else "")
                     for c in a["clipped_cells"]
                     if c["column"] == "List" or c["column"].startswith(tuple(whole_columns))]
        if problems:
            raise AssertionError("%s:\n  %s" % (label, "\n  ".join(problems)))

    def box(self, title, button, name, expect=()):
        """Waits for the message box titled title, saves its screenshot, checks that its text
        holds every string of expect and presses button; the box's text."""
        h = self.hook
        deadline = time.monotonic() + STEP_TIMEOUT
        box = None
        while time.monotonic() < deadline and box is None:
            box = next((w for w in h.windows() if w["class"] == "QMessageBox" and w["title"] == title), None)
            time.sleep(0.05)
        if box is None:
            raise AssertionError("no box %r (windows: %r)" % (title, [(w["class"], w["title"]) for w in h.windows()]))
        text = plain(h.text("QMessageBox/qt_msgbox_label"))
        for e in expect:
            if plain(e) not in text:
                raise AssertionError("the box %r does not say %r: %r" % (title, e, text))
        self.shot(name, box, (100, 50))
        h.must("click", path="QMessageBox/QPushButton", text=button)
        return text

    def connect(self):
        """The other node connects to the program; both ends finish the handshake."""
        connect_nodes(self.b, self.a)
        wait_until(lambda: self.a.getpeerinfo() and all(p.get("version", 0) > 0 for p in self.a.getpeerinfo()),
                   timeout=STEP_TIMEOUT, what="the program's end of the handshake")

    def page(self, slot, cls):
        """Goes to a page of the main window through its slot; the page shown."""
        self.hook.must("invoke", path="NorvaneGUI", method=slot)
        self.hook.until(lambda: self.hook.get(cls)["visible"], "the %s page" % cls)

    # --- the walk -----------------------------------------------------------------------

    def first_start(self):
        h = None
        self.start()
        h = self.hook
        intro = h.window("Intro")
        # The temporary home's default is offered; the user picks the prepared directory.
        assert h.text("Intro/dataDirectory").endswith(".tolva"), h.text("Intro/dataDirectory")
        h.must("set", path="Intro/dataDirCustom", value=True)
        h.must("set", path="Intro/dataDirectory", value=self.a.datadir)
        self.shot("intro", intro)
        # The node starts in about a second, and the splash goes with it: held until it has
        # been seen painted, so that a busy machine cannot miss it.
        h.must("holdsplash")
        h.must("click", path="Intro/buttonBox/QPushButton", text="OK")

        # The splash, while the node starts.
        splash_seen = False
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline and not splash_seen:
            splash = next((w for w in h.windows() if w["class"] == "SplashScreen"), None)
            if splash:
                rows = self.display.grab(int(splash["winid"]), splash["width"], splash["height"])
                if rows and painted(rows):
                    self.shots += 1
                    check_screenshot("%02d-splash" % self.shots, rows, (splash["width"], splash["height"]), self.outdir)
                    splash_seen = True
            time.sleep(0.02)
        h.must("releasesplash")
        if not splash_seen:
            raise AssertionError("the splash screen was not seen")

        win = self.main_window()
        h.until(lambda: h.get("labelBalance")["visible"], "the overview")
        assert "[regtest]" in win["title"], win["title"]
        # A first start opens at the default size, as wide as the pages need where they need more.
        min_width = h.get("NorvaneGUI")["min_width"]
        assert_eq((win["width"], win["height"]), (max(880, min_width), 550), "the window's first size")
        # The chain stands at its old genesis block: the overview says it is out of sync.
        h.until(lambda: all(h.get(n)["visible"] for n in OUT_OF_SYNC), "the out-of-sync markers")
        self.shot("overview-empty", win, (880, 550))
        assert_eq(amount(self.a.getbalance()), Decimal(0), "a new wallet is empty")
        # The chosen directory is the one the node uses.
        assert os.path.exists(os.path.join(self.a.datadir, "regtest", "wallet.dat")), "the wallet is in the chosen directory"
        return win

    def receive(self, win):
        h = self.hook
        self.page("gotoReceiveCoinsPage", "ReceiveCoinsDialog")
        h.must("set", path="ReceiveCoinsDialog/reqLabel", value="from the other node")
        h.must("setproperty", path="ReceiveCoinsDialog/reqAmount", name="value", value=1000 * COIN)
        self.shot("receive-form", win)
        h.must("click", path="ReceiveCoinsDialog/receiveButton")
        dlg = h.window("ReceiveRequestDialog")
        h.until(lambda: h.get("ReceiveRequestDialog/lblQRCode")["pixmap"], "the QR code")
        uri = h.text("ReceiveRequestDialog/outUri")
        self.shot("receive-request", dlg)
        m = re.search(r"tolva:([1-9A-HJ-NP-Za-km-z]+)\?amount=1000", uri)
        if not m:
            raise AssertionError("the request shows no payment URI for 1000 TLX: %r" % uri)
        address = m.group(1)
        assert self.a.validateaddress(address)["ismine"], "the requested address is the wallet's"
        rows = h.must("rows", path="ReceiveCoinsDialog/recentRequestsView")["view"]["rows"]
        assert any("from the other node" in " ".join(r) for r in rows), rows
        h.must("invoke", path="ReceiveRequestDialog", method="accept")
        h.gone("ReceiveRequestDialog")
        return address

    def get_coins(self, win, address):
        h = self.hook
        a, b = self.a, self.b
        self.clock = ChainClock([a, b])
        self.clock.set_all()
        self.connect()
        self.clock.mine(b, 30, sync=[a])
        self.paid = b.sendtoaddress(address, 1000)
        sync_mempools([a, b])
        self.clock.mine(b, 1, sync=[a])
        assert_eq(amount(a.getbalance()), Decimal(1000), "the payment arrived")

        self.page("gotoOverviewPage", "OverviewPage")
        h.until(lambda: plain(h.text("labelBalance")).startswith("1000.00"), "the balance on the overview")
        # In step with the chain now: the markers are gone.
        h.until(lambda: not any(h.get(n)["visible"] for n in OUT_OF_SYNC), "the out-of-sync markers gone")
        self.shot("overview-paid", win)
        rows = h.must("rows", path="OverviewPage/listTransactions")["view"]
        assert rows["count"] >= 1, rows

        # A second payment, as wide as amounts get in the history.
        self.paid_wide = b.sendtoaddress(address, float(WIDE_AMOUNT))
        sync_mempools([a, b])
        self.clock.mine(b, 1, sync=[a])
        assert_eq(amount(a.getbalance()), Decimal(1000) + WIDE_AMOUNT, "the wide payment arrived")

        # The history, at every width, with both payments whole in it (the audit of each
        # screenshot checks that no amount or date is cut).
        h.must("invoke", path="NorvaneGUI", method="gotoHistoryPage")
        h.until(lambda: h.get("WalletView/transactionView")["visible"], "the history page")
        h.until(lambda: h.must("rows", path="WalletView/transactionView")["view"]["count"] >= 2, "the history")
        rows = h.must("rows", path="WalletView/transactionView")["view"]["rows"]
        assert any("1000.00" in plain(" ".join(r)) for r in rows), rows
        assert any(str(WIDE_AMOUNT) in plain(" ".join(r)) for r in rows), rows
        for width in WIDTHS:
            h.must("resize", path="NorvaneGUI", width=width, height=700)
            win = h.window("NorvaneGUI")
            assert_eq(win["width"], width, "the window's width")
            self.shot("history-%d" % width, win)
        # Every page on the smallest screen a user has and on a large one: where a page needs
        # more room than the window has it scrolls, and nothing on screen is cut.
        for width, height in SCREENS:
            h.must("resize", path="NorvaneGUI", width=width, height=height)
            win = h.window("NorvaneGUI")
            assert_eq((win["width"], win["height"]), (width, height), "the window's size")
            for slot, cls in PAGES:
                self.page(slot, cls)
                self.shot("%s-%dx%d" % (cls, width, height), win, (width, height))
        self.page("gotoOverviewPage", "OverviewPage")
        h.must("resize", path="NorvaneGUI", width=880, height=550)

    def send_back(self, win, value, name, unlock=False):
        """Pays value TLX to the other node through the send page; the new transaction's id."""
        h = self.hook
        b_address = self.b.getnewaddress()
        before = set(self.a.getrawmempool())
        self.page("gotoSendCoinsPage", "SendCoinsDialog")
        h.must("set", path="SendCoinsDialog/SendCoinsEntry/payTo", value=b_address)
        h.must("set", path="SendCoinsDialog/SendCoinsEntry/addAsLabel", value="%s %d" % (SENT_LABEL, value))
        h.must("setproperty", path="SendCoinsDialog/SendCoinsEntry/payAmount", name="value", value=value * COIN)
        self.shot(name + "-form", win)
        h.must("click", path="SendCoinsDialog/sendButton")
        if unlock:
            dlg = h.window("AskPassphraseDialog")
            assert h.get("AskPassphraseDialog/passEdit1")["visible"], "the unlock dialog asks for the passphrase"
            h.must("set", path="AskPassphraseDialog/passEdit1", value=PASSPHRASE)
            self.shot(name + "-unlock", dlg)
            h.must("click", path="AskPassphraseDialog/buttonBox/QPushButton", text="OK")
            h.gone("AskPassphraseDialog")
        self.box("Confirm send coins", "Yes", name + "-confirm", ("%d.00000000" % value, b_address))
        h.until(lambda: set(self.a.getrawmempool()) - before, "the send in the memory pool")
        txid = (set(self.a.getrawmempool()) - before).pop()
        # The form is cleared for the next payment.
        h.until(lambda: h.text("SendCoinsDialog/SendCoinsEntry/payTo") == "", "the form cleared")
        sync_mempools([self.a, self.b])
        self.clock.mine(self.b, 1, sync=[self.a])
        assert_eq(self.b.gettransaction(txid)["confirmations"], 1, "the other node has the payment")
        assert_eq(amount(self.b.getreceivedbyaddress(b_address)), Decimal(value), "the amount paid")
        return txid

    def address_books(self):
        """Both address books from the File menu, each a list to edit, with its own rows."""
        h = self.hook
        for action, title, label in (("usedSendingAddressesAction", "Sending addresses", SENT_LABEL + " 100"),
                                     ("usedReceivingAddressesAction", "Receiving addresses", "from the other node")):
            h.must("trigger", path=action)
            book = h.window("AddressBookPage")
            assert_eq(book["title"], title, "the address book's title")
            assert not book["modal"], "the address book does not block the window"
            rows = h.must("rows", path="AddressBookPage/tableView")["view"]["rows"]
            assert any(r[0] == label for r in rows), rows
            # An editing list: its buttons are there to edit, delete (sending only) and export.
            assert h.get("AddressBookPage/exportButton")["visible"], "the export button"
            assert_eq(h.get("AddressBookPage/deleteAddress")["visible"], title.startswith("Sending"), "the delete button")
            assert_eq(h.text("AddressBookPage/closeButton"), "C&lose", "the close button")
            self.shot("address-book-" + title.split()[0].lower(), book)
            h.must("click", path="AddressBookPage/closeButton")
            h.gone("AddressBookPage")

    def encrypt(self, win):
        h = self.hook
        h.must("trigger", path="encryptWalletAction")
        dlg = h.window("AskPassphraseDialog")
        assert not h.get("AskPassphraseDialog/passEdit1")["visible"], "no old passphrase asked for"
        h.must("set", path="AskPassphraseDialog/passEdit2", value=PASSPHRASE)
        h.must("set", path="AskPassphraseDialog/passEdit3", value=PASSPHRASE)
        self.shot("encrypt", dlg)
        h.must("click", path="AskPassphraseDialog/buttonBox/QPushButton", text="OK")
        self.box("Confirm wallet encryption", "Yes", "encrypt-confirm")
        self.box("Wallet encrypted", "OK", "encrypt-done")
        self.wait_exit("encrypting the wallet")
        # The boxes' record went with the process; the node's log tells what happened.
        log = open(os.path.join(self.a.datadir, "regtest", "debug.log"), errors="replace").read()
        assert "Shutdown: done" in log, "the node shut down in order after encrypting"

    def second_start(self):
        self.start()
        h = self.hook
        assert not any(w["class"] == "Intro" for w in h.windows()), "the chooser is not shown again"
        win = self.main_window()
        self.clock.set_all([self.a])
        self.connect()
        info = self.a.getwalletinfo()
        assert_eq(info["unlocked_until"], 0, "locked after the restart")
        h.until(lambda: h.get("encryptWalletAction")["checked"] and not h.get("encryptWalletAction")["enabled"],
                "the window shows an encrypted wallet")
        self.shot("restarted-encrypted", win)
        return win

    def unlock_and_lock(self, win):
        h = self.hook
        self.send_back(win, 50, "send-unlocked", unlock=True)
        assert_eq(self.a.getwalletinfo()["unlocked_until"], 0, "locked again after the send")
        # Unlocked by hand, then locked.
        h.must("trigger", path="unlockWalletAction")
        dlg = h.window("AskPassphraseDialog")
        h.must("set", path="AskPassphraseDialog/passEdit1", value=PASSPHRASE)
        self.shot("unlock", dlg)
        h.must("click", path="AskPassphraseDialog/buttonBox/QPushButton", text="OK")
        h.gone("AskPassphraseDialog")
        h.until(lambda: h.get("lockWalletAction")["enabled"], "the lock action offered")
        # Unlocked: the wallet signs.
        own = self.a.getnewaddress()
        assert self.a.signmessage(own, "still me"), "an unlocked wallet signs"
        h.must("trigger", path="lockWalletAction")
        h.until(lambda: h.get("unlockWalletAction")["enabled"], "the unlock action offered again")
        for call in (lambda: self.a.sendtoaddress(self.b.getnewaddress(), 1), lambda: self.a.signmessage(own, "x")):
            try:
                call()
                raise AssertionError("a locked wallet used its keys")
            except RPCError as e:
                assert_eq(e.code, -13, "a locked wallet asks for the passphrase")
        self.shot("locked", win)

    def console(self):
        h = self.hook
        h.must("trigger", path="openRPCConsoleAction")
        con = h.window("RPCConsole")
        h.must("set", path="RPCConsole/lineEdit", value="getblockcount")
        h.must("key", path="RPCConsole/lineEdit", key="Return")
        count = str(self.a.getblockcount())
        h.until(lambda: re.search(r"\b%s\b" % count, h.text("RPCConsole/messagesWidget")), "the console's answer")
        # The information tab counts the connections by direction, as the node does.
        peers = self.a.getpeerinfo()
        n_in = sum(1 for p in peers if p["inbound"])
        want = "%d (In: %d / Out: %d)" % (len(peers), n_in, len(peers) - n_in)
        assert n_in >= 1, peers
        h.until(lambda: h.text("RPCConsole/numberOfConnections") == want,
                "the connection counts %r (shown: %r)" % (want, h.text("RPCConsole/numberOfConnections")))
        self.shot("console", con)
        h.must("invoke", path="RPCConsole", method="close")
        h.gone("RPCConsole")

    def explorer(self):
        h = self.hook
        tip = self.a.getbestblockhash()
        h.must("trigger", path="openBlockExplorerAction")
        # Without the transaction index it says first what it cannot show.
        self.box("TLX Core Blockchain Explorer", "OK", "block-explorer-notice", ("txindex=1",))
        h.gone("QMessageBox")
        ex = h.window("BlockExplorer")
        h.must("set", path="BlockExplorer/searchBox", value=tip)
        h.must("click", path="BlockExplorer/pushSearch")
        h.until(lambda: tip in h.text("BlockExplorer/content"), "the block explorer showing the new block")
        self.shot("block-explorer", ex)
        h.must("invoke", path="BlockExplorer", method="close")
        h.gone("BlockExplorer")

    def masternodes(self, win):
        """The masternode page, which the options dialog switched on for this start."""
        h = self.hook
        h.must("invoke", path="NorvaneGUI", method="gotoMasternodePage")
        # The page itself, or the stand-in that holds its place.
        h.until(lambda: any(h.call("get", path=p).get("widget", {}).get("visible")
                            for p in ("WalletView/MasternodeList", "WalletView/masternodePage")),
                "the masternode page")
        self.shot("masternodes", win)

    def options(self, win):
        h = self.hook
        h.must("trigger", path="optionsAction")
        dlg = h.window("OptionsDialog")
        # The second unit, a thousandth of the coin.
        h.must("set", path="OptionsDialog/unit", value=1)
        self.unit = h.text("OptionsDialog/unit")
        assert self.unit.startswith("m"), self.unit
        h.must("set", path="OptionsDialog/showMasternodesTab", value=True)
        self.shot("options", dlg)
        h.must("click", path="OptionsDialog/okButton")
        h.gone("OptionsDialog")
        self.page("gotoOverviewPage", "OverviewPage")
        h.until(lambda: plain(h.text("labelBalance")).endswith(self.unit), "the overview in " + self.unit)

    def close(self, win):
        self.display.close_window(int(win["winid"]))
        self.wait_exit("closing the window")

    def third_start(self):
        self.start()
        h = self.hook
        win = self.main_window()
        h.until(lambda: plain(h.text("labelBalance")).endswith(self.unit), "the unit kept across the restart")
        # The balance in thousandths, as the node counts it (the window shows two decimals).
        shown = Decimal(plain(h.text("labelBalance"))[:-len(self.unit)])
        real = amount(self.a.getbalance()) * 1000
        assert abs(shown - real) < Decimal("0.01"), (shown, real)
        self.shot("restarted-options-kept", win)
        self.masternodes(win)
        return win

    def run(self):
        self.b.start()
        win = self.first_start()
        address = self.receive(win)
        self.get_coins(win, address)
        self.send_back(win, 100, "send")
        self.address_books()
        self.encrypt(win)
        win = self.second_start()
        self.unlock_and_lock(win)
        self.console()
        self.explorer()
        self.options(win)
        self.close(win)
        win = self.third_start()
        self.close(win)

    def cleanup(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        try:
            self.b.stop(timeout=60)
        except Exception as e:
            print("stopping the other node: %s" % e)
            self.b.kill()
        self.display.close()


def assert_eq(a, b, what):
    if a != b:
        raise AssertionError("%s: %r != %r" % (what, a, b))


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
    root = tempfile.mkdtemp(prefix="tolva-qt-walk-")
    walk = Walk(args.binary, args.outdir, root)
    ok = False
    try:
        walk.run()
        ok = True
    except Exception:
        traceback.print_exc()
    finally:
        walk.cleanup()
    if not ok:
        for name in ("program-output.txt", os.path.join("node0", "regtest", "debug.log"),
                     os.path.join("node1", "regtest", "debug.log")):
            path = os.path.join(root, name)
            if os.path.exists(path):
                lines = open(path, errors="replace").read().splitlines()
                print("--- the last lines of %s:\n%s" % (name, "\n".join(lines[-40:])))
    if args.keep:
        print("kept: " + root)
    else:
        shutil.rmtree(root, ignore_errors=True)
    print("walkthrough: %s (%d screenshots in %s)" % ("passed" if ok else "FAILED", walk.shots, args.outdir))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
