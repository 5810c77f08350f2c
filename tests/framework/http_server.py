#!/usr/bin/env python3
"""A small HTTP(S) server for the client tests.

Prints "port N" on its first line once it listens on 127.0.0.1, then serves until killed (or for
at most --lifetime seconds, so a forgotten server never lingers).

Paths:
  /status/CODE   that status, with a repeated header and a header holding raw UTF-8 bytes
  /redirect      302 to /status/200
  /slow          answers after 30 seconds
  /stall-body    promises 100 body bytes, sends 10, then stalls
  /stream/N      N body bytes, byte i being i % 251
  /echo          (any method) the method, the request headers and the body, back as the body
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time

PATTERN_CHUNK = bytes(i % 251 for i in range(251 * 4096))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def raw_header(self, name, value_bytes):
        self.wfile.write(name.encode("ascii") + b": " + value_bytes + b"\r\n")

    def answer(self, code, body, extra=()):
        self.send_response(code)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def route(self):
        path = self.path
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            body = ("status %d" % code).encode()
            self.send_response(code)
            self.send_header("X-Multi", "one")
            self.send_header("x-multi", "two")
            self.send_header("Content-Length", str(len(body)))
            self.flush_headers()
            self.wfile.write(b"X-Raw: caf\xc3\xa9 \xff\r\n\r\n")
            self.wfile.write(body)
        elif path == "/redirect":
            self.answer(302, b"moved", [("Location", "/status/200")])
        elif path == "/slow":
            time.sleep(30)
            self.answer(200, b"late")
        elif path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(30)
        elif path.startswith("/stream/"):
            left = int(path[len("/stream/"):])
            self.send_response(200)
            self.send_header("Content-Length", str(left))
            self.end_headers()
            while left > 0:
                piece = PATTERN_CHUNK if left >= len(PATTERN_CHUNK) else PATTERN_CHUNK[:left]
                self.wfile.write(piece)
                left -= len(piece)
        elif path == "/echo":
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length else b""
            lines = [self.command]
            for name, value in self.headers.items():
                lines.append("%s: %s" % (name.lower(), value))
            self.answer(200, ("\n".join(lines) + "\n\n").encode() + body)
        else:
            self.answer(404, b"not found")

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def do_GET(self):
        self.route()

    do_POST = do_GET
    do_PUT = do_GET
    do_DELETE = do_GET
    do_HEAD = do_GET


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    sys.stdout.write("port %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
