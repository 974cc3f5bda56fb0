#!/usr/bin/env python3
"""Starts the README's first command (contrib/run.sh) headless on a fresh data directory, waits
for its RPC server to answer, stops it over RPC and checks that it exits cleanly. Every wait is
bounded; the node listens for no peers.

With --built (the tree was just built by contrib/test.sh) the script's build step must
compile and link nothing: configuring a built tree again leaves every command line as it was."""
import base64, json, os, re, shutil, socket, subprocess, sys, tempfile, time, urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rpc(port, auth, method):
    req = urllib.request.Request("http://127.0.0.1:%d/" % port,
                                 data=json.dumps({"jsonrpc": "1.0", "id": 1, "method": method, "params": []}).encode(),
                                 headers={"Authorization": "Basic " + auth, "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())["result"]


def main():
    expect_built = "--built" in sys.argv[1:]
    datadir = tempfile.mkdtemp(prefix="tolva-run-smoke-")
    port = free_port()
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_CONFIG_HOME"] = datadir
    log = open(os.path.join(datadir, "run.log"), "w+")
    proc = subprocess.Popen([os.path.join(ROOT, "contrib", "run.sh"), "-datadir=" + datadir, "-rpcport=%d" % port,
                             "-listen=0", "-dnsseed=0"], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        conf = os.path.join(datadir, "tolva.conf")
        deadline = time.time() + 600  # the script first builds; with a built tree that is seconds
        height = None
        while time.time() < deadline and proc.poll() is None:
            try:
                lines = dict(l.strip().split("=", 1) for l in open(conf) if "=" in l)
                auth = base64.b64encode(("%s:%s" % (lines["rpcuser"], lines["rpcpassword"])).encode()).decode()
                height = rpc(port, auth, "getblockcount")
                break
            except Exception:
                time.sleep(1)
        if height is None:
            print("run.sh: no RPC answer (exit %s)" % proc.poll())
            return 1
        rpc(port, auth, "stop")
        rc = proc.wait(timeout=120)
        log.seek(0)
        out = log.read()
        if rc != 0 or "No display" not in out:
            print(out)
            print("run.sh: exit %d" % rc)
            return 1
        rebuilt = [l for l in out.splitlines() if re.match(r"\[\d+/\d+\] (Building|Linking) ", l)]
        if expect_built and rebuilt:
            print("\n".join(rebuilt))
            print("run.sh: the tree was built, yet its build step did the %d steps above" % len(rebuilt))
            return 1
        print("run.sh: started headless, answered getblockcount=%d, stopped cleanly%s"
              % (height, ", built nothing" if expect_built else ""))
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()
        shutil.rmtree(datadir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
