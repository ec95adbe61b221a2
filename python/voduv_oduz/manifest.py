"""The manifest of a batch: one SQLite row per source and output format.

The batch's client alone writes it, in transactions, so that a process
killed at any moment leaves a database that opens and holds whole rows
only. Look-ups go by the primary key (source, format): a resumed run of a
million files reads one row per file, never the whole table.

Columns:
  source         the source's absolute path
  format         the output format ("html", ...)
  size           the source's size in bytes
  sha256         the SHA-256 of the source, in hex
  status         converted | damaged | not_multimate | unreadable | failed
  pages          the document's pages (converted and damaged)
  characters     the document's characters (converted and damaged)
  output         the output's path (converted and damaged), else NULL
  output_size    the output's size in bytes
  output_sha256  the SHA-256 of the output, in hex
  message        what went wrong, or the damage, in words; "" else
  time           when the source was converted, UTC, ISO 8601
  seconds        how long the conversion took on its worker
"""

from __future__ import annotations

import csv
import json
import sqlite3
from pathlib import Path
from typing import IO, Any, Dict, Iterable, Iterator, List, Optional

__all__ = ["Manifest", "STATUSES", "DONE", "COLUMNS"]

STATUSES = ("converted", "damaged", "not_multimate", "unreadable", "failed")
# The statuses that a resumed run keeps when the source is unchanged; an
# unreadable or failed source is tried again.
DONE = ("converted", "damaged", "not_multimate")

COLUMNS = ("source", "format", "size", "sha256", "status", "pages", "characters", "output", "output_size",
           "output_sha256", "message", "time", "seconds")

_SCHEMA = f"""
CREATE TABLE IF NOT EXISTS sources (
    source TEXT NOT NULL,
    format TEXT NOT NULL,
    size INTEGER,
    sha256 TEXT,
    status TEXT NOT NULL CHECK (status IN ({", ".join(repr(s) for s in STATUSES)})),
    pages INTEGER,
    characters INTEGER,
    output TEXT,
    output_size INTEGER,
    output_sha256 TEXT,
    message TEXT NOT NULL DEFAULT '',
    time TEXT NOT NULL,
    seconds REAL,
    PRIMARY KEY (source, format)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS sources_by_status ON sources (status);
"""


class Manifest:
    """The manifest database at ``path`` (made when missing)."""

    def __init__(self, path: Path) -> None:
        self.path = Path(path)
        self.path.parent.mkdir(parents=True, exist_ok=True)
        # Transactions are begun and committed here, not by the module.
        self._db = sqlite3.connect(str(self.path), isolation_level=None, timeout=30)
        self._db.row_factory = sqlite3.Row
        # The write-ahead log keeps every commit whole through a kill of
        # the process; NORMAL waits for the disk only at checkpoints.
        self._db.execute("PRAGMA journal_mode=WAL")
        self._db.execute("PRAGMA synchronous=NORMAL")
        self._db.executescript(_SCHEMA)

    def close(self) -> None:
        self._db.close()

    def __enter__(self) -> "Manifest":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def lookup(self, source: str, format: str) -> Optional[sqlite3.Row]:
        return self._db.execute("SELECT * FROM sources WHERE source = ? AND format = ?", (source, format)).fetchone()

    def record(self, rows: Iterable[Dict[str, Any]]) -> int:
        """Writes ``rows`` (dicts with the columns) in one transaction; a
        row replaces that of the same source and format."""
        rows = list(rows)
        if not rows:
            return 0
        placeholders = ", ".join(f":{c}" for c in COLUMNS)
        self._db.execute("BEGIN IMMEDIATE")
        try:
            self._db.executemany(
                f"INSERT OR REPLACE INTO sources ({', '.join(COLUMNS)}) VALUES ({placeholders})",
                [{c: row.get(c) for c in COLUMNS} for row in rows],
            )
            self._db.execute("COMMIT")
        except BaseException:
            self._db.execute("ROLLBACK")
            raise
        return len(rows)

    def rows(self, status: Optional[str] = None) -> Iterator[sqlite3.Row]:
        if status is None:
            return iter(self._db.execute("SELECT * FROM sources ORDER BY source, format"))
        return iter(self._db.execute("SELECT * FROM sources WHERE status = ? ORDER BY source, format", (status,)))

    def counts(self) -> Dict[str, int]:
        found = dict(self._db.execute("SELECT status, COUNT(*) FROM sources GROUP BY status").fetchall())
        return {s: found.get(s, 0) for s in STATUSES}

    def report(self, out: IO[str]) -> None:
        """A summary: how many of each status, then the damaged and failed
        sources with their messages."""
        counts = self.counts()
        out.write(f"{self.path}: {sum(counts.values())} sources\n")
        for status in STATUSES:
            out.write(f"  {status:<14} {counts[status]}\n")
        for status in ("damaged", "not_multimate", "unreadable", "failed"):
            listed: List[sqlite3.Row] = list(self.rows(status))
            if not listed:
                continue
            out.write(f"{status}:\n")
            for row in listed:
                message = f": {row['message']}" if row["message"] else ""
                out.write(f"  {row['source']}{message}\n")

    def export(self, kind: str, out: IO[str]) -> None:
        """Every row, as JSON Lines (``jsonl``) or CSV with a header line."""
        if kind == "jsonl":
            for row in self.rows():
                out.write(json.dumps({c: row[c] for c in COLUMNS}, ensure_ascii=False) + "\n")
        elif kind == "csv":
            writer = csv.writer(out)
            writer.writerow(COLUMNS)
            for row in self.rows():
                writer.writerow([row[c] for c in COLUMNS])
        else:
            raise ValueError(f"unknown export format '{kind}' (jsonl or csv)")
