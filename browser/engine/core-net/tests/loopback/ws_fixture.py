"""WebSocket servers for the client tests, on 127.0.0.1 only; the first line
printed is the port.

  ws_fixture.py echo [CERT KEY]   python3-websockets echo server (wss with a cert)
  ws_fixture.py cases             python3-websockets server whose path picks a case:
                                  /fragments  a text and a binary message sent in
                                              fragments, then an echo
                                  /ping       a ping; "pong received" once answered
                                  /server-close/T  closes with 4001 "bye"
                                  /client-close/T  waits for the client's close
                                  /bad-utf8/T      a text frame that is not UTF-8
                                  /report/T   what the client's close frame carried
                                              in case T: "CODE" or "none"
  ws_fixture.py raw MODE LOG      one-connection socket server: logs the
                                  handshake request bytes to LOG, then
                                  MODE badaccept: 101 with a wrong accept value
                                  MODE status200: a 200 answer
                                  MODE huge: a good 101, then a frame head
                                  announcing 2^40 bytes
"""
import asyncio
import base64
import hashlib
import socket
import ssl
import sys


def accept_of(key):
    digest = hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()
    return base64.b64encode(digest).decode()


async def echo_main(cert, key):
    import websockets

    async def echo(ws, path=None):
        try:
            async for message in ws:
                await ws.send(message)
        except websockets.ConnectionClosed:
            pass

    context = None
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
    server = await websockets.serve(echo, "127.0.0.1", 0, ssl=context, max_size=None, compression=None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


async def cases_main():
    import websockets

    results = {}

    def record(token, ws):
        rcvd = ws.close_rcvd
        results[token] = "none" if rcvd is None else str(rcvd.code)

    async def handler(ws, path):
        case, _, token = path[1:].partition("/")
        case = "/" + case
        try:
            if case == "/fragments":
                await ws.send(["Hel", "lo, w\u00f6rld"])
                await ws.send([b"\x00\x01", b"\xff"])
                async for message in ws:
                    await ws.send(message)
            elif case == "/ping":
                waiter = await ws.ping(b"are you there")
                await asyncio.wait_for(waiter, 10)
                await ws.send("pong received")
                await ws.wait_closed()
            elif case == "/server-close":
                await ws.close(4001, "bye")
                record(token, ws)
            elif case == "/client-close":
                await ws.wait_closed()
                record(token, ws)
            elif case == "/bad-utf8":
                await ws.write_frame(True, 0x1, b"\xff")
                await ws.wait_closed()
                record(token, ws)
            elif case == "/report":
                for _ in range(1000):
                    if token in results:
                        break
                    await asyncio.sleep(0.01)
                await ws.send(results.get(token, "missing"))
                await ws.wait_closed()
        except websockets.ConnectionClosed:
            pass

    server = await websockets.serve(handler, "127.0.0.1", 0, max_size=None, compression=None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


def raw_main(mode, log):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        data = b""
        while b"\r\n\r\n" not in data:
            piece = conn.recv(4096)
            if not piece:
                break
            data += piece
        with open(log, "ab") as f:
            f.write(data)
        key = ""
        for line in data.decode("latin-1").split("\r\n"):
            if line.lower().startswith("sec-websocket-key:"):
                key = line.split(":", 1)[1].strip()
        if mode == "status200":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
        else:
            accept = "d3JvbmcgYWNjZXB0IHZhbHVlIQ==" if mode == "badaccept" else accept_of(key)
            conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: " + accept + "\r\n\r\n").encode())
            if mode == "huge":
                conn.sendall(bytes([0x81, 127, 0, 0, 1, 0, 0, 0, 0, 0]) + b"x" * 1000)
        try:
            conn.recv(1)
        except OSError:
            pass
        conn.close()


if __name__ == "__main__":
    if sys.argv[1] == "cases":
        asyncio.run(cases_main())
    elif sys.argv[1] == "echo":
        asyncio.run(echo_main(sys.argv[2] if len(sys.argv) > 3 else None, sys.argv[3] if len(sys.argv) > 3 else None))
    else:
        raw_main(sys.argv[2], sys.argv[3])
