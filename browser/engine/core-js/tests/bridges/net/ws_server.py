"""Loopback WebSocket echo server of the script-networking tests
(python3-websockets).

Listens on 127.0.0.1 on an ephemeral port and prints the port on its first
line. Every text message is echoed, except:
  "origin"  answers the Origin header of the connection's handshake ("-" when absent)
  "count"   answers the number of connections accepted so far
  "binary"  answers the binary message 00 01 FF
  "badutf8" answers a text frame that is not UTF-8
  "bye R"   the server closes with code 4001 and reason R
  "closed P" answers the code and reason ("1005 " for none) of the close frame
            that the client of the last connection to path P sent, waiting
            up to 5 s for that connection to end
Binary messages are echoed as binary messages.
"""
import asyncio
import sys

import websockets

CONNECTIONS = 0
CLOSES = {}


async def echo(socket, path=None):
    global CONNECTIONS
    CONNECTIONS += 1
    try:
        async for message in socket:
            if message == "origin":
                await socket.send(socket.request_headers.get("Origin", "-"))
            elif message == "count":
                await socket.send(str(CONNECTIONS))
            elif message == "binary":
                await socket.send(b"\x00\x01\xff")
            elif isinstance(message, str) and message.startswith("bye "):
                await socket.close(4001, message[len("bye "):])
            elif message == "badutf8":
                await socket.write_frame(True, 0x1, b"\xff")
            elif isinstance(message, str) and message.startswith("closed "):
                path = message[len("closed "):]
                for _ in range(500):
                    if path in CLOSES:
                        break
                    await asyncio.sleep(0.01)
                await socket.send(CLOSES.get(path, "none"))
            else:
                await socket.send(message)
    except websockets.ConnectionClosed:
        pass
    received = socket.close_rcvd
    CLOSES[socket.path] = "%d %s" % (received.code, received.reason) if received else "none"


async def main():
    async with websockets.serve(echo, "127.0.0.1", 0) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
