#!/usr/bin/env python3
"""Runs the output comparison's fixed scenario against one build in one setting.

    scenario.py --list
    scenario.py SETTING BUILD_DIR OUT_DIR

BUILD_DIR holds vesk and vesk-users. OUT_DIR/raw gets what the run produced: the HTTP answers, the chat
as the clients saw it, the console (standard output and error), every file the run left in its
temporary folder with its mode and, for log files, its content, and the exit status. OUT_DIR/masked
gets the same with the parts that differ between any two runs masked (mask.py). Exit status 0 when the
run went through, 1 when a step could not be made (the reason is in OUT_DIR/raw/failure.txt).
"""
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chat_client  # noqa: E402
import mask  # noqa: E402
from http_steps import EMAIL, PASSWORD, RequestLogWatch, run_http  # noqa: E402
from settings import SETTINGS  # noqa: E402
from waiting import Failure, wait_for  # noqa: E402

START_TIMEOUT = 30
EXIT_TIMEOUT = 20


class Console:
    """Collects one output stream of the server: a pseudo-terminal's master side, or a pipe's read end."""

    def __init__(self, fd):
        self.fd = fd
        self.data = bytearray()
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:  # EIO: the last writer of the terminal is gone
                break
            if not chunk:
                break
            with self.lock:
                self.data += chunk
        os.close(self.fd)

    def text(self):
        with self.lock:
            return bytes(self.data).decode("utf-8", "replace")

    def finish(self):
        """Every byte, once the writer is gone."""
        self.thread.join(timeout=5)
        with self.lock:
            return bytes(self.data)


def yaml_value(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    return f'"{v}"'


def prepare(tmp, conf):
    work = os.path.join(tmp, "run")
    os.mkdir(work)
    lines = ["server:", '  address: "127.0.0.1:0"']
    for k, v in conf["server"].items():
        if isinstance(v, dict):  # a node of its own, such as the logger's
            lines.append(f"  {k}:")
            lines += [f"    {sk}: {yaml_value(sv)}" for sk, sv in v.items()]
        else:
            lines.append(f"  {k}: {yaml_value(v).replace('{tmp}', tmp)}")
    with open(os.path.join(work, "config.yaml"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return work


def add_user(build, work, raw):
    r = subprocess.run([os.path.join(build, "vesk-users"), "add", EMAIL, "--database", "users.db", "--cost", "min"],
                       cwd=work, input=(PASSWORD + "\n").encode(), capture_output=True, timeout=60)
    with open(os.path.join(raw, "users.txt"), "wb") as f:
        f.write(b"exit %d\n--- stdout\n" % r.returncode + r.stdout + b"--- stderr\n" + r.stderr)
    if r.returncode != 0:
        raise Failure("vesk-users add failed")


def environment(tmp, conf):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp, "LANG": "C.UTF-8", "TZ": "UTC",
           "TERM": "xterm"}
    env.update(conf["env"])
    return env


def start(build, work, tmp, conf):
    """Starts vesk; gives the process and the consoles of its standard output and error."""
    if conf["tty"]:
        out_r, out_w = pty.openpty()
        tty.setraw(out_w)  # bytes as written: no line-ending translation
    else:
        out_r, out_w = os.pipe()
    err_r, err_w = os.pipe()
    proc = subprocess.Popen([os.path.join(build, "vesk"), *conf["args"]], cwd=work, env=environment(tmp, conf),
                            stdin=subprocess.DEVNULL, stdout=out_w, stderr=err_w)
    os.close(out_w)
    os.close(err_w)
    return proc, Console(out_r), Console(err_r)


ROUTE_ROW = re.compile(r"127\.0\.0\.1:(\d+)\s*\|.*\|\s*/websocket/Websocket\s*\|", re.M)


def wait_until_serving(proc, stdout):
    """Waits for the route table (the last start-up line) and gives the port from its address column."""
    wait_for(lambda: ROUTE_ROW.search(stdout.text()), START_TIMEOUT, "the route table", proc)
    # The listener writes its own line without the start sequence waiting for it; where the level set
    # shows it, wait for it too, so that the interrupt never comes before it.
    try:
        wait_for(lambda: "listening on [" in stdout.text(), 1.0, "the listening line", proc)
    except Failure:
        pass
    return int(ROUTE_ROW.search(stdout.text()).group(1))


def run_chat(port, stderr, raw):
    def log_lines(n):
        wait_for(lambda: stderr.text().count("Error reading message:") >= n, 10, f"{n} chat log line(s)")

    log = []
    try:
        chat_client.chat(port, log_lines, log)
    finally:  # what the clients saw up to a failure helps to find it
        with open(os.path.join(raw, "chat.txt"), "w") as f:
            for who, what, text in log:
                f.write(f"[{who}] {what}: {text}\n")


def interrupt(proc):
    proc.send_signal(signal.SIGINT)
    try:
        return proc.wait(timeout=EXIT_TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise Failure(f"no exit within {EXIT_TIMEOUT} s of the interrupt")


def record_files(tmp, raw):
    """Every file left in the temporary folder with its mode; log files with their content too."""
    listing = []
    for folder, dirs, files in os.walk(tmp):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, tmp)
            listing.append(f"{os.stat(path).st_mode & 0o7777:04o} {rel}")
            if rel.startswith("logs" + os.sep):
                dest = os.path.join(raw, "files", rel)
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                shutil.copyfile(path, dest)
    with open(os.path.join(raw, "files.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")


def run(setting, build, out):
    conf = SETTINGS[setting]
    raw = os.path.join(out, "raw")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(raw)
    tmp = tempfile.mkdtemp(prefix="vesk-compare-")
    context = {"tmp": tmp, "build": build, "pid": None, "port": None}
    proc = None
    stdout = stderr = None
    failure = None
    try:
        work = prepare(tmp, conf)
        add_user(build, work, raw)
        proc, stdout, stderr = start(build, work, tmp, conf)
        context["pid"] = proc.pid
        if conf["kind"] == "once":
            try:
                proc.wait(timeout=EXIT_TIMEOUT)
            except subprocess.TimeoutExpired:
                raise Failure(f"did not end by itself within {EXIT_TIMEOUT} s")
        else:
            port = wait_until_serving(proc, stdout)
            context["port"] = port
            run_http(port, raw, RequestLogWatch(conf, stdout, tmp))
            run_chat(port, stderr, raw)
            interrupt(proc)
    except (Failure, OSError, EOFError, subprocess.SubprocessError) as e:
        failure = f"{type(e).__name__}: {e}"
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()  # only the process this run started
            proc.wait()
    if stdout is not None:
        with open(os.path.join(raw, "stdout.txt"), "wb") as f:
            f.write(stdout.finish())
        with open(os.path.join(raw, "stderr.txt"), "wb") as f:
            f.write(stderr.finish())
    if proc is not None:
        with open(os.path.join(raw, "exit.txt"), "w") as f:
            f.write(f"{proc.returncode}\n")
    record_files(tmp, raw)
    if failure:
        with open(os.path.join(raw, "failure.txt"), "w") as f:
            f.write(failure + "\n")
    mask.mask_tree(raw, os.path.join(out, "masked"), context)
    shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failure else 0


def main(argv):
    if argv[1:] == ["--list"]:
        print("\n".join(SETTINGS))
        return 0
    if len(argv) != 4 or argv[1] not in SETTINGS:
        print(__doc__, file=sys.stderr)
        return 2
    return run(argv[1], os.path.abspath(argv[2]), os.path.abspath(argv[3]))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
