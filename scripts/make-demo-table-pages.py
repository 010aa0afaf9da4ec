#!/usr/bin/env python3
"""Writes the demo pages of the table-row sites (1, 2, 6 to 9, 23, 30, 33, 37, 39, 41, 43, 46, 47,
49, 50 and 54) and prints, for tests/parse/table_row_demo_test.cpp, what each page should yield.

Deterministic: the same files every run. Addresses come from public-looking ranges; a few come
from the pool that other sites' pages share, a few lie in excluded blocks, some repeat on the
same page and some are malformed. Each site's page has the shape its recipe reads: its markers,
its kinds of row and its obfuscation.
"""
import random
from pathlib import Path

DEMO = Path(__file__).resolve().parent.parent / "data" / "demo"
EXCLUDED_FIRST_OCTETS = [6, 11, 21, 22, 26, 28, 29, 30, 33, 55, 56, 214, 215]
PUBLIC_FIRST_OCTETS = [5, 31, 37, 41, 46, 62, 77, 78, 80, 82, 85, 87, 89, 91, 94, 95, 103, 109, 112, 118,
                       121, 124, 139, 141, 146, 151, 154, 158, 163, 176, 178, 180, 186, 188, 190, 193,
                       195, 200, 201, 202, 210, 212, 213, 217, 219, 221]
SHARED_POOL = ["23.19.4.1:8080", "45.77.10.2:3128", "64.62.0.7:80", "104.16.9.9:8080", "185.2.3.4:3128"]
PORTS = ["80", "81", "3128", "8000", "8080", "8081", "8118", "8888", "9090", "1080", "6588", "8090"]
TYPES = ["anonymous", "transparent", "high-anonymous"]
COUNTRIES = ["Germany", "Brazil", "Russia", "China", "Indonesia", "Poland", "Ukraine", "India",
             "Netherlands", "Thailand", "Argentina", "Italy", "France", "Japan", "Korea"]


class Row:
    """One row of a list: the address and port as the page states them, and what they are."""

    def __init__(self, ip, port, kind):
        self.ip = ip
        self.port = port
        self.kind = kind  # "ok", "excluded", "repeat" (earlier on the same page) or "malformed"

    @property
    def item(self):
        return self.ip + ":" + self.port


class Page:
    def __init__(self, site, host, target, rows, decode_first=False):
        self.site = site
        self.host = host
        self.target = target
        self.rows = rows
        self.decode_first = decode_first

    def accepted(self):
        seen = []
        for row in self.rows:
            if row.kind in ("ok", "repeat") and row.item not in seen:
                seen.append(row.item)
        return seen

    def valid(self):
        return sum(1 for row in self.rows if row.kind in ("ok", "repeat", "excluded"))


def host(site):
    return "site%02d.harvora.test" % site


def fresh_ip(rng, octets=PUBLIC_FIRST_OCTETS):
    return "%d.%d.%d.%d" % (rng.choice(octets), rng.randrange(256), rng.randrange(256), rng.randrange(1, 255))


def make_rows(rng, count, number, carried):
    """count fresh rows, then (by the page number) one from the shared pool, one carried over from
    the site's previous page, one excluded, one repeat and one malformed row, at random places."""
    rows = [Row(fresh_ip(rng), rng.choice(PORTS), "ok") for _ in range(count)]

    def insert(row, after=0):
        rows.insert(rng.randrange(after, len(rows) + 1), row)

    if number % 3 == 0:
        ip, port = SHARED_POOL[number % len(SHARED_POOL)].split(":")
        insert(Row(ip, port, "ok"))
    if carried is not None and number % 2 == 1:
        insert(Row(carried.ip, carried.port, "ok"))
    if number % 2 == 0:
        insert(Row(fresh_ip(rng, EXCLUDED_FIRST_OCTETS), rng.choice(PORTS), "excluded"))
    if number % 4 == 1:
        first = rng.randrange(len(rows) // 2)
        original = rows[first]
        if original.kind == "ok":
            insert(Row(original.ip, original.port, "repeat"), first + 1)
    if number % 3 == 1:
        # Three long octets: the table rows of some sites need cells of at least 7 characters.
        bad = rng.choice([Row("%d.%d.%d" % (rng.randrange(100, 224), rng.randrange(100, 256), rng.randrange(100, 256)),
                              rng.choice(PORTS), "malformed"),
                          Row(fresh_ip(rng), "n/a", "malformed")])
        insert(bad)
    return rows


def last_ok(rows):
    oks = [row for row in rows if row.kind == "ok"]
    return oks[-1] if oks else None


def escaped(text):
    """Every byte as a lower-case percent escape, as the scripted tables are written."""
    return "".join("%%%02x" % b for b in text.encode("latin-1"))


def document(title, body, charset="iso-8859-1"):
    return ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">\n<html>\n<head>\n'
            '<meta http-equiv="Content-Type" content="text/html; charset=%s">\n<title>%s</title>\n'
            '<link rel="stylesheet" href="/style.css" type="text/css">\n</head>\n<body>\n%s\n</body>\n</html>\n'
            % (charset, title, body))


def nav(links):
    return '<ul id="nav">' + "".join('<li><a href="%s">%s</a></li>' % (href, text) for href, text in links) + "</ul>\n"


def footer(name):
    return '<div id="footer"><p>&copy; 2009 %s. All lists are checked by our robot.</p></div>' % name


def country(rng):
    return rng.choice(COUNTRIES)


# ---- one writer per site shape: rows in, page text out ----

def site1(rows, number, rng):
    lines = []
    for row in rows:
        separator = rng.choice(["&#30:", "&#28:", "&#8203;:", ":"])
        lines.append("<tr><td>%s%s%s</td><td>%s</td><td>%s</td><td>%d min ago</td></tr>"
                     % (row.ip, separator, row.port, rng.choice(TYPES), country(rng), rng.randrange(1, 60)))
    body = ('<div id="header"><h1>Free Proxy Lists</h1><p>Updated every 10 minutes</p></div>\n'
            + nav([("/proxy%d.html" % i, str(i)) for i in range(1, 11)])
            + '<table class="proxylist" cellpadding="2" cellspacing="1">\n'
            + '<tr class="head"><td>IP:Port</td><td>Type</td><td>Country</td><td>Checked</td></tr>\n'
            + "\n".join(lines) + "\n</table>\n" + footer("Free Proxy Lists"))
    return document("Free proxy list - page %d" % number, body)


def site2(rows, number, rng):
    kinds = {4: ["text"], 5: ["proxy_text"]}.get(number, ["text", "proxy_text"])
    lines = []
    for row in rows:
        lines.append('<tr bgcolor="#ffffff" class="%s" height=10><td>%s</td><td>%s</td><td>%s</td><td>%s</td>'
                     '<td>%02d:%02d</td></tr>' % (rng.choice(kinds), row.ip, row.port, rng.choice(TYPES), country(rng),
                                                   rng.randrange(24), rng.randrange(60)))
    body = ('<h1>Proxy list</h1>\n' + nav([("/page%d.html" % i, "Page %d" % i) for i in range(1, 6)])
            + '<table width="100%" border="0" cellpadding="2" cellspacing="1" class="proxy">\n'
            + '<tr class="header"><td>IP Address</td><td>Port</td><td>Anonymity</td><td>Country</td>'
            + '<td>Last Test</td></tr>\n' + "\n".join(lines) + "\n</table>\n" + footer("Proxy list"))
    return document("Proxy list page %d" % number, body)


def site6(rows, number, rng):
    lines = ['<tr><td align="left" height=17>%s</td><td align="center" height=17>%s</td>'
             '<td align="center" height=17>%s</td></tr>' % (row.ip, row.port, rng.choice(["HTTP", "HTTPS"]))
             for row in rows]
    body = ('<center><h2>Public proxy servers</h2></center>\n'
            + '<table width="600" border="1" align="center">\n'
            + '<tr bgcolor="#dddddd"><td height=17><b>IP</b></td><td height=17><b>Port</b></td>'
            + '<td height=17><b>Type</b></td></tr>\n' + "\n".join(lines) + "\n</table>\n" + footer("Public proxies"))
    return document("Public proxy servers - page %d" % number, body)


def cell_rows(rows, rng, marker):
    lines = []
    for n, row in enumerate(rows, 1):
        lines.append('%s onmouseover="this.className=\'cells_over\'" onmouseout="this.className=\'cells\'">'
                     '<td>%d</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>'
                     % (marker(n), n, row.ip, row.port, rng.choice(["HTTP", "HTTPS", "SOCKS"]), country(rng)))
    return lines


def site8(rows, number, rng):
    lines = cell_rows(rows, rng, lambda n: '<tr class="cells"')
    body = ('<h1>Proxy list</h1>\n<form action="index.php" method="get">Port: <input name="port"> '
            '<input type="submit" value="Filter"></form>\n<table class="list" cellspacing="0">\n'
            + '<tr class="head"><td>#</td><td>IP</td><td>Port</td><td>Type</td><td>Country</td></tr>\n'
            + "\n".join(lines) + "\n</table>\n" + footer("Proxy list"))
    return document("Proxy list, page %d" % number, body)


def site37(rows, number, rng):
    lines = cell_rows(rows, rng, lambda n: '<tr class="cells" id="tr%d"' % n)
    pages = nav([("index.php?lphydo=list&amp;port=&amp;type=&amp;country=&amp;page=%d" % i, str(i))
                 for i in range(1, 11)])
    body = ('<h1>Proxy server list</h1>\n' + pages + '<table class="list" cellspacing="0">\n'
            + '<tr class="cells_head"><td>#</td><td>IP address</td><td>Port</td><td>Type</td><td>Country</td></tr>\n'
            + "\n".join(lines) + "\n</table>\n" + pages + footer("Proxy server list"))
    return document("Proxy server list - page %d" % number, body)


def site9(rows, number, rng):
    lines = []
    for i, row in enumerate(rows):
        colour = "#F5F5F5" if i % 2 == 0 else "#FFFFFF"
        lines.append('<tr bgcolor="%s"><td class="proxy">%s</td><td>%s</td><td>%s</td><td>2009-07-%02d</td></tr>'
                     % (colour, row.item, rng.choice(TYPES), country(rng), rng.randrange(1, 29)))
    body = ('<div id="header"><h1>Proxy database</h1></div>\n'
            + nav([("index.php?start=%d" % s, str(i + 1)) for i, s in enumerate(range(1, 800, 50))])
            + '<table class="proxies" cellspacing="1">\n'
            + '<tr class="title"><td>Proxy</td><td>Type</td><td>Country</td><td>Checked</td></tr>\n'
            + "\n".join(lines) + "\n</table>\n" + footer("Proxy database"))
    return document("Proxy database", body)


def site30(rows, number, rng):
    lines = ['<tr class="r%d"><td>%d.</td><td class="addr">%s</td><td>%s</td><td>%s</td><td>2009-07-14</td></tr>'
             % (n % 2, n, row.item, rng.choice(["HTTP", "HTTPS"]), country(rng)) for n, row in enumerate(rows, 1)]
    body = ('<h1>Proxy list</h1>\n<table class="list">\n'
            + '<tr class="head"><th>No.</th><th>Proxy</th><th>Type</th><th>Country</th><th>Last Update</th></tr>\n'
            + "\n".join(lines) + "\n</table>\n" + footer("Proxy list"))
    return document("Proxy list", body)


def site33(rows, number, rng):
    lines = []
    for n, row in enumerate(rows):
        code = rng.choice(["de", "br", "ru", "cn", "id", "pl", "ua", "in"])
        lines.append('<tr class="%s"><td><img src="/flags/%s.gif" width="16" height="11" alt="%s"> <b>%s</b></td>'
                     '<td>%d ms</td><td>%d%%</td></tr>' % ("odd" if n % 2 else "even", code, code, row.item,
                                                           rng.randrange(80, 3000), rng.randrange(40, 100)))
    pages = nav([("proxybyPerformance.php?offset=%d" % (25 * i), str(i + 1)) for i in range(10)])
    body = ('<h1>Proxies by performance</h1>\n' + pages + '<table class="perf" cellspacing="0">\n'
            + '<tr class="head"><th>Proxy IP:Port</th><th>Response</th><th>Uptime</th></tr>\n'
            + "\n".join(lines) + "\n</table>\n" + footer("Proxy performance"))
    return document("Proxies by performance", body)


def site39(rows, number, rng):
    lines = ['<tr><td>%s</td><td>%s</td><td>%s</td><td><a href="/whois.php?ip=%s">Whois</a></td></tr>'
             % (row.item, rng.choice(TYPES), country(rng), row.ip) for row in rows]
    body = ('<h1>Fresh proxy list</h1>\n<table class="fresh">\n'
            + '<tr><th>Proxy</th><th>Type</th><th>Country</th><th>Whois</th></tr>\n'
            + "\n".join(lines) + "\n</table>\n" + footer("Fresh proxy list"))
    return document("Fresh proxy list", body)


def site41_start():
    body = ('<h1>Proxy lists</h1>\n<p>Fresh lists every hour. See the <a href=\'proxy-list/all.html\'>full proxy list'
            '</a> or the <a href=\'proxy-list/anon.html\'>anonymous ones</a>.</p>\n' + footer("Proxy lists"))
    return document("Proxy lists", body)


def site41(rows, number, rng):
    table = ('<table class="plist"><tr><th>IP</th><th>Port</th></tr>\r\n'
             + "".join("<tr><td>%s</td>\r\n<td>%s</td></tr>\r\n" % (row.ip, row.port) for row in rows) + "</table>")
    body = ('<h1>Full proxy list</h1>\n<script type="text/javascript">eval(unescape(\'%s\'))</script>\n'
            % escaped("document.write('" + table + "');") + footer("Proxy lists"))
    return document("Full proxy list", body)


def site43(rows, number, rng):
    lines = ['<tr><td nowrap>%s</td>\n<td>%s</td><td>%s</td><td nowrap="nowrap">%s</td></tr>'
             % (row.ip, row.port, rng.choice(["HTTP", "HTTPS"]), country(rng)) for row in rows]
    body = ('<h1>Proxy search</h1>\n<p>Results 1 to %d, port 80</p>\n<table class="results">\n' % len(rows)
            + '<tr><th>IP</th><th>Port</th><th>Type</th><th>Country</th></tr>\n' + "\n".join(lines)
            + "\n</table>\n" + footer("Proxy search"))
    return document("Proxy search", body)


def site46(rows, number, rng):
    lines = ['<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>' % (row.ip, row.port, rng.choice(TYPES),
                                                                      country(rng)) for row in rows]
    pages = nav([("/proxy/index.shtml", "1")] + [("/proxy/http_%d.shtml" % i, str(i)) for i in range(2, 11)])
    body = ('<h1>HTTP proxies</h1>\n' + pages + '<table class="proxy" width="600">\n'
            + '<tr><th>IP address</th><th>Port</th><th>Anonymity</th><th>Country</th></tr>\n'
            + "\n".join(lines) + "\n</table>\n" + footer("HTTP proxies"))
    return document("HTTP proxies - page %d" % number, body)


def site47(rows, number, rng):
    table = ('<table class="anon"><tr><th>IP</th><th>Port</th><th>Level</th></tr>'
             + "".join("<tr><td>%s</td><td>%s</td><td>high anonymous</td></tr>" % (row.ip, row.port) for row in rows)
             + "</table>")
    body = ('<h1>High anonymous proxies</h1>\n<script type="text/javascript">eval(unescape(\'%s\'))</script>\n'
            % escaped("document.write('" + table + "');") + footer("Anonymous proxies"))
    return document("High anonymous proxies", body)


def obfuscated_item(row, rng, colon="%3a"):
    """Some digits, the dots and the colon as percent escapes (lower case)."""
    out = []
    for c in row.ip:
        if c == ".":
            out.append(rng.choice([".", "%2e"]))
        elif rng.random() < 0.4:
            out.append("%%%02x" % ord(c))
        else:
            out.append(c)
    return "".join(out) + colon + row.port


def site49(rows, number, rng):
    lines = []
    for row in rows:
        # A malformed row of this site writes its colon in upper case, which is not decoded.
        item = obfuscated_item(row, rng, "%3A" if row.kind == "malformed" else rng.choice([":", "%3a"]))
        lines.append("<tr><td>%s<td>%s<td>%s</tr>" % (item, rng.choice(["HTTP", "HTTPS"]), country(rng)))
    pages = nav([("index.php?p=%d" % i, str(i)) for i in range(1, 11)])
    body = ('<h1>Proxy list</h1>\n' + pages + '<table class="list">\n<thead><tr><th>Proxy</th><th>Type</th>'
            '<th>Country</th></tr></thead>\n<tbody>\n' + "\n".join(lines) + "\n</tbody></table>\n" + footer("Proxy list"))
    return document("Proxy list - page %d" % number, body)


def site50(rows, number, rng):
    organizations = ["Deutsche Telekom AG", "China Telecom", "Rostelecom", "Telefonica", "Orange", "NTT"]
    lines = ['<tr><td><a href="modules.php?name=Proxy&amp;op=info&amp;ip=%s">%s</a></td><td>%s</td><td>%s</td>'
             '<td>%s</td></tr>' % (row.ip, obfuscated_item(row, rng, ":"), rng.choice(["HTTP", "HTTPS"]), country(rng),
                                   rng.choice(organizations)) for row in rows]
    body = ('<h1>Proxy</h1>\n<TABLE class="proxy" width="100%">\n'
            + '<tr><td>Proxy</td><td>Type</td><td>Country</td><td>Organization</td></tr>\n'
            + '<tr class="sep"><td colspan="4"><hr></td></tr>\n' + "\n".join(lines) + "\n</TABLE>\n" + footer("Proxy"))
    return document("Proxy list", body)


def with_decoys(text, rng):
    """One or two decoy entities between characters of the address (never inside each other)."""
    places = sorted(rng.sample(range(1, len(text)), rng.randrange(1, 3)), reverse=True)
    for at in places:
        text = text[:at] + "&#30" + text[at:]
    return text


def site54(rows, number, rng):
    cells = "".join(escaped("<tr><td>%s</td><td>" % with_decoys(row.item, rng)) + "high%2520anonymous"
                    + escaped("</td></tr>\n") for row in rows)
    body = ('<h1>Proxy list</h1>\n<table>' + escaped("<tr><th>IP:Port</th><th>Level</th></tr>\n") + cells
            + "</table>\n" + footer("Proxy list"))
    return document("Proxy list", body)


GBK_DETAILS = "详细内容"


def site23_start():
    body = ('<div class="news"><ul>\n'
            '<li><a href="index.php?mod=proxy&amp;act=view&amp;id=2817"><b>%s</b></a> 2009-07-14 最新代理服务器列表</li>\n'
            '<li><a href="index.php?mod=news&amp;act=view&amp;id=311">网站公告</a> 2009-07-10</li>\n'
            '</ul></div>\n<div class="copy">版权所有 2009</div>' % GBK_DETAILS)
    return document("免费代理服务器", body, "gb2312")


def site23(rows, number, rng):
    lines = ['<tr><td class="ip">%s</td><td class="port">%s</td></tr>' % (row.ip, row.port) for row in rows]
    body = ('<table width="760" align="center"><tr><td><img src="/images/logo.gif" alt="logo"></td>'
            '<td class="menu"><a href="index.php">首页</a> | <a href="index.php?mod=news">新闻</a></td></tr></table>\n'
            '<table width="760" align="center"><tr><th class="title">最新代理服务器列表</th></tr></table>'
            '<table cellspacing="1" cellpadding="3" width="760" align="center" class="list">\n'
            '<tr><th>IP地址</th><th>端口</th></tr>\n' + "\n".join(lines) + "\n</table>\n"
            '<table width="760" align="center"><tr><td class="copy">版权所有 2009</td></tr></table>')
    return document("代理服务器列表 2009-07-14", body, "gb2312")


# ---- the catalogue pages (and a page or two of each site that the catalogue does not queue) ----

def site_pages():
    """(site, writer, targets): the pages of each site and the writer of their shape."""
    return [
        (1, site1, ["/proxy%d.html" % i for i in range(1, 11)]),
        (2, site2, ["/page%d.html" % i for i in range(1, 6)]),
        (6, site6, ["/page1.html"]),
        (7, site6, ["/page1.html"]),
        (8, site8, ["/proxy/index.php?act=list&port=&type=&country=&page=1"]),
        (9, site9, ["/index.php?start=1"] + ["/index.php?start=%d" % (50 * i + 1) for i in range(2, 11)]
         + ["/index.php?start=%d" % (50 * i + 551) for i in range(1, 5)]),
        (23, site23, ["/index.php?mod=proxy&act=view&id=2817"]),
        (30, site30, ["/proxy/index.htm"]),
        (33, site33, ["/proxybyPerformance.php?offset=%d" % (25 * i - 25) for i in range(1, 11)]),
        (37, site37, ["/proxy/index.php?lphydo=list&port=&type=&country=&page=%d" % i for i in range(1, 11)]),
        (39, site39, ["/fresh-proxy-list/index.php?num=1"]),
        (41, site41, ["/proxy-list/all.html"]),
        (43, site43, ["/proxysearch.php?seed=669638256&page=1&prt=80&m=100&maxres=100"]),
        (46, site46, ["/proxy/index.shtml"] + ["/proxy/http_%d.shtml" % i for i in range(2, 11)]),
        (47, site47, ["/proxy_list_high_anonymous_0.html"]),
        (49, site49, ["/index.php?p=%d" % i for i in range(1, 11)]),
        (50, site50, ["/modules.php?name=Proxy&list=1"]),
        (54, site54, ["/page1.html"]),
    ]


def file_for(site_host, target):
    """The file the demo web serves for host + target (see data/demo/README.md)."""
    path, _, query = target.partition("?")
    name = path[1:]
    if name.endswith("/") or name == "":
        name += "index.html"
    if "?" in target:
        keep = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._=&+,")
        name += "@" + "".join(c if c in keep else "%%%02X" % ord(c) for c in query)
    return DEMO / site_host / name


def write(site, target, text, encoding):
    file = file_for(host(site), target)
    file.parent.mkdir(parents=True, exist_ok=True)
    file.write_bytes(text.encode(encoding))


def main():
    pages = []
    for site, writer, targets in site_pages():
        rng = random.Random(20091000 + site)
        carried = None
        for number, target in enumerate(targets, 1):
            rows = make_rows(rng, rng.randrange(12, 22), number + site, carried)
            if site == 9 and len(rows) % 2 == 0:
                rows.append(Row(fresh_ip(rng), rng.choice(PORTS), "ok"))  # the last row is a light one
            carried = last_ok(rows)
            encoding = "gbk" if site == 23 else "latin-1"
            write(site, target, writer(rows, number, rng), encoding)
            pages.append(Page(site, host(site), target, rows, decode_first=(site == 41)))
    write(23, "/index.php", site23_start(), "gbk")
    write(41, "/", site41_start(), "latin-1")

    print("// site, host, target, decoded first, accepted, valid, first item")
    for page in pages:
        accepted = page.accepted()
        print('    {%d, "%s", "%s", %s, %d, %d, "%s"},' % (page.site, page.host, page.target,
                                                          "true" if page.decode_first else "false", len(accepted),
                                                          page.valid(), accepted[0] if accepted else ""))


if __name__ == "__main__":
    main()
