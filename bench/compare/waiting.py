"""Bounded waits of the output comparison's scenario."""
import time


class Failure(Exception):
    """A step of the scenario that could not be made; the run's record says which."""


def wait_for(predicate, timeout, what, proc=None):
    """Returns once predicate() holds; Failure after timeout seconds, or when proc has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        if proc is not None and proc.poll() is not None:
            raise Failure(f"the server ended (status {proc.returncode}) while waiting for {what}")
        time.sleep(0.02)
    raise Failure(f"timed out waiting for {what}")
