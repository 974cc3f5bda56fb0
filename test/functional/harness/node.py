"""One tolva-qt process on its own loopback address, data directory and ports, driven over JSON-RPC."""

import base64
import errno
import fcntl
import http.client
import json
import os
import random
import secrets
import signal
import socket
import subprocess
import sys
import tempfile
import time


def _wait_factor():
    text = os.environ.get("TOLVA_TEST_WAIT_FACTOR", "")
    try:
        factor = float(text) if text else 1.0
    except ValueError:
        raise SystemExit("TOLVA_TEST_WAIT_FACTOR must be a number, not %r" % text)
    if factor <= 0:
        raise SystemExit("TOLVA_TEST_WAIT_FACTOR must be above 0, not %r" % text)
    return factor


# Every bound on a wait is multiplied by this factor (TOLVA_TEST_WAIT_FACTOR, default 1), for
# machines slower or busier than the bounds were measured on.
WAIT_FACTOR = _wait_factor()


def scaled(seconds):
    """A wait's bound on this machine: seconds times the wait factor."""
    return seconds * WAIT_FACTOR


# A call may wait on a busy machine (a rescan of the stake chain, a start-up under load).
RPC_TIMEOUT = scaled(300)
# One start-up probe; the node answers those at once, also while warming up.
PROBE_TIMEOUT = scaled(20)

_T0 = time.time()
_last_output = _T0


def log(message):
    """One progress line, with the seconds since the test began, written at once (a test killed
    by its time-out shows the step it was on)."""
    global _last_output
    _last_output = time.time()
    sys.stdout.write("[%7.1fs] %s\n" % (_last_output - _T0, message))
    sys.stdout.flush()


def quiet_for():
    """Seconds since the last progress line."""
    return time.time() - _last_output


# Every test process takes a block of loopback addresses of its own, 127.A.B.0/24 with A from 1
# to 254 (127.0.0.0/16 stays for the fixed addresses some tests use), its nodes at .2 upwards.
# The claim is a lock on a file named after the block, held while the process lives, so that
# tests run side by side, also from other build trees, never pick ports on the same address.
_HOST_CLAIM = None
_HOST_BLOCK = None


def _claim_dir():
    d = os.path.join(tempfile.gettempdir(), "tolva-test-hosts")
    if not os.path.isdir(d):
        os.makedirs(d, exist_ok=True)
        try:
            os.chmod(d, 0o1777)  # shared by every user's tests, like the directory it is in
        except OSError:
            pass
    return d


def host_block():
    """The process's loopback block "127.A.B" (claimed at first use)."""
    global _HOST_CLAIM, _HOST_BLOCK
    if _HOST_BLOCK is None:
        d = _claim_dir()
        rng = random.Random()
        for _ in range(1000):
            block = "127.%d.%d" % (rng.randint(1, 254), rng.randint(0, 255))
            fd = os.open(os.path.join(d, block), os.O_RDWR | os.O_CREAT, 0o666)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError as e:
                os.close(fd)
                if e.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
                    continue
                raise
            _HOST_CLAIM, _HOST_BLOCK = fd, block
            break
        else:
            raise RuntimeError("no free loopback address block in %s" % d)
    return _HOST_BLOCK


def node_host(index):
    """Node index's address in the process's block."""
    if not 0 <= index <= 252:
        raise ValueError("node index %d out of range" % index)
    return "%s.%d" % (host_block(), index + 2)


# What a start that lost its port to another process says (the peer or the RPC port).
BIND_FAILURES = ("Address already in use", "Unable to bind to")
START_ATTEMPTS = 5


class RPCError(Exception):
    def __init__(self, error):
        self.error = error
        self.code = error.get("code") if isinstance(error, dict) else None
        self.message = error.get("message") if isinstance(error, dict) else str(error)
        super().__init__("RPC error %s: %s" % (self.code, self.message))


def free_port(host):
    """A port nobody listens on at host right now (bound once and released)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout=60, interval=0.1, what="condition"):
    """Polls predicate until it holds, for at most timeout seconds (times the wait factor); a
    wait that lasts says so every 30 seconds."""
    timeout = scaled(timeout)
    start = time.time()
    deadline = start + timeout
    said = start
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(interval)
        if time.time() - said >= 30:
            said = time.time()
            log("still waiting for %s (%.0fs of %.0fs)" % (what, said - start, timeout))
    raise AssertionError("timed out after %.0fs waiting for %s" % (timeout, what))


class TestNode:
    """A node of a test. Index i runs on the address node_host(i) of the test's own block, with
    ports picked free there; a start that loses a port to another process is made again on new
    ones."""

    def __init__(self, index, basedir, binary, extra_args=None, host=None, ports=None):
        self.index = index
        self.binary = binary
        self.host = host or node_host(index)
        self.datadir = os.path.join(basedir, "node%d" % index)
        os.makedirs(self.datadir, exist_ok=True)
        self.extra_args = list(extra_args or [])
        self.rpcuser = "tester%d" % index
        self.rpcpassword = secrets.token_hex(16)
        self.fixed_ports = bool(ports)
        if ports:
            self.p2p_port, self.rpc_port = ports
        else:
            self.pick_ports()
        self.process = None
        self.conn = None
        self.stdout = None
        with open(os.path.join(self.datadir, "tolva.conf"), "w") as f:
            f.write("regtest=1\n")
            f.write("rpcuser=%s\nrpcpassword=%s\n" % (self.rpcuser, self.rpcpassword))
        os.chmod(os.path.join(self.datadir, "tolva.conf"), 0o600)

    def pick_ports(self):
        self.p2p_port = free_port(self.host)
        self.rpc_port = free_port(self.host)
        while self.rpc_port == self.p2p_port:
            self.rpc_port = free_port(self.host)

    @property
    def p2p_addr(self):
        return "%s:%d" % (self.host, self.p2p_port)

    def args(self):
        return [
            self.binary,
            "-datadir=" + self.datadir,
            "-regtest",
            "-server",
            "-listen",
            "-bind=%s:%d" % (self.host, self.p2p_port),
            "-port=%d" % self.p2p_port,
            "-externalip=" + self.host,
            "-rpcbind=" + self.host,
            "-rpcport=%d" % self.rpc_port,
            "-rpcallowip=127.0.0.0/8",
            "-discover=0",
            "-dnsseed=0",
            "-upnp=0",
            "-staking=0",
            "-logtimestamps",
            "-debug=net",
            "-min",
            "-splash=0",
        ] + self.extra_args

    def start(self, extra_args=None, wait=True):
        assert self.process is None or self.process.poll() is not None
        env = dict(os.environ)
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        # The desktop settings store (and the autostart entry) of each node stay in its own test
        # directory, never the user's.
        env["XDG_CONFIG_HOME"] = os.path.join(self.datadir, "xdg-config")
        self._start_env = env
        self._start_extra = list(extra_args or [])
        self._start_attempt = 1
        self._launch()
        if wait:
            self.wait_for_rpc()

    def _launch(self):
        self._start_marks = self._output_sizes()
        self.stdout = open(os.path.join(self.datadir, "stdout.txt"), "ab")
        args = self.args() + self._start_extra
        log("node%d starting on %s (peer port %d, RPC port %d)" % (self.index, self.host, self.p2p_port, self.rpc_port))
        self.process = subprocess.Popen(args, env=self._start_env, stdout=self.stdout, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
        self.conn = None

    def _output_paths(self):
        return (self.debug_log(), os.path.join(self.datadir, "stdout.txt"))

    def _output_sizes(self):
        sizes = []
        for path in self._output_paths():
            try:
                sizes.append(os.path.getsize(path))
            except OSError:
                sizes.append(0)
        return sizes

    def _lost_a_port(self):
        """Whether the start that just ended said one of its ports was taken."""
        for path, mark in zip(self._output_paths(), self._start_marks):
            try:
                with open(path, "rb") as f:
                    f.seek(mark)
                    text = f.read().decode(errors="replace")
            except OSError:
                continue
            if any(s in text for s in BIND_FAILURES):
                return True
        return False

    def _retry_start(self):
        """After a start-up exit: True when it is started again on new ports (another process
        took one of its ports between the pick and the bind)."""
        if self.fixed_ports or self._start_attempt >= START_ATTEMPTS or not self._lost_a_port():
            return False
        self.stdout.close()
        self.stdout = None
        self._start_attempt += 1
        self.pick_ports()
        log("node%d lost a port to another process; start %d of %d on new ports" %
            (self.index, self._start_attempt, START_ATTEMPTS))
        self._launch()
        return True

    def wait_for_rpc(self, timeout=120):
        timeout = scaled(timeout)
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            if self.process.poll() is not None:
                if self._retry_start():
                    deadline = time.time() + timeout
                    continue
                raise AssertionError("node%d exited with code %s during start-up" % (self.index, self.process.returncode))
            # Each probe on a connection of its own with a short bound, so that a port that
            # accepts but never answers (not this node's) leaves time to see the node exit.
            self.conn = http.client.HTTPConnection(self.host, self.rpc_port, timeout=PROBE_TIMEOUT)
            try:
                self.rpc("getblockcount")
                return self._ready()
            except RPCError as e:
                last = e
                # Warm-up (-28) is this node still starting; an answer without an error
                # object (HTTP 401 to this node's own credentials) is another server.
                if e.code not in (-28, None):
                    return self._ready()
            except (OSError, http.client.HTTPException) as e:
                last = e
            self.conn = None
            time.sleep(0.2)
        raise AssertionError("node%d RPC not ready after %.0fs: %s" % (self.index, timeout, last))

    def _ready(self):
        self.conn = None
        log("node%d ready" % self.index)

    def _connection(self):
        if self.conn is None:
            self.conn = http.client.HTTPConnection(self.host, self.rpc_port, timeout=RPC_TIMEOUT)
        return self.conn

    def auth_header(self, user=None, password=None):
        token = "%s:%s" % (user or self.rpcuser, password or self.rpcpassword)
        return "Basic " + base64.b64encode(token.encode()).decode()

    def raw_request(self, body, auth=None, path="/", method="POST"):
        """Sends one HTTP request on the kept-alive connection; returns (status, body bytes)."""
        headers = {"Content-Type": "application/json"}
        if auth is not False:
            headers["Authorization"] = auth or self.auth_header()
        for attempt in range(2):
            conn = self._connection()
            try:
                conn.request(method, path, body=body, headers=headers)
                resp = conn.getresponse()
                data = resp.read()
                if resp.getheader("Connection", "").lower() == "close":
                    self.conn = None
                return resp.status, data
            except (ConnectionError, http.client.RemoteDisconnected, http.client.CannotSendRequest, BrokenPipeError):
                self.conn = None
                if attempt == 1:
                    raise

    def _call(self, method, params, **json_options):
        body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method, "params": list(params)})
        status, data = self.raw_request(body)
        if not data:
            raise RPCError({"code": None, "message": "HTTP %d with an empty body" % status})
        reply = json.loads(data.decode(), **json_options)
        if isinstance(reply, list):
            reply = dict(reply)
        if reply.get("error"):
            raise RPCError(dict(reply["error"]))
        return reply["result"]

    def rpc(self, method, *params):
        return self._call(method, params, parse_float=str)

    def rpc_pairs(self, method, *params):
        """The call's result with every object as its list of (name, value) pairs, so that
        members of one name ("masternode list-conf" has many) are all kept."""
        return self._call(method, params, object_pairs_hook=lambda pairs: pairs)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        return lambda *params: self.rpc(name, *params)

    def stop(self, timeout=60):
        if self.process is None or self.process.poll() is not None:
            return self.process.returncode if self.process else None
        log("node%d stopping" % self.index)
        try:
            self.rpc("stop")
        except (RPCError, OSError, http.client.HTTPException):
            pass
        return self.wait_for_exit(timeout)

    def wait_for_exit(self, timeout=60):
        timeout = scaled(timeout)
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)
            raise AssertionError("node%d did not stop within %.0fs" % (self.index, timeout))
        self.conn = None
        if self.stdout:
            self.stdout.close()
            self.stdout = None
        return code

    def terminate(self, timeout=60):
        self.process.send_signal(signal.SIGTERM)
        return self.wait_for_exit(timeout)

    def kill(self):
        """SIGKILL: the crash a power loss or the OOM killer causes."""
        if self.process and self.process.poll() is None:
            log("node%d killed" % self.index)
            self.process.kill()
            self.process.wait(timeout=10)
        self.conn = None
        if self.stdout:
            self.stdout.close()
            self.stdout = None

    def debug_log(self):
        return os.path.join(self.datadir, "regtest", "debug.log")

    def log_tail(self, lines=40):
        out = []
        for path in (self.debug_log(), os.path.join(self.datadir, "stdout.txt")):
            try:
                with open(path, "rb") as f:
                    data = f.read().decode(errors="replace").splitlines()[-lines:]
                out.append("---- %s (last %d lines) ----" % (path, len(data)))
                out.extend(data)
            except OSError:
                pass
        return "\n".join(out)


class LogWatch:
    """Lines a node logs from the moment the watch is made."""

    def __init__(self, node):
        self.path = node.debug_log()
        self.offset = os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def text(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            return f.read().decode(errors="replace")
