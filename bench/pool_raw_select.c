/* The raw floor of listing the pool: one SELECT given on the command line, stepped to the end,
 * every column of every row read as text and written to stdout, nothing else. */
#include <sqlite3.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE SELECT\n", argv[0]);
        return 2;
    }
    sqlite3* db = NULL;
    sqlite3_stmt* select = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, argv[2], -1, &select, NULL) != SQLITE_OK) {
        fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    const int columns = sqlite3_column_count(select);
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            const unsigned char* text = sqlite3_column_text(select, i);
            fputs(text != NULL ? (const char*)text : "", stdout);
            putchar(i + 1 < columns ? ',' : '\n');
        }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return 0;
}
