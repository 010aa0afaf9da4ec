#!/usr/bin/env python3
"""Writes the demo web's two compressed proxy lists (sites 55 and 56) and the fallback list.

Deterministic: the same files every run. Addresses come from public-looking ranges; some lie
in excluded blocks, some appear in both lists, a few lines are malformed.
"""
import gzip
import random
from pathlib import Path

DEMO = Path(__file__).resolve().parent.parent / "data" / "demo"
EXCLUDED_FIRST_OCTETS = [6, 11, 21, 22, 26, 28, 29, 30, 33, 55, 56, 214, 215]
PUBLIC_FIRST_OCTETS = [5, 23, 31, 37, 45, 46, 62, 64, 77, 80, 85, 91, 94, 103, 104, 109, 138, 141, 151,
                       159, 176, 178, 185, 188, 193, 195, 212, 217]
PORTS = [80, 81, 3128, 8000, 8080, 8081, 8118, 8888, 9000, 1080]


def address(rng, first_octets):
    return "%d.%d.%d.%d:%d" % (rng.choice(first_octets), rng.randrange(256), rng.randrange(256),
                               rng.randrange(1, 255), rng.choice(PORTS))


def write_gz(path, text):
    # mtime=0 keeps the file identical from run to run.
    with open(path, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0, filename="") as gz:
        gz.write(text.encode("ascii"))


def main():
    rng = random.Random(20261213)
    shared = [address(rng, PUBLIC_FIRST_OCTETS) for _ in range(300)]

    # Site 56: 2400 lines with tab-separated columns; the page cap keeps the first 2000 accepted.
    lines = []
    for i in range(2400):
        if i % 8 == 0:
            item = shared[(i // 8) % len(shared)]
        elif i % 50 == 7:
            item = address(rng, EXCLUDED_FIRST_OCTETS)
        else:
            item = address(rng, PUBLIC_FIRST_OCTETS)
        lines.append("%s\t%s\t%s" % (item, rng.choice(["anon", "elite", "transparent"]), rng.choice(["US", "DE", "NL", "JP"])))
    lines[100] = "not-an-address\tnone\tXX"
    lines[200] = "1.2.3.4.5:80\tbad\tXX"
    write_gz(DEMO / "site56.harvora.test" / "proxylists" / "all.gz", "\n".join(lines) + "\n")

    # Site 55: the reserve list; its first line is a title the recipe drops.
    lines = ["# harvora demo reserve list"]
    for i in range(3000):
        if i % 10 == 0:
            lines.append(shared[(i // 10) % len(shared)])
        elif i % 40 == 3:
            lines.append(address(rng, EXCLUDED_FIRST_OCTETS))
        else:
            lines.append(address(rng, PUBLIC_FIRST_OCTETS))
    write_gz(DEMO / "site55.harvora.test" / "168.txt.gz", "\n".join(lines) + "\n")

    # The fallback list, served plain (no gzip): used when the first address fails.
    lines = ["# harvora demo fallback list"] + [address(rng, PUBLIC_FIRST_OCTETS) for _ in range(200)]
    (DEMO / "mirror.site55.harvora.test" / "getproxylist.php@action=ok").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
