"""Loopback WebSocket echo server of the host-bridge tests (python3-websockets).

Listens on 127.0.0.1 on an ephemeral port and prints the port on its first
line. Every text message is echoed, except:
  "close-me"  the server closes with code 4001, reason "bye"
  "close-bare" the server sends a Close frame without a status code
  "drop"      the server drops the TCP connection without a Close frame
"""
import asyncio
import sys

import websockets


async def echo(socket, path=None):
    try:
        async for message in socket:
            if message == "close-me":
                await socket.close(4001, "bye")
                return
            if message == "close-bare":
                # A Close frame with an empty body: the client reports 1005.
                await socket.write_frame(True, 0x8, b"")
                await asyncio.sleep(0.5)
                socket.transport.close()
                return
            if message == "drop":
                socket.transport.abort()
                return
            await socket.send(message)
    except websockets.ConnectionClosed:
        pass


async def main():
    async with websockets.serve(echo, "127.0.0.1", 0) as server:
        port = server.sockets[0].getsockname()[1]
        print(port, flush=True)
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
