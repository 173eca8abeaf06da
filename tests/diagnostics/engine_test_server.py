#!/usr/bin/env python3
"""A stand-in for an Ollama or OpenAI-compatible server on 127.0.0.1, for the engine client's tests.

The first path segment picks the behaviour, the rest is the API path, so one server serves every
case: the endpoint http://127.0.0.1:PORT/ok answers GET /ok/api/tags, POST /ok/api/chat,
GET /ok/models and POST /ok/chat/completions the way the real APIs do. Every request is appended
to the log file as one JSON line (method, path, all its headers, body) before it is answered, on
every path. A request to Ollama's paths that carries an Authorization header gets 400. The port is
printed on the first line of standard output.

Behaviours: ok (many small pieces), whole (one piece), slow (small pieces 30 ms apart), silent (never answers), drip (a byte a
second), cut (closes mid-stream), cutlist (the same with an answer that begins with "[1] "), status401/404/429/500, nomodel (tags without the model),
malformed (a broken line mid-stream), badutf8 (invalid bytes inside a content string),
huge (10 MB of answer), redirect (307 to --redirect-to).
"""

import argparse
import http.server
import json
import socketserver
import ssl
import sys
import threading
import time

ANSWER = "Punch reads low: the crest factor is 6.1 dB, so the transients are squashed. \u00dcber-limiting \u2014 ease the limiter."
MODELS = ["merlox:latest", "llama3.2:3b"]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestEngine/1.0"

    def log_message(self, *args):
        pass

    # -- framing -----------------------------------------------------------------------------
    def send_chunk(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        if not data:
            return
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def end_chunks(self):
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def send_json(self, status, obj):
        body = json.dumps(obj).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def start_stream(self, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

    # -- requests ----------------------------------------------------------------------------
    def split_path(self):
        parts = self.path.split("/", 2)
        mode = parts[1] if len(parts) > 1 else ""
        rest = "/" + parts[2] if len(parts) > 2 else "/"
        return mode, rest

    def record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {k: v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        }
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.handle_request(self.rfile.read(length))

    def handle_request(self, body):
        self.record(body)
        mode, api = self.split_path()
        key = self.server.api_key
        openai = api in ("/models", "/chat/completions")

        if mode == "redirect":
            self.send_response(307)
            self.send_header("Location", self.server.redirect_to + api)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "silent":
            time.sleep(30)
            return
        if mode.startswith("status"):
            status = int(mode[6:])
            if openai:
                self.send_json(status, {"error": {"message": "status %d" % status, "type": "invalid_request_error",
                                                  "param": None, "code": None}})
            else:
                self.send_json(status, {"error": "status %d" % status})
            return
        # Ollama's API takes no key: a client that sends one there sends it where it has no use.
        if not openai and self.headers.get("Authorization") is not None:
            self.send_json(400, {"error": "unexpected Authorization header"})
            return
        if openai and key and self.headers.get("Authorization") != "Bearer " + key:
            self.send_json(401, {"error": {"message": "Incorrect API key provided.", "type": "invalid_request_error",
                                           "param": None, "code": "invalid_api_key"}})
            return

        if self.command == "GET" and api == "/api/tags":
            names = [m for m in MODELS if mode != "nomodel" or m != "merlox:latest"]
            self.send_json(200, {"models": [{"name": n, "model": n, "modified_at": "2024-05-01T10:00:00Z",
                                             "size": 2019393189, "digest": "a80c4f17acd5",
                                             "details": {"format": "gguf", "family": "llama"}} for n in names]})
            return
        if self.command == "GET" and api == "/models":
            self.send_json(200, {"object": "list", "data": [{"id": m, "object": "model", "created": 1686935002,
                                                             "owned_by": "test"} for m in MODELS]})
            return
        if self.command == "POST" and api in ("/api/chat", "/chat/completions"):
            try:
                request = json.loads(body)
                assert isinstance(request["model"], str) and request["stream"] is True
                assert all(m["role"] in ("system", "user", "assistant") and isinstance(m["content"], str)
                           for m in request["messages"])
            except Exception:
                self.send_json(400, {"error": "invalid request"} if not openai else
                               {"error": {"message": "invalid request", "type": "invalid_request_error"}})
                return
            self.stream_answer(mode, openai, request["model"])
            return
        self.send_json(404, {"error": "not found"})

    # -- answers -----------------------------------------------------------------------------
    def pieces(self, mode):
        if mode == "cutlist":
            listed = "[1] " + ANSWER
            return [listed[i:i + 3] for i in range(0, len(listed), 3)]
        if mode == "whole":
            return [ANSWER]
        if mode == "huge":
            return ["0123456789abcdef" * 64] * (10 * 1024)  # 10 MB in 1 KB pieces
        return [ANSWER[i:i + 3] for i in range(0, len(ANSWER), 3)]

    def ollama_line(self, model, content, done):
        obj = {"model": model, "created_at": "2024-05-01T10:00:00.000000Z",
               "message": {"role": "assistant", "content": content}, "done": done}
        if done:
            obj.update({"done_reason": "stop", "total_duration": 1000000, "eval_count": 10})
        return json.dumps(obj) + "\n"

    def openai_event(self, model, content, finish=None):
        delta = {} if content is None else {"content": content}
        obj = {"id": "chatcmpl-1", "object": "chat.completion.chunk", "created": 1714557600, "model": model,
               "choices": [{"index": 0, "delta": delta, "finish_reason": finish}]}
        return "data: " + json.dumps(obj) + "\n\n"

    def stream_answer(self, mode, openai, model):
        self.start_stream("text/event-stream" if openai else "application/x-ndjson")
        frame = (lambda c: self.openai_event(model, c)) if openai else (lambda c: self.ollama_line(model, c, False))
        frames = []
        if openai:
            frames.append("data: " + json.dumps({"id": "chatcmpl-1", "object": "chat.completion.chunk",
                                                 "created": 1714557600, "model": model,
                                                 "choices": [{"index": 0, "delta": {"role": "assistant", "content": ""},
                                                              "finish_reason": None}]}) + "\n\n")
        frames += [frame(p) for p in self.pieces(mode)]
        if mode == "malformed":
            frames.insert(len(frames) // 2, "{\"model\": \"m\", \"message\": {\"content\": \"oops\"\n" if not openai
                          else "data: {\"choices\": [{\"delta\": {\"content\": \"oops\"}\n\n")
        closing = [self.openai_event(model, None, "stop"), "data: [DONE]\n\n"] if openai else \
            [self.ollama_line(model, "", True)]

        try:
            if mode == "badutf8":
                raw = frame("before \x01 ").encode() + frame("BAD").encode().replace(b"BAD", b"\xff\xfe\xc3(") + \
                    frame(" after").encode()
                self.send_chunk(raw)
            elif mode == "drip":
                for byte in "".join(frames + closing).encode():
                    self.send_chunk(bytes([byte]))
                    time.sleep(1)
                return
            elif mode in ("cut", "cutlist"):
                for f in frames[: len(frames) // 2]:
                    self.send_chunk(f)
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(2)
                return
            elif mode == "whole":
                self.send_chunk("".join(frames + closing))
                self.end_chunks()
                return
            else:
                for f in frames:
                    self.send_chunk(f)
                    if mode == "slow":
                        time.sleep(0.03)
            for f in closing:
                self.send_chunk(f)
            self.end_chunks()
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up mid-answer are part of the tests


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--key", default="")
    parser.add_argument("--redirect-to", default="")
    parser.add_argument("--cert", default="")
    parser.add_argument("--cert-key", default="")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.api_key = args.key
    server.redirect_to = args.redirect_to
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.cert_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    open(args.log, "w").close()
    print(server.server_address[1], flush=True)
    # Ends with the test that started it: standard input closes when that process goes.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
