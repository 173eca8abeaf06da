#!/usr/bin/env python3
"""Starts stand-in engine servers (engine_test_server.py) for test programs that cannot start
processes themselves: the Windows build's tests, which run under Wine while the servers run on
the build machine.

It listens on 127.0.0.1 and prints its port on the first line of standard output. A test connects
and sends one JSON line, {"args": [...], "self_signed": false}: the server's arguments beside
--log, and whether to serve https with a throw-away self-signed certificate made for it. The
answer is one line, "PORT LOG-FILE"; the server stops, and its files go, when the test closes
the connection. The launcher ends when its standard input closes, and serves at most
--max-servers servers.
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "engine_test_server.py")


def serve_one(connection):
    folder = tempfile.mkdtemp(prefix="merlox-engine-")
    server = None
    try:
        with connection:
            connection.settimeout(10)
            request = json.loads(connection.makefile("r", encoding="utf-8").readline())
            args = [str(a) for a in request.get("args", [])][:16]
            log = os.path.join(folder, "requests.jsonl")
            if request.get("self_signed"):
                cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
                subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                                "-days", "1", "-keyout", key, "-out", cert],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
                args += ["--cert", cert, "--cert-key", key]
            server = subprocess.Popen([sys.executable, SERVER, "--log", log] + args,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            port = server.stdout.readline().decode().strip()
            connection.sendall(("%s %s\n" % (port, log)).encode("utf-8"))
            connection.settimeout(None)
            while connection.recv(4096):
                pass
    except (OSError, ValueError, subprocess.SubprocessError):
        pass
    finally:
        if server is not None:
            server.stdin.close()  # the server ends when its standard input closes
            try:
                server.wait(timeout=5)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-servers", type=int, default=2000)
    options = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)

    def accept():
        for _ in range(options.max_servers):
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve_one, args=(connection,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()
    listener.close()


if __name__ == "__main__":
    main()
