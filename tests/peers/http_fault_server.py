#!/usr/bin/env python3
"""A small HTTP server that misbehaves on purpose, for the smart-HTTP transport tests.

It serves `git http-backend` from --root (as a CGI program, like a real server would) and
changes what a real server would not change on request: it redirects, rewrites the
Content-Type, demands authentication with given challenges, stalls, or sends a body without
end. Every request is appended to --log as one JSON line. When it listens it prints
"PORT <n>" on standard output.
"""

import argparse
import base64
import json
import os
import subprocess
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, help="GIT_PROJECT_ROOT of the backend")
    parser.add_argument("--log", required=True, help="file that receives one JSON line per request")
    parser.add_argument("--redirect", help="answer every request with 302 to this location")
    parser.add_argument("--content-type", help="replace the Content-Type; {} is the original")
    parser.add_argument("--challenge", action="append", default=[],
                        help="answer 401 with this WWW-Authenticate value (repeatable)")
    parser.add_argument("--auth", help="user:password accepted after a challenge")
    parser.add_argument("--stall", action="store_true", help="never answer")
    parser.add_argument("--endless", action="store_true",
                        help="answer the reference listing with references without end")
    return parser.parse_args()


ARGS = parse_args()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body_length": len(body),
        }
        with open(ARGS.log, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def authorized(self):
        if not ARGS.auth:
            return False
        expected = "Basic " + base64.b64encode(ARGS.auth.encode()).decode()
        return self.headers.get("Authorization") == expected

    def handle_any(self):
        body = self.read_body()
        self.record(body)
        if ARGS.stall:
            time.sleep(3600)
            return
        if ARGS.redirect:
            self.send_response(302)
            self.send_header("Location", ARGS.redirect)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if ARGS.challenge and not self.authorized():
            self.send_response(401)
            for value in ARGS.challenge:
                self.send_header("WWW-Authenticate", value)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if ARGS.endless:
            self.send_endless()
            return
        self.run_backend(body)

    do_GET = handle_any
    do_POST = handle_any

    def send_endless(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/x-git-upload-pack-advertisement")
        self.end_headers()
        self.wfile.write(b"001e# service=git-upload-pack\n0000")
        oid = b"1" * 40
        n = 0
        try:
            while True:
                chunk = []
                for _ in range(1000):
                    line = oid + b" refs/heads/b%010d\n" % n
                    chunk.append(b"%04x" % (len(line) + 4) + line)
                    n += 1
                self.wfile.write(b"".join(chunk))
        except (BrokenPipeError, ConnectionResetError):
            pass

    def run_backend(self, body):
        path, _, query = self.path.partition("?")
        env = {
            "GIT_PROJECT_ROOT": ARGS.root,
            "GIT_HTTP_EXPORT_ALL": "1",
            "PATH_INFO": path,
            "QUERY_STRING": query,
            "REQUEST_METHOD": self.command,
            "CONTENT_TYPE": self.headers.get("Content-Type", ""),
            "CONTENT_LENGTH": str(len(body)),
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        }
        result = subprocess.run(["git", "http-backend"], input=body, env=env,
                                stdout=subprocess.PIPE, check=False)
        head, _, payload = result.stdout.partition(b"\r\n\r\n")
        status = 200
        headers = []
        for line in head.split(b"\r\n"):
            name, _, value = line.decode("latin-1").partition(":")
            value = value.strip()
            if name.lower() == "status":
                status = int(value.split()[0])
            elif name.lower() == "content-type" and ARGS.content_type is not None:
                headers.append((name, ARGS.content_type.replace("{}", value)))
            elif name:
                headers.append((name, value))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
