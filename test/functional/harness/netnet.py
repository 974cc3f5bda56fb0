"""A network of real nodes on one machine, each node in a network namespace of its own.

The test first moves itself into a private network namespace (run_in_private_namespace), so
that everything made below disappears with its processes, also when the test fails or is
killed. There a bridge joins one veth pair per node; node i's namespace holds the other end as
"eth0" with the address 11.(i + 1).0.1, all of 11.0.0.0/8 on the link. Every node thus has a
public address of an outside network group of its own: peers count as remote, the per-address and
per-group rules apply between them as on the internet, and so do the masternode list's rules,
which pass over private (RFC 1918) addresses. The addresses never leave the private namespace,
which has no route anywhere else. The test process talks to the nodes from the bridge's address
11.254.0.254.

Each namespace is kept by a holder process (a sleep); a node runs in it through nsenter and may
be stopped, killed and started again in the same namespace. A partition moves nodes' bridge
ports onto a second bridge; healing moves them back."""

import atexit
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import time

from .node import TestNode

BRIDGE = "tolvabr0"
BRIDGE_APART = "tolvabr1"
TEST_ADDR = "11.254.0.254"
P2P_PORT = 55700
RPC_PORT = 14446


def _run(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def run_in_private_namespace():
    """Runs the calling script again inside a new network namespace (exits with its code), or
    returns when already inside. Fails with what to install when namespaces cannot be made."""
    if os.environ.get("TOLVA_TEST_NETNET") == "1":
        return
    for tool in ("unshare", "nsenter", "ip"):
        if not shutil.which(tool):
            sys.stderr.write("cannot run: %s is missing (util-linux, iproute2)\n" % tool)
            sys.exit(1)
    probe = subprocess.run(["unshare", "--net", "true"], capture_output=True)
    if probe.returncode != 0:
        sys.stderr.write("cannot run: no network namespace can be made here: %s\n" %
                         probe.stderr.decode(errors="replace").strip())
        sys.exit(1)
    env = dict(os.environ, TOLVA_TEST_NETNET="1")
    script = "ip link set lo up && exec \"$0\" \"$@\""
    rc = subprocess.run(["unshare", "--net", "sh", "-c", script, sys.executable] + sys.argv, env=env).returncode
    sys.exit(rc)


def _die_with_parent():
    # The namespaces live as long as their processes: none may outlive a test that is killed.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def node_address(i):
    return "11.%d.0.1" % (i + 1)


class NamespaceNode(TestNode):
    """A TestNode run inside namespace i: fixed ports (each namespace has its own), RPC open to
    the test's bridge address only."""

    def __init__(self, index, basedir, binary, holder_pid, extra_args=None):
        self.holder_pid = holder_pid
        self._fixed_host = node_address(index)
        super().__init__(index, basedir, binary, extra_args, host=self._fixed_host, ports=(P2P_PORT, RPC_PORT))

    def args(self):
        args = super().args()
        args = [a for a in args if not a.startswith("-rpcallowip=")]
        args.append("-rpcallowip=%s/32" % TEST_ADDR)
        return ["nsenter", "--net=/proc/%d/ns/net" % self.holder_pid, "setpriv", "--pdeathsig", "KILL"] + args


class NamespaceNetwork:
    def __init__(self, count):
        self.count = count
        self.holders = []
        self.apart = set()

    def build(self):
        atexit.register(self.close)
        _run("ip link add %s type bridge" % BRIDGE)
        _run("ip link add %s type bridge" % BRIDGE_APART)
        _run("ip addr add %s/8 dev %s" % (TEST_ADDR, BRIDGE))
        _run("ip link set %s up && ip link set %s up" % (BRIDGE, BRIDGE_APART))
        for i in range(self.count):
            self._add_namespace(i)

    def add(self):
        """One more namespace on the main bridge (a node joining later); returns its index."""
        i = len(self.holders)
        self._add_namespace(i)
        self.count = len(self.holders)
        return i

    def _add_namespace(self, i):
        holder = subprocess.Popen(["unshare", "--net", "sleep", "86400"], preexec_fn=_die_with_parent)
        self.holders.append(holder)
        ns = "nsenter --net=/proc/%d/ns/net" % holder.pid
        # The holder's namespace exists once its process runs; the first nsenter may race it.
        for _ in range(50):
            if os.path.exists("/proc/%d/ns/net" % holder.pid) and \
                    os.readlink("/proc/%d/ns/net" % holder.pid) != os.readlink("/proc/self/ns/net"):
                break
            time.sleep(0.02)
        _run("ip link add tvh%d type veth peer name tvn%d" % (i, i))
        _run("ip link set tvn%d netns %d" % (i, holder.pid))
        _run("%s sh -c 'ip link set lo up && ip link set tvn%d name eth0 && ip addr add %s/8 dev eth0 && "
             "ip link set eth0 up'" % (ns, i, node_address(i)))
        _run("ip link set tvh%d master %s up" % (i, BRIDGE))

    def node(self, i, basedir, binary, extra_args=None):
        return NamespaceNode(i, basedir, binary, self.holders[i].pid, extra_args)

    def partition(self, indices):
        """Moves the listed nodes onto the second bridge: the two sides no longer reach each
        other. The test's address stands on both bridges, with a route per node through the
        bridge of its side, so the test still reaches every node."""
        for i in indices:
            _run("ip link set tvh%d master %s" % (i, BRIDGE_APART))
            self.apart.add(i)
        # The connections across the split end as a link failure would end them, with the
        # sockets aborted, rather than each side waiting out its peers' time-outs (with blocks
        # in flight from a peer it can no longer reach).
        for i in range(self.count):
            for j in range(self.count):
                if (i in self.apart) != (j in self.apart):
                    _run("nsenter --net=/proc/%d/ns/net ss -K dst %s" % (self.holders[i].pid, node_address(j)))
        if self.apart:
            subprocess.run("ip addr add %s/8 dev %s" % (TEST_ADDR, BRIDGE_APART), shell=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Routes per node so that each side is reached through its own bridge.
            for i in range(self.count):
                dev = BRIDGE_APART if i in self.apart else BRIDGE
                _run("ip route replace %s/32 dev %s src %s" % (node_address(i), dev, TEST_ADDR))

    def heal(self):
        for i in sorted(self.apart):
            _run("ip link set tvh%d master %s" % (i, BRIDGE))
        self.apart.clear()
        for i in range(self.count):
            _run("ip route replace %s/32 dev %s src %s" % (node_address(i), BRIDGE, TEST_ADDR))

    def close(self):
        for h in self.holders:
            if h.poll() is None:
                h.kill()
                h.wait()
