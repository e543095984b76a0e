"""dulma-host against slow and hostile local clients: prints the figures as a small report.

    python3 bench/host_clients.py build/release/host/dulma-host [--quick]

1. Delay of a normal read while 64 connections each trickle one header byte every 2 s,
   against the same read on an idle host.
2. Memory of the host (VmRSS, VmHWM) before and after 8 concurrent unauthenticated
   requests that each declare and send a 64 MiB body.
"""

import argparse
import socket
import statistics
import tempfile
import threading
import time
from pathlib import Path

from local_host import LocalHost

READ_BODY = b'{"path": "notes.txt"}'


def request(method, target, headers, body=b""):
    head = f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    head += "".join(f"{name}: {value}\r\n" for name, value in headers)
    head += f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n"
    return head.encode() + body


def exchange(port, data, timeout=60):
    """Sends `data`, reads until the host closes; returns the status code (0: none)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        try:
            connection.sendall(data)
        except OSError:
            pass  # the host may answer and close before it has read everything
        received = b""
        try:
            while chunk := connection.recv(65536):
                received += chunk
        except OSError:
            pass
    return int(received[9:12]) if received.startswith(b"HTTP/1.1 ") else 0


def read_delays(host, count, pause):
    delays = []
    normal = request("POST", "/api/files/read", [("Authorization", f"Bearer {host.token}")],
                     READ_BODY)
    for _ in range(count):
        began = time.monotonic()
        status = exchange(host.port, normal, timeout=30)
        delays.append((time.monotonic() - began) * 1000)
        if status != 200:
            print(f"- a normal read got status {status} (0: no answer within 30 s)")
            break
        time.sleep(pause)
    return delays


def trickle(port, stop, text, interval):
    """One slow client: a byte of `text` every `interval` seconds, reconnecting when cut off."""
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port)) as connection:
                for byte in text:
                    connection.sendall(bytes([byte]))
                    if stop.wait(interval):
                        return
        except OSError:
            pass


def slow_clients(host, clients, seconds):
    idle = read_delays(host, 20, 0.05)
    stop = threading.Event()
    text = request("POST", "/api/files/read", [("Authorization", f"Bearer {host.token}")],
                   READ_BODY)
    threads = [threading.Thread(target=trickle, args=(host.port, stop, text, 2.0))
               for _ in range(clients)]
    for thread in threads:
        thread.start()
    time.sleep(1)  # every slow client is connected and has sent its first byte
    loaded = read_delays(host, max(5, int(seconds / 0.25)), 0.2)
    stop.set()
    for thread in threads:
        thread.join()
    print(f"## {clients} connections trickling a header byte every 2 s")
    for label, delays in (("idle host", idle), (f"{clients} slow clients", loaded)):
        print(f"- normal read, {label}: median {statistics.median(delays):.2f} ms, "
              f"max {max(delays):.2f} ms over {len(delays)} reads")
    print(f"- added delay (max loaded - median idle): "
          f"{max(loaded) - statistics.median(idle):.2f} ms")


def big_bodies(host, clients, size):
    before = host.memory_kib()
    data = request("POST", "/api/files/write", [("Authorization", "Bearer wrong")], b"x" * size)
    statuses = []
    lock = threading.Lock()

    def send():
        status = exchange(host.port, data)
        with lock:
            statuses.append(status)

    began = time.monotonic()
    threads = [threading.Thread(target=send) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    took = time.monotonic() - began
    after = host.memory_kib()
    mib = size >> 20
    print(f"## {clients} concurrent unauthenticated {mib} MiB bodies")
    print(f"- answers: {sorted(statuses)} in {took:.2f} s")
    print(f"- VmRSS {before['VmRSS']} kB -> {after['VmRSS']} kB "
          f"(+{after['VmRSS'] - before['VmRSS']} kB)")
    print(f"- VmHWM {before['VmHWM']} kB -> {after['VmHWM']} kB "
          f"(+{after['VmHWM'] - before['VmHWM']} kB)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host_binary")
    parser.add_argument("--quick", action="store_true", help="5 s of slow clients, not 8 s")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        home = Path(scratch) / "home"
        home.mkdir()
        (home / "notes.txt").write_text("one\n")
        host = LocalHost(args.host_binary, home)
        try:
            slow_clients(host, 64, 5 if args.quick else 8)
            big_bodies(host, 8, 64 << 20)
        finally:
            host.stop()


if __name__ == "__main__":
    main()
