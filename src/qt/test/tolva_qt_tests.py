#!/usr/bin/env python3
"""Runs tolva-qt as a user or a script would and checks what it does.

Each case starts the program on the offscreen platform in a temporary directory that serves as
its data directory and its home, so nothing outside it is read or written; RPC goes to a free
port on a loopback address of its own. Every wait is bounded.

    tolva_qt_tests.py --binary PATH {exitcodes,rpcstop,sigterm}
"""

import argparse
import base64
import http.client
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

START_TIMEOUT = 120
STOP_TIMEOUT = 120
QUICK_TIMEOUT = 60


def free_port(host):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class Case:
    """A temporary home and data directory for one run of the program."""

    def __init__(self, binary, name):
        self.binary = binary
        self.root = tempfile.mkdtemp(prefix="tolva-qt-%s-" % name)
        self.home = os.path.join(self.root, "home")
        self.datadir = os.path.join(self.root, "data")
        os.makedirs(self.home)
        os.chmod(self.home, 0o700)
        os.makedirs(self.datadir)

    def env(self, changes=None):
        env = dict(os.environ)
        env["QT_QPA_PLATFORM"] = "offscreen"
        env["HOME"] = self.home
        env["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        env["XDG_CACHE_HOME"] = os.path.join(self.home, ".cache")
        env["XDG_DATA_HOME"] = os.path.join(self.home, ".local", "share")
        env["XDG_RUNTIME_DIR"] = self.home
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        for key, value in (changes or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def run(self, args, timeout=QUICK_TIMEOUT, env_changes=None):
        return subprocess.run([self.binary] + args, env=self.env(env_changes), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    def write(self, relpath, text):
        path = os.path.join(self.datadir, relpath)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def test_exitcodes(binary):
    # Masternode private keys never reach a message.
    secret = "mnsecretkey"
    mnconf_line = "mn1 127.0.0.2:14440 %s %s 0\n" % (secret, "ab" * 32)
    # A session over ssh: no display at all, or a display variable naming none that answers.
    no_display = {"QT_QPA_PLATFORM": None, "DISPLAY": None, "WAYLAND_DISPLAY": None}
    dead_display = {"QT_QPA_PLATFORM": "xcb", "DISPLAY": ":65000", "WAYLAND_DISPLAY": None}
    # (name, arguments, files to write, expected exit code, text expected on stdout, on stderr,
    #  text that must not be on stdout[, changes to the environment])
    cases = [
        ("help", ["-help"], {}, 1, ["Usage:", "  tolva-qt [command-line options]", "Options:", "UI Options:",
                                    "  -choosedatadir", "Choose data directory on startup (default: 0)"], [], []),
        ("question mark", ["-?"], {}, 1, ["Usage:", "UI Options:"], [], []),
        ("version", ["-version"], {}, 1, ["TLX Core version ", "(64-bit)", "This is experimental software."], [],
         ["Usage:", "UI Options:"]),
        ("help without a display", ["-help"], {}, 1, ["Usage:", "UI Options:"], [], [], no_display),
        ("version without a display", ["-version"], {}, 1, ["TLX Core version "], [], ["Usage:"], no_display),
        ("help with a display that does not answer", ["-help"], {}, 1, ["Usage:", "UI Options:"], [], [], dead_display),
        ("help without data directory", ["-help", "-datadir=/nonexistent/tolva-test"], {}, 1, ["Usage:"], [],
         []),
        ("missing data directory", ["-datadir=/nonexistent/tolva-test"], {}, 1, [],
         ["Error: Specified data directory \"/nonexistent/tolva-test\" does not exist."], []),
        ("empty data directory counts as none", ["-datadir=", "-regtest", "-testnet"], {}, 1, [],
         ["Error: Invalid combination of -regtest and -testnet."], []),
        ("asked to choose without a screen", ["-datadir=", "-choosedatadir", "-regtest", "-testnet"], {}, 1, [],
         ["no screen to choose the data directory on", "Error: Invalid combination of -regtest and -testnet."], []),
        ("bad configuration file", [], {"tolva.conf": "rpcport=1\nnot an option line\n"}, 1, [],
         ["Error: Cannot parse configuration file:", "Only use key=value syntax."], []),
        ("regtest with testnet", ["-regtest", "-testnet"], {}, 1, [],
         ["Error: Invalid combination of -regtest and -testnet."], []),
        ("regtest with testnet in the file", ["-testnet"], {"tolva.conf": "regtest=1\n"}, 1, [],
         ["Error: Invalid combination of -regtest and -testnet."], []),
        ("bad masternode.conf", ["-regtest"], {"regtest/masternode.conf": mnconf_line}, 1, [],
         ["Error reading masternode configuration file: Invalid port detected in masternode.conf",
          "(14440 could be used only on mainnet)"], []),
        ("node start-up failure", ["-regtest", "-listen", "-bind=999.1.1.1", "-dnsseed=0", "-upnp=0"], {}, 1, [],
         ["Cannot resolve -bind address: '999.1.1.1'"], []),
        ("configuration file that is a directory", ["-conf=/"], {}, 1, [],
         ["Error: Cannot parse configuration file: / is not a file."], []),
        ("value out of range in the configuration file", ["-regtest", "-dnsseed=0", "-upnp=0"],
         {"tolva.conf": "maxconnections=-5\n"}, 1, [],
         ["Invalid value for -maxconnections=<n>: '-5' (must be a whole number of at least 0)"], []),
        ("masternode.conf address that is no address", ["-regtest"],
         {"regtest/masternode.conf": "mn1 nowhere:24440 %s %s 0\n" % (secret, "ab" * 32)}, 1, [],
         ["Error reading masternode configuration file: Invalid address detected in masternode.conf",
          "mn1 <hidden> <private key> "], []),
        ("unreadable masternode.conf line", ["-regtest"], {"regtest/masternode.conf": "# c\nmn1 127.0.0.2:1 %s\n" % secret}, 1,
         [], ["Could not parse masternode.conf", "Line: 2"], []),
    ]
    failures = []
    for row in cases:
        name, args, files, code, out_texts, err_texts, not_out = row[:7]
        env_changes = row[7] if len(row) > 7 else None
        case = Case(binary, "exit")
        try:
            for relpath, text in files.items():
                case.write(relpath, text)
            dir_args = [] if any(a.startswith("-datadir=") for a in args) else ["-datadir=" + case.datadir]
            r = case.run(dir_args + args, env_changes=env_changes)
            out = r.stdout.decode("utf-8", "replace")
            err = r.stderr.decode("utf-8", "replace")
            problems = []
            if r.returncode != code:
                problems.append("exit code %d, expected %d" % (r.returncode, code))
            problems += ["stdout lacks %r" % t for t in out_texts if t not in out]
            problems += ["stderr lacks %r" % t for t in err_texts if t not in err]
            problems += ["stdout has %r" % t for t in not_out if t in out]
            if secret in out or secret in err:
                problems.append("the masternode private key was shown")
            if problems:
                failures.append("%s: %s\n--- stdout:\n%s\n--- stderr:\n%s" % (name, "; ".join(problems), out[-2000:],
                                                                            err[-2000:]))
            else:
                print("ok: %s" % name)
        except subprocess.TimeoutExpired:
            failures.append("%s: no exit within %ss" % (name, QUICK_TIMEOUT))
        finally:
            case.cleanup()
    if failures:
        raise Failure("\n".join(failures))


class Node:
    """tolva-qt on regtest with -server, on its own loopback address and free ports."""

    def __init__(self, case, host):
        self.case = case
        self.host = host
        self.rpc_port = free_port(host)
        self.p2p_port = free_port(host)
        self.user = "tester"
        self.password = secrets.token_hex(16)
        self.process = None
        self.log = None
        conf = case.write("tolva.conf", "rpcuser=%s\nrpcpassword=%s\n" % (self.user, self.password))
        os.chmod(conf, 0o600)

    def start(self):
        args = [
            self.case.binary, "-datadir=" + self.case.datadir, "-regtest", "-server",
            "-listen", "-bind=%s:%d" % (self.host, self.p2p_port), "-port=%d" % self.p2p_port,
            "-rpcbind=" + self.host, "-rpcport=%d" % self.rpc_port, "-rpcallowip=127.0.0.0/8",
            "-discover=0", "-dnsseed=0", "-upnp=0", "-staking=0", "-min", "-splash=0",
        ]
        self.log = open(os.path.join(self.case.root, "output.txt"), "ab")
        self.process = subprocess.Popen(args, env=self.case.env(), stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    def rpc(self, method, params=None, timeout=30):
        conn = http.client.HTTPConnection(self.host, self.rpc_port, timeout=timeout)
        try:
            auth = base64.b64encode(("%s:%s" % (self.user, self.password)).encode()).decode()
            body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method, "params": params or []})
            conn.request("POST", "/", body, {"Authorization": "Basic " + auth, "Content-Type": "application/json"})
            reply = json.loads(conn.getresponse().read().decode())
        finally:
            conn.close()
        return reply

    def wait_ready(self):
        deadline = time.time() + START_TIMEOUT
        last = None
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise Failure("exited with code %d during start-up\n%s" % (self.process.returncode, self.output()))
            try:
                reply = self.rpc("getblockcount", timeout=5)
                if reply.get("error") is None:
                    return reply["result"]
                last = reply["error"]
                if last.get("code") != -28:  # anything but the warm-up is an answer
                    raise Failure("getblockcount failed: %r\n%s" % (last, self.output()))
            except (OSError, http.client.HTTPException, ValueError) as e:
                last = e
            time.sleep(0.2)
        raise Failure("RPC not ready after %ss: %s\n%s" % (START_TIMEOUT, last, self.output()))

    def wait_exit(self):
        try:
            return self.process.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=30)
            raise Failure("did not stop within %ss\n%s" % (STOP_TIMEOUT, self.output()))

    def output(self):
        if self.log:
            self.log.flush()
        try:
            with open(os.path.join(self.case.root, "output.txt"), "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except OSError:
            text = ""
        return "--- output:\n" + text[-3000:]

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
        if self.log:
            self.log.close()


def debug_log(case):
    try:
        with open(os.path.join(case.datadir, "regtest", "debug.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def run_node_case(binary, name, host, body):
    case = Case(binary, name)
    node = Node(case, host)
    try:
        body(case, node)
        print("ok: %s" % name)
    finally:
        node.kill()
        case.cleanup()


def test_rpcstop(binary):
    def body(case, node):
        node.start()
        count = node.wait_ready()
        check(count == 0, "getblockcount on a new regtest chain gave %r" % (count,))
        reply = node.rpc("stop")
        check(reply.get("error") is None, "stop failed: %r" % (reply,))
        code = node.wait_exit()
        check(code == 0, "exit code %d after stop\n%s" % (code, node.output()))
        check(not os.path.exists(os.path.join(case.datadir, "regtest", "tolvad.pid")),
              "the pid file was left behind")
    run_node_case(binary, "rpc stop", "127.0.0.%d" % (40 + os.getpid() % 50), body)


def test_sigterm(binary):
    def body(case, node):
        node.start()
        node.wait_ready()
        node.process.send_signal(signal.SIGTERM)
        code = node.wait_exit()
        check(code == 0, "exit code %d after SIGTERM\n%s" % (code, node.output()))
        # A clean stop leaves the data directory free and whole: the node starts on it again.
        node.start()
        check(node.wait_ready() == 0, "second start gave another height")
        node.process.send_signal(signal.SIGTERM)
        code = node.wait_exit()
        check(code == 0, "exit code %d after the second SIGTERM\n%s" % (code, node.output()))
    run_node_case(binary, "sigterm", "127.0.0.%d" % (100 + os.getpid() % 50), body)

    def during_startup(case, node):
        # A stop asked for while the node is still starting ends the run as a failed start,
        # without waiting on anything, and leaves the data directory usable.
        node.start()
        deadline = time.time() + START_TIMEOUT
        while "init message" not in debug_log(case) and time.time() < deadline and node.process.poll() is None:
            time.sleep(0.01)
        check(node.process.poll() is None, "exited before start-up messages\n%s" % node.output())
        node.process.send_signal(signal.SIGTERM)
        code = node.wait_exit()
        check(code in (0, 1), "exit code %d after SIGTERM during start-up\n%s" % (code, node.output()))
        node.start()
        check(node.wait_ready() == 0, "the start after an interrupted one gave another height")
        reply = node.rpc("stop")
        check(reply.get("error") is None, "stop failed: %r" % (reply,))
        check(node.wait_exit() == 0, "exit code after stop\n%s" % node.output())
    run_node_case(binary, "sigterm during start-up", "127.0.0.%d" % (150 + os.getpid() % 50), during_startup)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("test", choices=["exitcodes", "rpcstop", "sigterm"])
    opts = parser.parse_args()
    tests = {"exitcodes": test_exitcodes, "rpcstop": test_rpcstop, "sigterm": test_sigterm}
    try:
        tests[opts.test](os.path.abspath(opts.binary))
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
