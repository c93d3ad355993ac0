"""A scripted HTTP/2 server over plain TCP (prior knowledge) built on
python3-h2, on 127.0.0.1 only; the first line printed is the port.

  h2_fixture.py [MAX_CONCURRENT]

Paths: /hello, /early (103 then 200), /reset (RST_STREAM 8), /goaway,
/nonascii (a Huffman-coded UTF-8 value), /upload (answers the body length;
the stream window is 16,384 bytes), /padded (padded DATA), /silent (never
answers), /huge (a frame head announcing 262,145 bytes), /slow?N (answers
after N ms), /big?N (N bytes), /short-data (DATA short of the content-length),
/settings?N (N empty SETTINGS frames before the answer), /stream?N (N bytes
with their content-length, in 16,384-byte DATA frames), /part?N (N bytes,
then the stream stays open and silent), /announce?status=S&cl=A&cl=B&body=N
(status S, one content-length field per cl, N body bytes).
"""
import socket
import sys
import threading
import time
import urllib.parse

import h2.config
import h2.connection
import h2.events
import h2.settings


def serve(sock, max_concurrent):
    config = h2.config.H2Configuration(client_side=False, header_encoding="utf-8")
    conn = h2.connection.H2Connection(config=config)
    conn.local_settings = h2.settings.Settings(client=False, initial_values={
        h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 16384,
        h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: max_concurrent,
    })
    conn.initiate_connection()
    lock = threading.Lock()
    bodies = {}
    paths = {}

    def flush():
        data = conn.data_to_send()
        if data:
            sock.sendall(data)

    def respond(stream_id, status, body=b"", headers=()):
        with lock:
            conn.send_headers(stream_id, [(":status", str(status)), ("content-length", str(len(body)))] + list(headers))
            conn.send_data(stream_id, body, end_stream=True)
            flush()

    def answer(stream_id, path):
        if path == "/hello":
            respond(stream_id, 200, b"hello h2")
        elif path == "/early":
            with lock:
                conn.send_headers(stream_id, [(":status", "103"), ("link", "</style.css>; rel=preload")])
                flush()
            respond(stream_id, 200, b"final", [("x-final", "yes")])
        elif path == "/reset":
            with lock:
                conn.reset_stream(stream_id, 8)
                flush()
        elif path == "/goaway":
            with lock:
                conn.close_connection()
                flush()
        elif path == "/nonascii":
            respond(stream_id, 200, b"", [("x-word", "café naïve 日本")])
        elif path == "/upload":
            respond(stream_id, 200, str(len(bodies.get(stream_id, b""))).encode())
        elif path == "/padded":
            with lock:
                conn.send_headers(stream_id, [(":status", "200")])
                conn.send_data(stream_id, b"padded body", end_stream=True, pad_length=20)
                flush()
        elif path == "/silent":
            pass
        elif path == "/huge":
            with lock:
                sock.sendall(bytes([0x04, 0x00, 0x01, 0, 0, 0, 0, 0, stream_id]))
        elif path.startswith("/big?"):
            respond(stream_id, 200, b"b" * int(path[5:]))
        elif path == "/short-data":
            # DATA that stops short of the content-length.
            with lock:
                conn.send_headers(stream_id, [(":status", "200"), ("content-length", "10")])
                conn.send_data(stream_id, b"abc", end_stream=True)
                flush()
        elif path.startswith("/settings?"):
            # Empty SETTINGS frames written raw, then the answer.
            with lock:
                sock.sendall(bytes([0, 0, 0, 4, 0, 0, 0, 0, 0]) * int(path[10:]))
            respond(stream_id, 200, b"calm")
        elif path.startswith("/stream?") or path.startswith("/part?"):
            size = int(path.split("?")[1])
            whole = path.startswith("/stream?")
            with lock:
                conn.send_headers(stream_id, [(":status", "200")] + ([("content-length", str(size))] if whole else []))
                flush()
            sent = 0
            while sent < size:
                piece = min(16384, size - sent)
                with lock:
                    conn.send_data(stream_id, bytes([sent // 16384 % 251]) * piece, end_stream=whole and sent + piece == size)
                    flush()
                sent += piece
        elif path.startswith("/announce?"):
            q = urllib.parse.parse_qs(path.split("?", 1)[1])
            size = int(q.get("body", ["0"])[0])
            with lock:
                conn.send_headers(stream_id, [(":status", q.get("status", ["200"])[0])] + [("content-length", v) for v in q.get("cl", [])],
                                  end_stream=size == 0)
                if size:
                    conn.send_data(stream_id, b"a" * size, end_stream=True)
                flush()
        elif path.startswith("/slow?"):
            time.sleep(int(path[6:]) / 1000)
            respond(stream_id, 200, path.encode())
        else:
            respond(stream_id, 404)

    with lock:
        flush()
    while True:
        try:
            data = sock.recv(65536)
        except OSError:
            return
        if not data:
            return
        with lock:
            events = conn.receive_data(data)
            flush()
        for event in events:
            if isinstance(event, h2.events.RequestReceived):
                headers = dict(event.headers)
                paths[event.stream_id] = headers[":path"]
                bodies[event.stream_id] = b""
                if event.stream_ended:
                    threading.Thread(target=answer, args=(event.stream_id, paths[event.stream_id]), daemon=True).start()
            elif isinstance(event, h2.events.DataReceived):
                bodies[event.stream_id] = bodies.get(event.stream_id, b"") + event.data
                with lock:
                    conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                    flush()
                if event.stream_ended:
                    threading.Thread(target=answer, args=(event.stream_id, paths[event.stream_id]), daemon=True).start()


def serve_quietly(sock, max_concurrent):
    try:
        serve(sock, max_concurrent)
    except Exception:  # a connection the test broke on purpose
        sock.close()


def main():
    max_concurrent = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=serve_quietly, args=(sock, max_concurrent), daemon=True).start()


if __name__ == "__main__":
    main()
