"""The HTTP steps of the output comparison's scenario: curl against a running server, each answer
recorded as received, each step waiting for the request log entries it makes."""
import os
import re
import subprocess

from waiting import Failure, wait_for

EMAIL = "alice@example.com"
PASSWORD = "correct horse"


# An HTTP step: its name, curl's arguments, and which request log entries it makes (error, access).
def http_steps(port):
    base = f"http://127.0.0.1:{port}"
    login = f"{base}/test/login"
    return [
        ("good login", ["-i", f"{login}?email={EMAIL}&password=correct%20horse"], (0, 1)),
        ("wrong password", ["-i", f"{login}?email={EMAIL}&password=wrong"], (1, 1)),
        ("missing parameter", ["-i", f"{login}?email={EMAIL}"], (1, 1)),
        ("bad percent escape", ["-i", f"{login}?email={EMAIL}&password=ab%zzcd"], (1, 1)),
        ("no route", ["-i", f"{base}/no/such/route"], (0, 1)),
        ("head", ["-I", f"{login}?email={EMAIL}"], (0, 1)),
        ("malformed header", ["-i", "-H", "Bad Header: x", f"{login}?email={EMAIL}"], (0, 0)),
        ("chat route without upgrade", ["-i", f"{base}/websocket/Websocket"], (0, 1)),
    ]


REQUEST_LOG_ENTRY = re.compile(r'HTTP/\d\.\d" \d+\.\d{3},')
NO_ERROR_LEVEL = {"CRIT", "CRITICAL"}


class RequestLogWatch:
    """Counts the request log entries written so far, where the setting sends them.

    An entry is written after its answer has been sent, and the first entry with a call stack waits for
    the symbol tables to be read; the next request, on another I/O thread, would log first. So each step
    waits for its own entries, and the order of the entries is the order of the steps."""

    def __init__(self, conf, stdout, tmp):
        server = conf["server"]
        self.error_on = str(server.get("logLevel", "all")).upper() not in NO_ERROR_LEVEL
        self.access_on = bool(server.get("accessLogEnabled", False))
        self.to_console = server.get("logStdout", True)
        self.stdout = stdout
        self.logs = os.path.join(tmp, "logs")
        self.expected = 0

    def count(self):
        if self.to_console:
            return len(REQUEST_LOG_ENTRY.findall(self.stdout.text()))
        n = 0
        for name in os.listdir(self.logs) if os.path.isdir(self.logs) else []:
            with open(os.path.join(self.logs, name), errors="replace") as f:
                n += len(REQUEST_LOG_ENTRY.findall(f.read()))
        return n

    def after_step(self, entries):
        error, access = entries
        self.expected += error * self.error_on + access * self.access_on
        try:
            wait_for(lambda: self.count() >= self.expected, 5, "the request log entries")
        except Failure:
            pass  # a missing entry shows in the comparison


def run_http(port, raw, watch):
    with open(os.path.join(raw, "answers.txt"), "wb") as f:
        for name, args, entries in http_steps(port):
            cmd = ["curl", "-sS", "--max-time", "10", "-A", "compare-client/1", *args]
            r = subprocess.run(cmd, capture_output=True, timeout=30)
            shown = " ".join(a.replace(str(port), "PORT") for a in args)
            f.write(f"### {name}: curl {shown}\n".encode() + r.stdout +
                    b"\n### curl exit %d%s\n" % (r.returncode, b" " + r.stderr.strip() if r.stderr else b""))
            watch.after_step(entries)
