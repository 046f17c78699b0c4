#!/usr/bin/env python3
"""User-space instructions per request of one vesk binary, counted by valgrind's callgrind.

    python3 bench/callgrind_requests.py VESK [--path /bench/no-such-route] [--warmup 300] [--requests 2000]
                                              [--repeat 1] [--keep DIR] [--server-setting 'KEY: VALUE']...

Starts VESK under callgrind (instrumentation off) from a temporary folder whose configuration file
holds only a loopback address, standard output and error to files beside that folder. On one
keep-alive connection it sends the warm-up requests, switches instrumentation on, sends the counted
requests, switches it off and dumps; the dump's total (all threads) divided by the counted requests is one run's figure. With
--repeat N it runs N times and prints every run's figure and their median, on one line:

    RESULT path=... status=404 requests=2000 runs=15295,15491,15402 per_request=15402

Each --server-setting line goes under `server:` in that configuration file (e.g.
--server-setting 'errorLogEnabled: false', the envelope without its error-log entry).
With --keep DIR the dumps of each run stay in DIR (run<N>.callgrind.out.<pid>) for callgrind_annotate.

The count hardly depends on what else the host runs, unlike time; runs of one binary still differ by
a percent or two (threads take turns differently), and now and then one run counts a stray piece of
background work, which the median leaves out. The server is stopped by its pid.
Only the loopback address is used; every wait is bounded. On demand only, never in CI.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(port, proc):
    deadline = time.monotonic() + TIMEOUT  # valgrind starts slowly
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise SystemExit(f"vesk ended with status {proc.returncode} before listening")
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        except OSError:
            time.sleep(0.1)
    raise SystemExit("vesk did not listen in time")


def wait_for_route_table(stdout_log, proc):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise SystemExit(f"vesk ended with status {proc.returncode} during start-up")
        with open(stdout_log, errors="replace") as f:
            if "/websocket/Websocket" in f.read():
                return
        time.sleep(0.1)
    raise SystemExit("vesk did not finish its start-up in time")


class KeepAliveClient:
    def __init__(self, sock, path):
        self.sock = sock
        self.request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: callgrind-client\r\n\r\n".encode()
        self.buffer = b""
        self.status = None

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise SystemExit("vesk closed the connection")
        self.buffer += chunk

    def one(self):
        self.sock.sendall(self.request)
        while b"\r\n\r\n" not in self.buffer:
            self._fill()
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        self.status = int(head.split(b" ", 2)[1])
        m = re.search(rb"(?im)^content-length:\s*(\d+)", head)
        n = int(m.group(1)) if m else 0
        while len(self.buffer) < n:
            self._fill()
        self.buffer = self.buffer[n:]


def callgrind_control(*args):
    subprocess.run(["callgrind_control", *args], check=True, capture_output=True, timeout=TIMEOUT)


# The start-up's warm-up of the symbol resolver runs on a thread of its own; on a busy host under valgrind
# it can still run when counting starts. Its thread's dump is left out (it is no request's work).
WARM_UP_THREAD = "Symbolizer::Symbolizer()::{lambda()#1}"


def total_instructions(out_files):
    """The sum of the dumps' totals (the "totals:" line at the end; "summary:" in the header may be 0),
    one dump per thread, without the resolver's warm-up thread."""
    total = 0
    for name in out_files:
        found = {}
        warm_up = False
        with open(name, errors="replace") as f:
            for line in f:
                key = line.split(":", 1)[0]
                if key in ("totals", "summary"):
                    found[key] = int(line.split()[1])
                elif WARM_UP_THREAD in line and line.startswith(("fn=", "cfn=")):
                    warm_up = True
        if not warm_up:
            total += found.get("totals", found.get("summary", 0))
    return total


def measure(vesk, path, warmup, requests, keep=None, run=0, server_settings=()):
    """One run under callgrind; gives the status of the last answer and the instructions counted."""
    tmp = tempfile.mkdtemp(prefix="vesk-callgrind-")
    # The server watches its working folder for configuration changes: the dumps and logs stay outside.
    work = os.path.join(tmp, "run")
    os.mkdir(work)
    port = free_port()
    with open(os.path.join(work, "config.yaml"), "w") as f:
        f.write(f'server:\n  address: "127.0.0.1:{port}"\n')
        for line in server_settings:
            f.write(f"  {line}\n")
    out_pattern = os.path.join(tmp, "callgrind.out.%p")
    with open(os.path.join(tmp, "stdout.log"), "w") as out, open(os.path.join(tmp, "stderr.log"), "w") as err:
        proc = subprocess.Popen(["valgrind", "--tool=callgrind", "--instr-atstart=no", "--separate-threads=yes",
                                 f"--callgrind-out-file={out_pattern}",
                                 os.path.abspath(vesk)], cwd=work, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
    try:
        # Start-up goes on after the listener opens (the route table is its last step); on a busy host
        # under valgrind it could still run while the counted requests do.
        wait_for_route_table(os.path.join(tmp, "stdout.log"), proc)
        client = KeepAliveClient(connect(port, proc), path)
        for _ in range(warmup):
            client.one()
        callgrind_control("-i", "on", str(proc.pid))
        for _ in range(requests):
            client.one()
        callgrind_control("-i", "off", str(proc.pid))
        callgrind_control("-d", str(proc.pid))
        client.sock.close()
    finally:
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    # The dump taken while instrumentation was on holds the counted requests; the final dump at exit
    # (instrumentation off) adds nothing.
    dumps = sorted(glob.glob(os.path.join(tmp, "callgrind.out.*")))
    total = total_instructions(dumps)
    if keep:
        os.makedirs(keep, exist_ok=True)
        for d in dumps:
            shutil.copy(d, os.path.join(keep, f"run{run}.{os.path.basename(d)}"))
    shutil.rmtree(tmp, ignore_errors=True)
    return client.status, total


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("vesk")
    ap.add_argument("--path", default="/bench/no-such-route")
    ap.add_argument("--warmup", type=int, default=300)
    ap.add_argument("--requests", type=int, default=2000)
    ap.add_argument("--repeat", type=int, default=1, help="runs; the median is reported")
    ap.add_argument("--keep", help="folder that keeps every run's dumps")
    ap.add_argument("--server-setting", action="append", default=[],
                    help="a 'key: value' line added under server: in the configuration (repeatable)")
    a = ap.parse_args()
    if any("\n" in line for line in a.server_setting):
        ap.error("--server-setting takes one line")
    if not (0 <= a.warmup <= 100000 and 1 <= a.requests <= 100000 and 1 <= a.repeat <= 20):
        ap.error("--warmup must be 0..100000, --requests 1..100000 and --repeat 1..20")
    per_request = []
    for run in range(a.repeat):
        status, total = measure(a.vesk, a.path, a.warmup, a.requests, a.keep, run, a.server_setting)
        per_request.append(total / a.requests)
    runs = ",".join(f"{x:.0f}" for x in per_request)
    print(f"RESULT path={a.path} status={status} requests={a.requests} runs={runs} "
          f"per_request={statistics.median(per_request):.0f}")


if __name__ == "__main__":
    sys.exit(main())
