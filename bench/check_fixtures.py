#!/usr/bin/env python3
"""Loopback fixtures of the checker's benchmark: black holes (listening sockets that never accept,
so a connection completes in the kernel and then nothing answers) and elite forwarding proxies
(GET with an absolute URL, forwarded to a loopback judge only). Every socket is on 127.0.0.0/8.
Writes the addresses to the files given, then serves until stdin closes or a time limit.

Usage: check_fixtures.py HOLES WORKING HOLES_FILE WORKING_FILE LIMIT_SECONDS
"""
import asyncio
import socket
import sys


def address(block, i):
    return "127.%d.%d.%d" % (block, 1 + i // 250, 1 + i % 250)


async def forward(reader, writer):
    try:
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 10)
        line, _, rest = head.partition(b"\r\n")
        method, target, version = line.split(b" ")
        assert target.startswith(b"http://127.")
        hostport, _, path = target[7:].partition(b"/")
        host, _, port = hostport.partition(b":")
        headers = [h for h in rest.split(b"\r\n") if h and not h.lower().startswith((b"connection", b"proxy-"))]
        up_reader, up_writer = await asyncio.open_connection(host.decode(), int(port or 80))
        up_writer.write(b"%s /%s %s\r\n%s\r\nConnection: close\r\n\r\n" % (method, path, version, b"\r\n".join(headers)))
        await up_writer.drain()
        answer = await asyncio.wait_for(up_reader.read(1 << 20), 10)
        while True:
            more = await asyncio.wait_for(up_reader.read(1 << 20), 10)
            if not more:
                break
            answer += more
        up_writer.close()
        writer.write(answer)
        await writer.drain()
    except Exception:
        pass
    finally:
        writer.close()


async def main():
    holes, working, holes_file, working_file, limit = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], float(sys.argv[5])
    kept = []
    with open(holes_file, "w") as out:
        for i in range(holes):
            s = socket.socket()
            s.bind((address(2, i), 9000))
            s.listen(8)
            kept.append(s)
            out.write("%s:9000\n" % address(2, i))
    servers = []
    with open(working_file, "w") as out:
        for i in range(working):
            servers.append(await asyncio.start_server(forward, address(3, i), 8080, backlog=64))
            out.write("%s:8080\n" % address(3, i))
    print("ready", flush=True)
    loop = asyncio.get_running_loop()
    done = loop.run_in_executor(None, sys.stdin.read)
    await asyncio.wait([done], timeout=limit)
    for server in servers:
        server.close()
    for s in kept:
        s.close()


asyncio.run(main())
