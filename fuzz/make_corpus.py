#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The recipe seeds are demo pages, one per site: the pages the recipe tests name (host and target,
mapped to a file as data/demo/README.md says) and the unpacked compressed lists of sites 55 and 56.
The other seeds are small inputs of the kinds the module tests use. Run again after the demo pages
or the test tables change; the output is the same for the same input.
Usage: fuzz/make_corpus.py
"""

import gzip
import hashlib
import re
import shutil
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEMO = ROOT / "data" / "demo"
CORPUS = ROOT / "fuzz" / "corpus"

# A seed larger than this is cut (at a line end) to keep the corpora small.
MAX_SEED = 8192

SITE_ROW = re.compile(r'\{(\d+), "(?:http://)?([a-z0-9.]+\.harvora\.test)(/[^"]*)?"(?:, "([^"]*)")?')
QUERY_KEPT = re.compile(rb"[A-Za-z0-9\-._=&+,]")


def demo_file(host, target):
    """The demo file of host and target, mapped as the demo web maps them."""
    path, _, query = target.partition("?")
    if path.endswith("/"):
        path += "index.html"
    name = DEMO / host / path.lstrip("/")
    if "?" in target:
        encoded = "".join(
            chr(b) if QUERY_KEPT.fullmatch(bytes([b])) else "%%%02X" % b for b in query.encode()
        )
        name = name.with_name(name.name + "@" + encoded)
    return name


def cut(data):
    if len(data) <= MAX_SEED:
        return data
    end = data.rfind(b"\n", 0, MAX_SEED)
    return data[: end + 1 if end > 0 else MAX_SEED]


def recipe_pages():
    """Site number to the demo files the recipe tests run it on."""
    pages = {}
    for test in sorted((ROOT / "tests" / "parse").glob("*.cpp")):
        for site, host, path, target in SITE_ROW.findall(test.read_text()):
            name = demo_file(host, path or target or "/")
            if name.is_file():
                pages.setdefault(int(site), set()).add(name)
    return pages


def recipe_seeds():
    seeds = []
    for site, files in sorted(recipe_pages().items()):
        smallest = min(files, key=lambda f: (f.stat().st_size, str(f)))
        seeds.append(bytes([site]) + cut(smallest.read_bytes()))
    for site, packed in ((55, "site55.harvora.test/168.txt.gz"), (56, "site56.harvora.test/proxylists/all.gz")):
        seeds.append(bytes([site]) + cut(gzip.decompress((DEMO / packed).read_bytes())))
    # Edge pages: empty, one bare address, an address per line, a table row.
    for site in (1, 29, 55, 56):
        seeds.append(bytes([site]))
        seeds.append(bytes([site]) + b"1.2.3.4:80\n5.6.7.8:3128\t9.9.9.9:8080\n")
        seeds.append(bytes([site]) + b"<tr><td>1.2.3.4</td><td>80</td></tr>\r\n")
    return seeds


def text_seeds():
    # The text first (a '\' followed by another byte ends it), then markers and numbers.
    texts = [
        b"&#49&#50&#46&#51;&#58&#56&#48",
        b"%3a%2541%3A%25%32%35",
        b" \t\r\n 1.2.3.4:8080 \v\f",
        b"<td>1.2.3.4</td><td>80</td>",
        b"aabb  cc    dd",
        b"12.34.56.78:9000",
        b"123.123.123.123:65535x",
        b"",
    ]
    tails = [b"\\\x00<td>\\\x05\x01\x02", b"\\\x0e&#\\\x02\xff\xff\xff\xff\xff\xff\xff\x7f", b"\\\x03\x08  \\ \x00"]
    seeds = [t + tail for t in texts for tail in tails[: 1 + len(t) % 3]]
    for demo in ("site01.harvora.test/proxy1.html", "site17.harvora.test/proxy/index.html@start=0"):
        page = DEMO / demo
        if page.is_file():
            seeds.append(page.read_bytes()[:1024] + b"\\\x00<tr>\\\x0d")
    return seeds


def exclusion_seeds():
    lines = (ROOT / "data" / "exclude.txt").read_bytes().splitlines(keepends=True)
    seeds = [b"".join(lines[i : i + 40]) for i in range(0, len(lines), 40)]
    seeds += [
        b"1.2.3.4\n",
        b"10.1.2.[5-7]\n10.1.[1-2].0\n10.[1-2].0.0\n[20-21].0.0.0\n",
        b"192.168.[0-255].[0-255]\n6.[0-255].[0-255].[0-255]\n10.1.2.[0-255]\n",
        b"1.2.3.[-2]\n1.2.3.[9-5]\n1.2.3.[5]\n10.1.[0-255]\n",
        b"# 1.2.3.4\n5.6.7.8#\n1.2.3.x\n \t1.2.\t3.4\t\r\n",
        b"1.2.3.4 " + b"c" * 491 + b"9.9.9.9\n",
        b"1.2.3.[0-99999999999999999999]\n",
        b"010.1.2.3\n1.2.3.4\n5.6.7.8",
    ]
    return seeds


def gz_seeds():
    plain = b"".join(b"%d.%d.%d.%d:%d\tHTTP\tfast\n" % (i, i * 3 % 256, 7, i * 11 % 256, 8000 + i) for i in range(1, 40))
    packed = gzip.compress(plain, mtime=0)
    return [
        packed,
        gzip.compress(b"1.2.3.4:80\x0099.99.99.99:80\n", mtime=0),
        gzip.compress(b"a", mtime=0) + gzip.compress(b"b\n", mtime=0),
        packed + b"trailing junk",
        packed[: len(packed) // 2],
        packed[:10],
        plain,
        b"\x1f",
        b"\x1f\x8b",
        gzip.compress(b"0" * (1 << 20) + b"1", mtime=0),  # just past the target's limit
        (DEMO / "site55.harvora.test" / "168.txt.gz").read_bytes()[:2048],
    ]


def url_seeds():
    return [
        b"http://site01.harvora.test/proxy1.html",
        b"site17.harvora.test/proxy/?start=200",
        b"/list/proxy.php?list=1",
        b"  \t http://site05.harvora.test/mfzy/daili/ \r\n",
        b"https://site44.harvora.test/v4/proxy/fresh-http.html",
        b"ftp:x",
        b"mailto:someone",
        b"localhost:8080",
        b"//host/path",
        b" ",
        b"http://[::1]:80/",
    ]


def rtf_seeds():
    return [
        b"{{\\b Exit}: Close and exit Harvora.}",
        b"{{\\b Save Proxy}: it will save all the proxy servers to a pure(.txt) file. \\par Format: one proxy one line.}",
        b"{a{\\b b{\\i c}}d}",
        b"{\\b on\\b0 off \\ul u\\ulnone n\\strike s\\plain p}",
        b"{a\\{b\\}c\\\\d}",
        b"{caf\\'e9 \\'93q\\'94}",
        b"{a\\line b\\tab c\\emdash\\bullet\\~\\_\\-}",
        b"{\\qc centred\\par \\pard left\\par \\qr right\\qj}",
        b"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}\\f0\\fs20 Hello}",
        b"{{\\*\\generator Writer 1.0;}x\\unknownword42 y}",
        b"{\\u8364?x\\u-3913 ?\\u55357 ?}",
        b"{\\b bold",
        b"{a}}}b",
        b"  {x\\",
        b"{" * 300 + b"deep" + b"}" * 300,
        b"{\\fs-2147483649 \\b99999999999999 x}",
    ]


def write(target, seeds):
    folder = CORPUS / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for seed in seeds:
        (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


def main():
    write("recipes", recipe_seeds())
    write("text", text_seeds())
    write("exclusion", exclusion_seeds())
    write("gz_file", gz_seeds())
    write("url", url_seeds())
    write("rtf", rtf_seeds())


if __name__ == "__main__":
    main()
