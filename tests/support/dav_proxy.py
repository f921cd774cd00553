#!/usr/bin/env python3
"""An HTTP proxy in front of a calendar server, for the CalDAV driver's tests.

It gives a server that has neither (Xandikos) basic authentication and TLS, and lets a test take
the server away in the middle of a run: the control file holds "up", "down" (every request is
answered by closing the connection), "down-after N" (N more requests pass, then "down"), "hang"
(no answer for 30 seconds), "fail" (every request answered with 500) or "nosync" (as "up", with
the sync-token left out of every PROPFIND answer, as from a server that has none).
The port it listens on is written to the port file once it accepts connections.
"""
import argparse
import base64
import http.client
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree

# Answers come back unencoded, so that "nosync" can read them.
HOP_HEADERS = {"connection", "keep-alive", "transfer-encoding", "content-length", "host",
               "accept-encoding"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--backend", required=True, help="host:port of the server")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--login", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    args = parser.parse_args()
    lock = threading.Lock()
    expected = ""
    if args.login:
        pair = (args.login + ":" + args.password).encode()
        expected = "Basic " + base64.b64encode(pair).decode()

    def state_now():
        """What the control file says of this request (and counts "down-after" down)."""
        with lock:
            try:
                with open(args.control) as f:
                    state = f.read().split()
            except OSError:
                return "up"
            if not state:
                return "up"
            if state[0] == "down-after" and len(state) == 2:
                left = int(state[1])
                with open(args.control, "w") as f:
                    f.write("down-after %d" % (left - 1) if left > 1 else "down")
                return "up"
            return state[0]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else None
            state = state_now()
            if state == "hang":
                time.sleep(30)
            if state in ("down", "hang"):
                self.close_connection = True
                self.connection.close()
                return
            if state == "fail":
                self.send_response(500)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if expected and self.headers.get("Authorization") != expected:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="calendar"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            host, port = args.backend.rsplit(":", 1)
            backend = http.client.HTTPConnection(host, int(port), timeout=60)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_HEADERS}
            backend.request(self.command, self.path, body=body, headers=headers)
            answer = backend.getresponse()
            data = answer.read()
            if state == "nosync" and self.command == "PROPFIND" and answer.status == 207:
                root = ElementTree.fromstring(data)
                for parent in list(root.iter()):
                    for child in list(parent):
                        if child.tag == "{DAV:}sync-token":
                            parent.remove(child)
                data = ElementTree.tostring(root, encoding="utf-8")
            self.send_response(answer.status, answer.reason)
            for key, value in answer.getheaders():
                if key.lower() not in HOP_HEADERS:
                    self.send_header(key, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            backend.close()

        do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = handle_any
        do_MKCALENDAR = do_OPTIONS = do_POST = do_HEAD = handle_any

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
