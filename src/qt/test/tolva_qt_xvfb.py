#!/usr/bin/env python3
"""Runs tolva-qt on a virtual X display (run under xvfb-run) as a user would see it.

The program starts on regtest in a temporary directory that serves as its data directory and
its home. The splash screen and then the main window must appear; a screenshot of each is saved
into the output directory and checked for its size and for content. Closing the main window
through the window system must shut the node down with exit code 0. The display is read and
the window closed through Xlib (ctypes); every wait is bounded.

    tolva_qt_xvfb.py --binary PATH --outdir DIR
"""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

START_TIMEOUT = 120
STOP_TIMEOUT = 120
POLL = 0.02

SPLASH_TITLE = "TLX Core [regtest]"
WINDOW_TITLE = "TLX-Coin - Wallet [regtest]"
SPLASH_SIZE = (480, 600)
# The default 880 x 550: a page that needs more room scrolls rather than widening the window.
WINDOW_SIZE = (880, 550)


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


IS_VIEWABLE = 2
Z_PIXMAP = 2
CLIENT_MESSAGE = 33


class Display:
    def __init__(self):
        path = ctypes.util.find_library("X11")
        if not path:
            raise RuntimeError("libX11 not found")
        x = ctypes.cdll.LoadLibrary(path)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage = None  # a macro; XFree releases the data with the structure below
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window that goes away between the listing and a request must not end this script.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self.handler)
        self.x = x
        self.dpy = x.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open the display %r" % os.environ.get("DISPLAY"))
        self.root = x.XDefaultRootWindow(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def windows(self):
        """(id, title, viewable, width, height) of every top-level window."""
        root_ret, parent_ret = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        n = ctypes.c_uint()
        self.x.XSync(self.dpy, 0)
        if not self.x.XQueryTree(self.dpy, self.root, ctypes.byref(root_ret), ctypes.byref(parent_ret),
                                 ctypes.byref(children), ctypes.byref(n)):
            return []
        result = []
        for i in range(n.value):
            w = children[i]
            name = ctypes.c_char_p()
            title = ""
            if self.x.XFetchName(self.dpy, w, ctypes.byref(name)) and name.value is not None:
                title = name.value.decode("utf-8", "replace")
            attrs = XWindowAttributes()
            if not self.x.XGetWindowAttributes(self.dpy, w, ctypes.byref(attrs)):
                continue
            result.append((w, title, attrs.map_state == IS_VIEWABLE, attrs.width, attrs.height))
        if children:
            self.x.XFree(children)
        return result

    def find(self, title):
        for w in self.windows():
            if w[1] == title and w[2]:
                return w
        return None

    def grab(self, window, width, height):
        """The window's pixels as rows of (r, g, b), or None."""
        img = self.x.XGetImage(self.dpy, window, 0, 0, width, height, 0xFFFFFFFF, Z_PIXMAP)
        if not img:
            return None
        im = img.contents
        if im.bits_per_pixel != 32:
            self.x.XFree(im.data)
            self.x.XFree(img)
            raise RuntimeError("unexpected %d bits per pixel" % im.bits_per_pixel)
        raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        rows = []
        for y in range(im.height):
            line = raw[y * im.bytes_per_line:y * im.bytes_per_line + 4 * im.width]
            # Little-endian 0x00RRGGBB: bytes B, G, R, X.
            rows.append(bytes(b for i in range(0, len(line), 4) for b in (line[i + 2], line[i + 1], line[i])))
        self.x.XFree(im.data)
        self.x.XFree(img)
        return rows

    def close_window(self, window):
        """Asks the window to close as a window manager would (WM_DELETE_WINDOW)."""
        ev = XEvent()
        ev.xclient.type = CLIENT_MESSAGE
        ev.xclient.window = window
        ev.xclient.message_type = self.x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.l[0] = self.x.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.l[1] = 0
        self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(ev))
        self.x.XFlush(self.dpy)


def write_png(path, rows):
    height, width = len(rows), len(rows[0]) // 3

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    raw = b"".join(b"\x00" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def content_report(rows):
    """(distinct colours, share of the most common colour) over a sample of the pixels."""
    counts = {}
    n = 0
    for y in range(0, len(rows), 3):
        r = rows[y]
        for x in range(0, len(r), 9):
            c = r[x:x + 3]
            counts[c] = counts.get(c, 0) + 1
            n += 1
    return len(counts), max(counts.values()) / n


# A window is mostly its background colour; a blank one is that colour all over.
MAX_COMMONEST_SHARE = 0.99


def check_screenshot(name, rows, size, outdir):
    path = os.path.join(outdir, name + ".png")
    write_png(path, rows)
    got = (len(rows[0]) // 3, len(rows))
    if got != size:
        raise AssertionError("%s: size %s, expected %s" % (name, got, size))
    colours, share = content_report(rows)
    if colours < 8 or share > MAX_COMMONEST_SHARE:
        raise AssertionError("%s looks blank: %d colours, the commonest covers %.1f%%" % (name, colours, 100 * share))
    print("%s: %dx%d, %d colours, commonest %.1f%% -> %s" % (name, got[0], got[1], colours, 100 * share, path))


def painted(rows):
    colours, share = content_report(rows)
    return colours >= 8 and share <= MAX_COMMONEST_SHARE


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--outdir", required=True)
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    for name in ("splash.png", "mainwindow.png"):
        if os.path.exists(os.path.join(args.outdir, name)):
            os.remove(os.path.join(args.outdir, name))

    root = tempfile.mkdtemp(prefix="tolva-qt-xvfb-")
    home = os.path.join(root, "home")
    datadir = os.path.join(root, "data")
    os.makedirs(home, mode=0o700)
    os.makedirs(datadir)
    env = dict(os.environ)
    env.update({"QT_QPA_PLATFORM": "xcb", "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"), "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                "XDG_RUNTIME_DIR": home})
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)

    display = Display()
    proc = subprocess.Popen([args.binary, "-regtest", "-datadir=" + datadir, "-listen=0", "-dns=0", "-printtoconsole=0"],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    ok = False
    try:
        # The splash: shown while the node starts; it goes as soon as the window is up, so it is
        # captured as soon as it is painted.
        deadline = time.monotonic() + START_TIMEOUT
        splash_rows = None
        while time.monotonic() < deadline and proc.poll() is None:
            w = display.find(SPLASH_TITLE)
            if w:
                rows = display.grab(w[0], w[3], w[4])
                if rows and painted(rows):
                    splash_rows = rows
                    break
            elif display.find(WINDOW_TITLE):
                break
            time.sleep(POLL)
        if splash_rows is None:
            raise AssertionError("the splash screen was not seen painted (windows: %r)" % display.windows())
        check_screenshot("splash", splash_rows, SPLASH_SIZE, args.outdir)

        # The main window, once the splash is gone and the window has been painted.
        window = None
        while time.monotonic() < deadline and proc.poll() is None:
            w = display.find(WINDOW_TITLE)
            if w and not display.find(SPLASH_TITLE):
                time.sleep(0.5)  # let the status bar take the node's first figures
                rows = display.grab(w[0], w[3], w[4])
                if rows and painted(rows):
                    window = w
                    check_screenshot("mainwindow", rows, WINDOW_SIZE, args.outdir)
                    break
            time.sleep(POLL)
        if window is None:
            raise AssertionError("the main window was not seen (windows: %r)" % display.windows())

        # Closing it ends the run in order.
        display.close_window(window[0])
        try:
            out, _ = proc.communicate(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end after its window was closed")
        if proc.returncode != 0:
            raise AssertionError("exit code %d after closing the window:\n%s" % (proc.returncode, out.decode(errors="replace")))
        log = open(os.path.join(datadir, "regtest", "debug.log"), errors="replace").read()
        if "Shutdown: done" not in log:
            raise AssertionError("the node's log shows no finished shutdown")
        ok = True
        print("closed: exit code 0")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        display.close()
        if ok:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print("kept for a look: " + root)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print("FAILED: %s" % e)
        sys.exit(1)
