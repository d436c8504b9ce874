#!/usr/bin/python3
"""Local servers for the data-transfer tests, on a free port of 127.0.0.1.

Usage: local_server.py httpbin | raw | https CERT KEY

Prints "PORT <n>" once listening, serves until its standard input closes
(the test ends) or 120 s have passed, whichever comes first.
  httpbin  the httpbin application (threaded)
  raw      answers every request with the raw request it received
  https    answers every GET with 200 "secure" over TLS, and
           "/redirect?to=<address>" with a redirect to the address
"""
import http.server
import os
import ssl
import sys
import threading
import urllib.parse


class Raw(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def answer(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        raw = (self.requestline + "\r\n" + str(self.headers)).encode() + body
        self.send_response(200)
        self.send_header("Content-Length", str(len(raw)))
        self.end_headers()
        self.wfile.write(raw)

    do_GET = do_POST = do_PUT = do_DELETE = answer

    def log_message(self, *args):
        pass


class Secure(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        if self.path.startswith("/redirect?to="):
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(self.path[len("/redirect?to="):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Length", "6")
        self.end_headers()
        self.wfile.write(b"secure")

    def log_message(self, *args):
        pass


def main():
    mode = sys.argv[1]
    if mode == "httpbin":
        from httpbin import app
        from werkzeug.serving import make_server
        import logging
        logging.getLogger("werkzeug").setLevel(logging.ERROR)
        server = make_server("127.0.0.1", 0, app, threaded=True)
        port = server.server_port
    else:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Raw if mode == "raw" else Secure)
        server.daemon_threads = True
        if mode == "https":
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(sys.argv[2], sys.argv[3])
            server.socket = context.wrap_socket(server.socket, server_side=True)
        port = server.server_address[1]
    print(f"PORT {port}", flush=True)

    def stop():
        os._exit(0)

    threading.Timer(120, stop).start()
    threading.Thread(target=lambda: (sys.stdin.read(), stop()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
