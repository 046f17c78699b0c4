#!/usr/bin/env python3
"""Chat scenarios played by real WebSocket clients (the `websockets` package).

Usage: clients.py SCENARIO URL

Every scenario prints one line per finding and exits with status 0 when the chat behaved, 1 when it
did not, 2 on a usage error. Every wait is bounded.
"""
import asyncio
import sys

import websockets

TIMEOUT = 20


async def recv(ws):
    return await asyncio.wait_for(ws.recv(), TIMEOUT)


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    return ok


async def join(url, present, name):
    """Connects a client and returns it once the hub holds it.

    The client sends its own name and waits for it to come back: a broadcast reaches only registered
    connections. Every client already present receives the name as well and takes it off its queue.
    """
    # No size bound on the client side: the server's own bound is under test.
    ws = await websockets.connect(url, max_size=None, open_timeout=TIMEOUT, close_timeout=2)
    await ws.send(name)
    for other in [*present, ws]:
        got = await recv(other)
        if got != name:
            raise AssertionError(f"expected the join of {name!r}, got {got!r}")
    return ws


async def two_clients(url):
    a = await join(url, [], "a")
    b = await join(url, [a], "b")
    await a.send("hello from a")
    got_a = await recv(a)
    got_b = await recv(b)
    return all([check(got_a == "hello from a", f"sender got {got_a!r}"),
                check(got_b == "hello from a", f"other got {got_b!r}")])


async def order(url):
    a = await join(url, [], "a")
    b = await join(url, [a], "b")
    for text in ("one", "two", "three"):
        await a.send(text)
    ok = True
    for ws, name in ((a, "sender"), (b, "other")):
        got = [await recv(ws) for _ in range(3)]
        ok &= check(got == ["one", "two", "three"], f"{name} got {got!r}")
    return ok


async def binary(url):
    # The client checks received text for UTF-8, so the bytes are UTF-8 (and include a zero byte).
    payload = "grüße,\x00 世界".encode("utf-8")
    a = await join(url, [], "a")
    await a.send(payload)
    got = await recv(a)
    return all([check(isinstance(got, str), f"came back as {type(got).__name__}"),
                check(got == payload.decode("utf-8"), f"same bytes: {got!r}")])


async def big(url):
    payload = "x" * (1 << 20)
    a = await join(url, [], "a")
    b = await join(url, [a], "b")
    await a.send(payload)
    ok = True
    for ws, name in ((a, "sender"), (b, "other")):
        got = await recv(ws)
        ok &= check(got == payload, f"{name}: 1 MiB message came back whole ({len(got)} bytes)")
    return ok


async def too_big(url):
    a = await join(url, [], "a")
    try:
        await a.send("x" * ((1 << 20) + 1))
        got = await recv(a)
        return check(False, f"a message came back ({len(got)} bytes)")
    except websockets.ConnectionClosed:
        pass
    return check(a.close_code == 1009, f"closed by the server with {a.close_code}")


async def forged_close(url):
    # A close reason that would start a real-looking line of its own, in red, if it were printed raw.
    a = await join(url, [], "a")
    await a.close(code=1000, reason="\n2026/12/21 00:00:00 forged \x1b[31mred")
    return check(a.close_code == 1000, f"the server echoed close {a.close_code}")


SCENARIOS = {f.__name__: f for f in (two_clients, order, binary, big, too_big, forged_close)}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SCENARIOS:
        print("usage: clients.py {" + ",".join(SCENARIOS) + "} URL", file=sys.stderr)
        return 2
    try:
        ok = asyncio.run(asyncio.wait_for(SCENARIOS[sys.argv[1]](sys.argv[2]), 60))
    except Exception as e:  # every failure is a finding
        print(f"FAIL {type(e).__name__}: {e}")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
