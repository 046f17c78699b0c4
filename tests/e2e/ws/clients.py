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


def connect(url):
    # No size bound on the client side: the server's own bound is under test.
    return websockets.connect(url, max_size=None, open_timeout=TIMEOUT, close_timeout=2)


async def recv(ws):
    return await asyncio.wait_for(ws.recv(), TIMEOUT)


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    return ok


async def two_clients(url):
    async with connect(url) as a, connect(url) as b:
        await asyncio.sleep(0.2)  # both registered
        await a.send("hello from a")
        got_a = await recv(a)
        got_b = await recv(b)
        return all([check(got_a == "hello from a", f"sender got {got_a!r}"),
                    check(got_b == "hello from a", f"other got {got_b!r}")])


async def order(url):
    async with connect(url) as a, connect(url) as b:
        await asyncio.sleep(0.2)
        for text in ("one", "two", "three"):
            await a.send(text)
        ok = True
        for ws, name in ((a, "sender"), (b, "other")):
            got = [await recv(ws) for _ in range(3)]
            ok &= check(got == ["one", "two", "three"], f"{name} got {got!r}")
        return ok


async def binary(url):
    # The client checks text for UTF-8, so the bytes are UTF-8 (and include a zero byte).
    payload = "grüße,\x00 世界".encode("utf-8")
    async with connect(url) as a:
        await asyncio.sleep(0.1)
        await a.send(payload)
        got = await recv(a)
        return all([check(isinstance(got, str), f"came back as {type(got).__name__}"),
                    check(got == payload.decode("utf-8"), f"same bytes: {got!r}")])


async def big(url):
    payload = "x" * (1 << 20)
    async with connect(url) as a:
        await asyncio.sleep(0.1)
        await a.send(payload)
        got = await recv(a)
        return check(got == payload, f"1 MiB message came back whole ({len(got)} bytes)")


async def fragmented(url):
    async with connect(url) as a:
        await asyncio.sleep(0.1)
        await a.send(["frag", "ment", "ed"])
        got = await recv(a)
        return check(got == "fragmented", f"joined: {got!r}")


async def close_normal(url):
    ws = await connect(url)
    await ws.close(code=1000, reason="see you")
    return check(ws.close_code == 1000 and ws.close_reason == "", f"close echo {ws.close_code} {ws.close_reason!r}")


async def ping(url):
    async with connect(url) as a:
        pong = await a.ping(b"are you there")
        await asyncio.wait_for(pong, TIMEOUT)
        return check(True, "pong came back")


SCENARIOS = {f.__name__: f for f in (two_clients, order, binary, big, fragmented,
                                       close_normal, ping)}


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
