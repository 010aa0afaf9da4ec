#!/usr/bin/env python3
"""Black holes for the checker's benchmark: listening sockets on 127.2.0.0/16 that are never
accepted from, so a connection completes in the kernel and then nothing ever answers. The
backlog leaves room for every connection a benchmark makes to one of them. Writes the addresses
to HOLES_FILE, prints "ready", and holds them until stdin closes or LIMIT_SECONDS pass.

Usage: check_fixtures.py HOLES HOLES_FILE LIMIT_SECONDS
"""
import select
import socket
import sys

# Connections one hole takes before the kernel drops further SYNs: more than a run of every
# benchmark list makes to it (each check connects once, the curl comparison once more).
BACKLOG = 64


def main():
    holes, holes_file, limit = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    kept = []
    with open(holes_file, "w") as out:
        for i in range(holes):
            address = "127.2.%d.%d" % (1 + i // 250, 1 + i % 250)
            s = socket.socket()
            s.bind((address, 9000))
            s.listen(BACKLOG)
            kept.append(s)
            out.write("%s:9000\n" % address)
    print("ready", flush=True)
    select.select([sys.stdin], [], [], limit)
    for s in kept:
        s.close()


main()
