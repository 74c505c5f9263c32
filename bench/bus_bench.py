#!/usr/bin/env python3
"""Figures of `prh bus`: telegrams per second with 8 participants,
request-to-reply latency through an emulated node, and the server's memory
with 8 stalled participants. A benchmark, not a test: it prints figures.

Usage: bench/bus_bench.py BUILD_DIR [COUNT]
(PYTHONPATH=python and PRH_LIBRARY=BUILD_DIR/libprh.so for the latency
part, which uses prh.Bus.)
"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def start_bus(tool, folder, *args):
    path = os.path.join(folder, "bus.sock")
    err = open(os.path.join(folder, "bus.err"), "w+")
    proc = subprocess.Popen([tool, "bus", "--socket", path, *args], stderr=err)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        err.seek(0)
        if "listening on" in err.read():
            return proc, path
        time.sleep(0.01)
    proc.kill()
    raise SystemExit("the bus never listened")


def stop_bus(proc):
    proc.terminate()
    proc.wait(10)


def rss_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def throughput(tool, count):
    """One sender and seven readers (`prh dump --count`): the time from the
    first line sent to the last reader's last line."""
    folder = tempfile.mkdtemp()
    lines = "".join(f"00 00 02 93 {i % 256:02X} {i // 256 % 256:02X}\n" for i in range(count))
    data = os.path.join(folder, "flood.txt")
    with open(data, "w") as f:
        f.write(lines)
    # A queue that holds the whole burst: the figure is the bus's speed, not
    # its drops (the readers are checked to get every line).
    proc, path = start_bus(tool, folder, "--queue", str(count), "--log", os.path.join(folder, "log"))
    readers = [subprocess.Popen([tool, "dump", path, "--count", str(count)],
                                stdout=subprocess.PIPE) for _ in range(7)]
    log = os.path.join(folder, "log")
    while open(log).read().count("joined") < 7:
        time.sleep(0.01)
    start = time.monotonic()
    subprocess.run([tool, "send", path, data], check=True)
    outs = [r.communicate()[0] for r in readers]
    elapsed = time.monotonic() - start
    stop_bus(proc)
    got = [o.count(b"\n") for o in outs]
    assert all(g == count for g in got), got
    return count / elapsed, elapsed


def latency(tool, rounds):
    import prh  # noqa: E402 - needs PYTHONPATH and PRH_LIBRARY
    folder = tempfile.mkdtemp()
    proc, path = start_bus(tool, folder, "--node", "7")
    times = []
    with prh.Bus(path) as bus:
        req = prh.Telegram.parse("00 80 02 93 0A 00")
        for _ in range(100):  # warm up
            bus.request(req, timeout=5)
        for _ in range(rounds):
            t0 = time.perf_counter()
            bus.request(req, timeout=5)
            times.append((time.perf_counter() - t0) * 1e6)
    stop_bus(proc)
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.99) - 1]


def stalled_memory(tool, count):
    """Eight participants that never read while one sends `count`
    telegrams: the server's resident memory before and after."""
    folder = tempfile.mkdtemp()
    proc, path = start_bus(tool, folder)
    time.sleep(0.2)
    idle = rss_kib(proc.pid)
    stalled = []
    for _ in range(8):
        s = socket.socket(socket.AF_UNIX)
        s.connect(path)
        stalled.append(s)
    data = os.path.join(folder, "flood.txt")
    with open(data, "w") as f:
        f.write("".join(f"00 00 02 93 {i % 256:02X} 00\n" for i in range(count)))
    subprocess.run([tool, "send", path, data], check=True)
    time.sleep(0.2)
    after, peak = rss_kib(proc.pid), rss_kib(proc.pid, "VmHWM")
    stop_bus(proc)
    for s in stalled:
        s.close()
    return idle, after, peak


def main():
    build = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    tool = os.path.join(build, "bin", "prh")
    rate, elapsed = throughput(tool, count)
    print(f"throughput, 1 sender + 7 readers: {count} telegrams in {elapsed:.3f} s = "
          f"{rate:,.0f} telegrams/s ({rate * 7:,.0f} deliveries/s)")
    med, p99 = latency(tool, 5000)
    print(f"request to reply through an emulated node (prh.Bus.request, 5000 rounds): "
          f"median {med:.0f} us, 99th percentile {p99:.0f} us")
    idle, after, peak = stalled_memory(tool, count)
    print(f"server memory, 8 stalled participants, {count} telegrams sent: "
          f"{idle} KiB idle, {after} KiB after (peak {peak} KiB)")


if __name__ == "__main__":
    main()
