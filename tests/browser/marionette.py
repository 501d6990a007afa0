"""A small client of Firefox's Marionette protocol, which Firefox speaks itself
when started with --marionette (Debian packages no geckodriver).

Each packet is "<byte length>:<JSON>"; a command is [0, id, name, params],
its answer [1, id, error, result].
"""

import json
import socket
import time


class MarionetteError(RuntimeError):
    pass


class Marionette:
    def __init__(self, port, timeout_s):
        deadline = time.monotonic() + timeout_s
        while True:
            try:
                self.sock = socket.create_connection(('127.0.0.1', port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.settimeout(120)
        self.buffer = b''
        self.next_id = 0
        hello = self._read_packet()
        if hello.get('marionetteProtocol', 0) < 3:
            raise MarionetteError('unsupported Marionette protocol: %r' % (hello,))

    def _read_packet(self):
        while b':' not in self.buffer:
            self._fill()
        head, self.buffer = self.buffer.split(b':', 1)
        length = int(head)
        while len(self.buffer) < length:
            self._fill()
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return json.loads(body)

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise MarionetteError('Firefox closed the Marionette connection')
        self.buffer += chunk

    def command(self, name, params=None):
        self.next_id += 1
        body = json.dumps([0, self.next_id, name, params or {}]).encode()
        self.sock.sendall(str(len(body)).encode() + b':' + body)
        while True:
            packet = self._read_packet()
            if isinstance(packet, list) and len(packet) == 4 and packet[0] == 1 and packet[1] == self.next_id:
                break
        _, _, error, result = packet
        if error is not None:
            raise MarionetteError('%s: %s' % (name, error.get('message', error) if isinstance(error, dict) else error))
        return result

    def close(self):
        self.sock.close()
