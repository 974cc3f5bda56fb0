"""Running a test inside a network namespace of its own, where addresses of outside networks can
be given to the loopback interface: peers that count as remote, reaching only this machine."""

import os
import shutil
import subprocess
import sys


def in_own_namespace(prefixes):
    """Runs the calling script again inside a new network namespace with lo up and each prefix
    (an "a.b.c.d/n" string) on lo. Returns True when already inside; False when no namespace can
    be made here; otherwise exits with the inner run's code."""
    if os.environ.get("TOLVA_TEST_NETNS") == "1":
        return True
    unshare = shutil.which("unshare")
    ip = shutil.which("ip")
    if not unshare or not ip:
        return False
    probe = subprocess.run([unshare, "--net", "true"], capture_output=True)
    if probe.returncode != 0:
        return False
    steps = ["ip link set lo up"] + ["ip addr add %s dev lo" % p for p in prefixes]
    script = " && ".join(steps) + " && exec \"$0\" \"$@\""
    env = dict(os.environ, TOLVA_TEST_NETNS="1")
    rc = subprocess.run([unshare, "--net", "sh", "-c", script, sys.executable] + sys.argv, env=env).returncode
    sys.exit(rc)
