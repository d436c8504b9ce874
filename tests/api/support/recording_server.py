#!/usr/bin/python3
"""A scripted HTTP(S) server on a free port of 127.0.0.1 for the service
client tests.

Usage: recording_server.py LOG SCRIPT [CERT KEY]

Prints "PORT <n>" once listening and serves until its standard input closes
or 120 s have passed. Every request is appended to LOG as one JSON line
{"method", "path", "headers": {name: value}, "body": base64} once its answer
is chosen and before it is answered. The answer comes from SCRIPT, read
again for every request: a JSON object whose member named by the request
path, else "default", gives {"status": int, "body": text, "delay":
seconds}; a missing or unreadable SCRIPT answers 200 with "{}". With CERT
and KEY the server speaks TLS.
"""
import base64
import http.server
import json
import os
import ssl
import sys
import threading
import time

LOG, SCRIPT = sys.argv[1], sys.argv[2]
LOCK = threading.Lock()


def scripted(path):
    try:
        with open(SCRIPT) as f:
            script = json.load(f)
    except (OSError, ValueError):
        script = {}
    entry = script.get(path, script.get("default", {}))
    return int(entry.get("status", 200)), entry.get("body", "{}"), float(entry.get("delay", 0))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def answer(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        record = {"method": self.command, "path": self.path,
                  "headers": {k: v for k, v in self.headers.items()},
                  "body": base64.b64encode(body).decode()}
        # The answer is chosen before the request is recorded: a test that
        # changes the script once it sees a request changes the next answer,
        # never that request's own.
        status, text, delay = scripted(self.path)
        with LOCK:
            with open(LOG, "a") as f:
                f.write(json.dumps(record) + "\n")
        if delay > 0:
            time.sleep(delay)
        data = text.encode()
        try:
            self.send_response(status)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        except OSError:
            pass

    do_GET = do_POST = do_PUT = answer

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) >= 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)

    def stop():
        os._exit(0)

    threading.Timer(120, stop).start()
    threading.Thread(target=lambda: (sys.stdin.read(), stop()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
