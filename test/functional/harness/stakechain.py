"""The cached regression-test chain past the last work height, for tests that need stake blocks.

The build makes it once per build directory (target "stakechain_fixture", the tool
src/test/tools/stakechain.cpp) into <build>/test/fixtures/stakechain:

- regtest/blocks, regtest/chainstate: a data directory whose chain runs 4,000 work blocks and
  then a few stake blocks, with fixed block times in the past (the same chain on every build);
- fixture.json: "height", "tip", "tip_time", "last_work_height", "stake_coin_value" and
  "stake_key" / "stake_address", the test key that owns the stake coins: one coin of 0.50 paid
  by almost every block, all old enough to stake on today's clock.

A test seeds a node's data directory from it before the node first starts (seed_node), then
hands a node the stake coins with import_stake_key (a rescan of the chain). Nodes never write
into the cache: each gets its own copy.

The cache is found through the environment variable TOLVA_STAKECHAIN (set by ctest), else next
to the binary under test (<build>/src/qt/tolva-qt -> <build>/test/fixtures/stakechain)."""

import json
import os
import shutil


def fixture_dir(binary=None):
    d = os.environ.get("TOLVA_STAKECHAIN")
    if d:
        return d
    if binary:
        build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(binary))))
        return os.path.join(build, "test", "fixtures", "stakechain")
    return os.path.join("build", "test", "fixtures", "stakechain")


def load_fixture(binary=None):
    """The fixture's facts; raises with what to do when the cache was not built."""
    d = fixture_dir(binary)
    path = os.path.join(d, "fixture.json")
    if not os.path.exists(path):
        raise RuntimeError("the stake chain fixture is missing at %s: build the target "
                           "stakechain_fixture (cmake --build build --target stakechain_fixture)" % d)
    with open(path) as f:
        info = json.load(f)
    info["dir"] = d
    return info


def seed_node(node, fixture):
    """Copies the fixture's chain into node's data directory; the node must not be running and
    must not have a chain of its own yet."""
    assert node.process is None or node.process.poll() is not None
    dest = os.path.join(node.datadir, "regtest")
    for sub in ("blocks", "chainstate"):
        target = os.path.join(dest, sub)
        if os.path.exists(target):
            raise RuntimeError("node%d already has %s" % (node.index, target))
        shutil.copytree(os.path.join(fixture["dir"], "regtest", sub), target)


def import_stake_key(node, fixture, label="stake"):
    """Gives node the fixture's stake coins (importprivkey with a rescan); returns the address."""
    node.importprivkey(fixture["stake_key"], label, True)
    return fixture["stake_address"]
