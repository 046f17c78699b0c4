"""A WebSocket client small enough to be exact: a fixed handshake key, fixed masks, every frame the
server sends recorded as it came. The chat scenario of the output comparison uses it."""
import base64
import socket
import struct

# Fixed, so that the server's Sec-WebSocket-Accept is the same in every run.
HANDSHAKE_KEY = base64.b64encode(b"vesk compare key").decode()
MASK = b"\x11\x22\x33\x44"
TIMEOUT = 10


class ChatClient:
    def __init__(self, name, port, log):
        self.name = name
        self.log = log  # list of (client name, event, its text)
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.buffer = b""
        request = (
            "GET /websocket/Websocket HTTP/1.1\r\n"
            f"Host: 127.0.0.1:{port}\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            f"Sec-WebSocket-Key: {HANDSHAKE_KEY}\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "\r\n"
        )
        self.sock.sendall(request.encode())
        head = self._read_until(b"\r\n\r\n")
        self.record("handshake answer", head.decode("latin-1"))

    def record(self, what, text):
        self.log.append((self.name, what, text))

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError
        self.buffer += chunk

    def _read_until(self, end):
        while end not in self.buffer:
            self._fill()
        head, _, self.buffer = self.buffer.partition(end)
        return head + end

    def _read_exact(self, n):
        while len(self.buffer) < n:
            self._fill()
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def send_frame(self, opcode, payload):
        header = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack("!H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack("!Q", n)
        masked = bytes(b ^ MASK[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + MASK + masked)

    def read_frame(self):
        """One frame as (fin, opcode, payload); the server's frames carry no mask."""
        b0, b1 = self._read_exact(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack("!H", self._read_exact(2))[0]
        elif n == 127:
            n = struct.unpack("!Q", self._read_exact(8))[0]
        mask = self._read_exact(4) if b1 & 0x80 else None
        payload = self._read_exact(n)
        if mask:
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        return bool(b0 & 0x80), b0 & 0x0F, payload, bool(mask)

    def send_text(self, text):
        self.send_frame(0x1, text.encode())
        self.record("sent", repr(text))

    def expect_frame(self):
        fin, opcode, payload, masked = self.read_frame()
        self.record("received", f"fin={int(fin)} opcode={opcode} masked={int(masked)} payload={payload!r}")
        return payload

    def close(self, code, reason):
        """Sends a close frame, records the server's close frame and waits until it drops the connection."""
        self.send_frame(0x8, struct.pack("!H", code) + reason)
        self.record("sent close", f"code={code} reason={reason!r}")
        self.expect_frame()
        try:
            while True:
                self._fill()
        except EOFError:
            self.record("connection", f"closed by the server, {len(self.buffer)} bytes after the close frame")
        except OSError as e:
            self.record("connection", f"ended with {type(e).__name__}")
        self.sock.close()


def chat(port, wait_for_log_lines, log):
    """Two clients join, exchange messages and leave one after the other; events are appended to log.

    A client joins by sending its name and waiting for it to come back: a broadcast reaches only
    connections the hub holds, so every later message has a fixed set of receivers. The second client
    leaves only once the server has logged the end of the first (wait_for_log_lines(1)), so that the
    two log lines come in a fixed order."""
    a = ChatClient("a", port, log)
    a.send_text("a")
    a.expect_frame()
    b = ChatClient("b", port, log)
    b.send_text("b")
    a.expect_frame()
    b.expect_frame()
    for sender, text in ((a, "hello from a"), (b, "hi from b"), (a, "second from a")):
        sender.send_text(text)
        a.expect_frame()
        b.expect_frame()
    # A close reason with a control byte: the server's log line must show it escaped.
    a.close(1000, b"bye\x01 from a")
    wait_for_log_lines(1)
    b.close(1001, b"going away")
    wait_for_log_lines(2)
