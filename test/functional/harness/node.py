"""One tolva-qt process on its own loopback address, data directory and ports, driven over JSON-RPC."""

import base64
import http.client
import json
import os
import secrets
import signal
import socket
import subprocess
import time

# A call may wait on a busy machine (a rescan of the stake chain, a start-up under load).
RPC_TIMEOUT = 300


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
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(interval)
    raise AssertionError("timed out after %ss waiting for %s" % (timeout, what))


class TestNode:
    """A node of a test. Index i runs on 127.0.0.(base + i) with ports picked free at start."""

    def __init__(self, index, basedir, binary, extra_args=None, host=None, ports=None):
        self.index = index
        self.binary = binary
        self.host = host or "127.0.0.%d" % (index + 2)
        self.datadir = os.path.join(basedir, "node%d" % index)
        os.makedirs(self.datadir, exist_ok=True)
        self.extra_args = list(extra_args or [])
        self.rpcuser = "tester%d" % index
        self.rpcpassword = secrets.token_hex(16)
        if ports:
            self.p2p_port, self.rpc_port = ports
        else:
            self.p2p_port = free_port(self.host)
            self.rpc_port = free_port(self.host)
        self.process = None
        self.conn = None
        self.stdout = None
        with open(os.path.join(self.datadir, "tolva.conf"), "w") as f:
            f.write("regtest=1\n")
            f.write("rpcuser=%s\nrpcpassword=%s\n" % (self.rpcuser, self.rpcpassword))
        os.chmod(os.path.join(self.datadir, "tolva.conf"), 0o600)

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
        self.stdout = open(os.path.join(self.datadir, "stdout.txt"), "ab")
        args = self.args() + list(extra_args or [])
        self.process = subprocess.Popen(args, env=env, stdout=self.stdout, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
        self.conn = None
        if wait:
            self.wait_for_rpc()

    def wait_for_rpc(self, timeout=120):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("node%d exited with code %s during start-up" % (self.index, self.process.returncode))
            try:
                self.rpc("getblockcount")
                return
            except RPCError as e:
                last = e
                if e.code != -28:  # anything but warm-up means the server answers
                    return
            except (OSError, http.client.HTTPException) as e:
                last = e
                self.conn = None
            time.sleep(0.2)
        raise AssertionError("node%d RPC not ready after %ss: %s" % (self.index, timeout, last))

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
        try:
            self.rpc("stop")
        except (RPCError, OSError, http.client.HTTPException):
            pass
        return self.wait_for_exit(timeout)

    def wait_for_exit(self, timeout=60):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)
            raise AssertionError("node%d did not stop within %ss" % (self.index, timeout))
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
