# Replaces a pool's rows with ROWS generated proxies, all in the working set with latencies, each
# listed by one of 30 sources: the large pool that bench/pool-list.sh and bench/serve-contention.sh
# measure. The file's schema comes from the program itself (a demo harvest made before).
# Usage: python3 bench/million_pool.py POOL_FILE ROWS
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = int(sys.argv[2])
db.executescript("DELETE FROM proxy_source; DELETE FROM proxy; DELETE FROM source;")
db.executemany("INSERT INTO source(id, name) VALUES(?, ?)", ((i + 1, f"source {i}") for i in range(30)))
def proxies():
    for i in range(rows):
        yield (i + 1, f"{10 + i // 16777216 % 200}.{i // 65536 % 256}.{i // 256 % 256}.{i % 256}:{1024 + i % 50000}",
               1800000000, 1800000000, 1, 1, 1, 1800000100, 1800000100 + 1800, "working", "http", "elite",
               20 + i % 5000, "DE", "9.9.9.9")
db.executemany("""INSERT INTO proxy(id, address, first_seen, last_seen, times_seen, first_harvest, last_harvest,
    check_count, alive, last_check, next_check, outcome, protocols, anonymity, latency_ms, country, exit_address)
    VALUES(?1, ?2, ?3, ?4, ?5, 1, 1, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)""", proxies())
db.executemany("INSERT INTO proxy_source(proxy_id, source_id, last_harvest) VALUES(?, ?, 1)",
               ((i + 1, i % 30 + 1) for i in range(rows)))
db.execute("UPDATE harvest SET started = 1800000000")
db.commit()
