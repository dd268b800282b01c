#!/usr/bin/env python3
"""A listener on 127.0.0.1 that writes down every TCP connection it accepts (even one that sends
nothing) and every UDP datagram it receives, for the e2e tests that show a book's viewer makes
no network contact of its own.

Usage: connection_recorder.py PORT_FILE LOG_FILE LIFETIME_SECONDS
Binds one free port number on the loopback interface for both TCP and UDP, writes it to
PORT_FILE, then logs "tcp" on each accepted connection (followed by "tcp-data FIRST-LINE" when
the peer sends something) and "udp LENGTH" on each datagram, flushed at once. It ends by itself
after LIFETIME_SECONDS, so a test that dies cannot leave it running.
"""
import os
import socket
import sys
import threading
import time


def main():
    port_file, log_file, lifetime = sys.argv[1], sys.argv[2], float(sys.argv[3])
    log = open(log_file, "a", buffering=1)
    lock = threading.Lock()

    def record(line):
        with lock:
            log.write(line + "\n")

    # One port for both protocols: bind TCP first, then UDP on the same number (retry on a clash).
    while True:
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        tcp.bind(("127.0.0.1", 0))
        port = tcp.getsockname()[1]
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            udp.bind(("127.0.0.1", port))
            break
        except OSError:
            tcp.close()
            udp.close()
    tcp.listen(64)

    def serve_connection(conn):
        record("tcp")
        conn.settimeout(5)
        try:
            data = conn.recv(4096)
            if data:
                record("tcp-data " + data.split(b"\r\n")[0].decode("latin-1"))
        except OSError:
            pass
        conn.close()

    def accept_loop():
        while True:
            conn, _ = tcp.accept()
            threading.Thread(target=serve_connection, args=(conn,), daemon=True).start()

    def udp_loop():
        while True:
            data, _ = udp.recvfrom(65536)
            record("udp %d" % len(data))

    threading.Thread(target=accept_loop, daemon=True).start()
    threading.Thread(target=udp_loop, daemon=True).start()
    with open(port_file + ".part", "w") as out:
        out.write(str(port))
    os.rename(port_file + ".part", port_file)
    time.sleep(lifetime)


if __name__ == "__main__":
    main()
