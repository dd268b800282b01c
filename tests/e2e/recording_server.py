#!/usr/bin/env python3
"""A web server on 127.0.0.1 that writes down every request it receives, for the e2e tests that
show a book's pages cannot reach the network.

Usage: recording_server.py PORT_FILE LOG_FILE LIFETIME_SECONDS
Binds a free port on the loopback interface only, writes the port number to PORT_FILE, then logs
one line per request ("GET /path") to LOG_FILE, flushed at once. It ends by itself after
LIFETIME_SECONDS, so a test that dies cannot leave it running.

Every answer is one a page could use if it got it: a picture, a readable text (CORS allowed),
a style sheet, an event stream, a page for a frame, and a file sent as an attachment.
"""
import http.server
import os
import sys
import threading

GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
       b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")


def main():
    port_file, log_file, lifetime = sys.argv[1], sys.argv[2], float(sys.argv[3])
    log = open(log_file, "a", buffering=1)
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def record(self):
            with lock:
                log.write("%s %s\n" % (self.command, self.path))

        def answer(self):
            self.record()
            path = self.path.split("?")[0]
            headers = {"Access-Control-Allow-Origin": "*"}
            if path.startswith("/img"):
                body, kind = GIF, "image/gif"
            elif path.startswith("/attachment"):
                body, kind = b"written without asking\n", "text/plain"
                headers["Content-Disposition"] = 'attachment; filename="planted-by-a-book.txt"'
            elif path.startswith("/events"):
                body, kind = b"data: leaked\n\n", "text/event-stream"
            elif path.endswith(".css") or path.startswith("/css"):
                body, kind = b"body { background: red; }", "text/css"
            elif path.endswith(".html") or path.startswith("/frame"):
                body, kind = b"<html><body style='background:red'>remote</body></html>", "text/html"
            else:
                body, kind = b"leaked", "text/plain"
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        do_GET = do_POST = do_HEAD = answer

        def do_OPTIONS(self):
            self.record()
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Methods", "GET, POST")
            self.send_header("Access-Control-Allow-Headers", "*")
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Timer(lifetime, server.shutdown).start()
    with open(port_file + ".part", "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
