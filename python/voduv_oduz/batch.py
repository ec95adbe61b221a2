"""Converts an archive of documents on a Dask cluster.

    python3 -m voduv_oduz.batch SRC... --outdir D [--to html]
                                [--scheduler tcp://HOST:8786] [--workers N]
    python3 -m voduv_oduz.batch --outdir D --report
    python3 -m voduv_oduz.batch --outdir D --export jsonl|csv

SRC is a document or a directory, whose files are all taken, below it at
any depth. Each output goes to D under the path of its source relative to
the SRC it was found in (a SRC file: its base name), with the format's
extension, exactly as mmconv writes it (the same bytes, made under a
temporary name in its directory and renamed when complete).

Without --scheduler a local cluster of N worker processes (default: one
per core) runs on this machine; with it, the cluster of that scheduler,
whose workers need this package installed and the sources and D at the
same paths (a shared file system).

The manifest, D/manifest.sqlite unless --manifest says otherwise, has a
row per source (voduv_oduz.manifest) written by this process alone, in
transactions. A second run skips every source whose row says converted,
damaged or not_multimate for the same format and SHA-256 and whose output
is still there at its recorded size; it converts the rest.

Exit status: 0 when every source was converted (or skipped as done), 3 when
all were converted but some are damaged, 1 when any source could not be
converted, 2 for a usage error.
"""

from __future__ import annotations

import argparse
import hashlib
import logging
import os
import sys
import time
from pathlib import Path
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple

import voduv_oduz
from voduv_oduz.manifest import DONE, Manifest
from voduv_oduz.worker import Job, convert_chunk, failed_rows

__all__ = ["main", "plan", "run", "Summary"]

EXIT_OK, EXIT_FAILED, EXIT_USAGE, EXIT_DAMAGED = 0, 1, 2, 3
MANIFEST_NAME = "manifest.sqlite"


def _files_below(root: Path, skip: Sequence[Path]) -> Iterator[Path]:
    for directory, subdirectories, files in os.walk(root):
        here = Path(directory)
        subdirectories[:] = sorted(d for d in subdirectories if not any(_same(here / d, s) for s in skip))
        for name in sorted(files):
            path = here / name
            if path.is_file() and not any(_same(path, s) for s in skip):
                yield path


def _same(a: Path, b: Path) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def plan(sources: Sequence[str], outdir: Path, to: str, skip: Sequence[Path] = ()) -> Iterator[Tuple[str, str]]:
    """(source, output) for every document under ``sources``, in order:
    absolute paths, each output named as mmconv --outdir names it, below
    ``outdir`` at the source's place relative to its SRC."""
    ext = voduv_oduz.extension(to)
    for given in sources:
        root = Path(given)
        if root.is_dir():
            for path in _files_below(root, [outdir, *skip]):
                relative = path.relative_to(root)
                yield str(path.resolve()), str((outdir / relative).with_suffix(ext).resolve())
        else:
            yield str(root.resolve()), str((outdir / root.name).with_suffix(ext).resolve())


def _sha256(path: str) -> Optional[str]:
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
    except OSError:
        return None
    return digest.hexdigest()


def _still_done(row: Any, source: str) -> bool:
    """Whether a manifest row still holds for its source: done, the source's
    SHA-256 the same, and the output (if any) still there at its size."""
    if row is None or row["status"] not in DONE:
        return False
    if row["output"] is not None:
        try:
            if os.path.getsize(row["output"]) != row["output_size"]:
                return False
        except OSError:
            return False
    return row["sha256"] is not None and _sha256(source) == row["sha256"]


class Summary:
    """What a run did: counts by status, and the sources skipped as done."""

    def __init__(self) -> None:
        self.counts: Dict[str, int] = {}
        self.skipped = 0
        self.total = 0

    def add(self, row: Dict[str, Any]) -> None:
        self.counts[row["status"]] = self.counts.get(row["status"], 0) + 1

    @property
    def done(self) -> int:
        return sum(self.counts.values())

    def exit_status(self) -> int:
        if any(self.counts.get(s, 0) for s in ("not_multimate", "unreadable", "failed")):
            return EXIT_FAILED
        return EXIT_DAMAGED if self.counts.get("damaged") else EXIT_OK


class _Progress:
    """One line on standard error when it is a terminal, at most ten times
    a second."""

    def __init__(self, enabled: bool) -> None:
        self.enabled = enabled
        self.last = 0.0

    def show(self, summary: Summary, final: bool = False) -> None:
        if not self.enabled:
            return
        now = time.monotonic()
        if not final and now - self.last < 0.1:
            return
        self.last = now
        left = summary.total - summary.skipped
        width = 30
        filled = width * summary.done // left if left else width
        bar = "#" * filled + "-" * (width - filled)
        sys.stderr.write(f"\r[{bar}] {summary.done} of {left} done, {summary.skipped} skipped as done before")
        if final:
            sys.stderr.write("\n")
        sys.stderr.flush()


def _file_mode() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def run(sources: Sequence[str], outdir: Path, to: str, client: Any, manifest: Manifest, *, chunk: Optional[int] = None,
        progress: bool = False, commit_every: float = 0.5) -> Summary:
    """Converts every document under ``sources`` on the cluster of
    ``client`` and records each in ``manifest``. ``client`` is a
    distributed.Client, or a callable that makes one, called only when
    something is left to convert. ``chunk`` documents go in one task; by
    default up to 32, fewer when there are too few to keep every worker
    busy (Dask's cost per task is about that of a few documents)."""
    from distributed import as_completed

    summary = Summary()
    mode = _file_mode()
    planned = list(plan(sources, outdir, to, skip=[manifest.path]))
    summary.total = len(planned)
    claimed: Dict[str, str] = {}
    jobs: List[Job] = []
    refused: List[Dict[str, Any]] = []
    for source, output in planned:
        other = claimed.setdefault(output, source)
        if other != source:
            refused.append({"source": source, "format": to, "status": "failed", "time": _now(),
                            "message": f"the output {output} is already that of {other}"})
            continue
        if _still_done(manifest.lookup(source, to), source):
            summary.skipped += 1
            continue
        jobs.append((source, output, to, mode))
    for row in refused:
        summary.add(row)
    manifest.record(refused)

    if not jobs:
        return summary
    if callable(client) and not hasattr(client, "submit"):
        client = client()
    workers = max(1, sum(client.nthreads().values()))
    if chunk is None:
        chunk = max(1, min(32, len(jobs) // (4 * workers)))
    chunks = [jobs[i:i + chunk] for i in range(0, len(jobs), chunk)]
    # Enough tasks in flight that no worker waits for the next.
    window = 8 * workers + 8
    show = _Progress(progress)
    pending: List[Dict[str, Any]] = []
    last_commit = time.monotonic()
    submitted = 0
    # The chunk of each future, for the rows of one whose task fails.
    chunk_of: Dict[Any, List[Job]] = {}

    def submit() -> Any:
        nonlocal submitted
        future = client.submit(convert_chunk, chunks[submitted], pure=False)
        chunk_of[future] = chunks[submitted]
        submitted += 1
        return future

    running = as_completed([submit() for _ in range(min(window, len(chunks)))])
    try:
        for future in running:
            jobs_of = chunk_of.pop(future)
            try:
                rows = future.result()
            except Exception as e:  # the task, not a document: its worker died too often
                rows = failed_rows(jobs_of, f"the conversion's worker was lost ({type(e).__name__}: {e})")
            future.release()
            for row in rows:
                summary.add(row)
            pending.extend(rows)
            if submitted < len(chunks):
                running.add(submit())
            now = time.monotonic()
            if now - last_commit >= commit_every:
                manifest.record(pending)
                pending = []
                last_commit = now
            show.show(summary)
    finally:
        manifest.record(pending)
    show.show(summary, final=True)
    return summary


def _now() -> str:
    import datetime

    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="python3 -m voduv_oduz.batch",
        description="Converts MultiMate documents on a Dask cluster, with a manifest that makes runs resumable.")
    p.add_argument("sources", nargs="*", metavar="SRC", help="a document, or a directory of them")
    p.add_argument("--outdir", required=True, type=Path, help="where the outputs and the manifest go")
    p.add_argument("--to", default="text", metavar="FORMAT", help="output format, as mmconv -t (default text)")
    p.add_argument("--scheduler", metavar="ADDRESS", help="a running scheduler, e.g. tcp://HOST:8786")
    p.add_argument("--workers", type=int, metavar="N", help="worker processes of the local cluster (default: cores)")
    p.add_argument("--chunk", type=int, metavar="N", help="documents per task (default: up to 32)")
    p.add_argument("--manifest", type=Path, metavar="PATH", help=f"the manifest (default OUTDIR/{MANIFEST_NAME})")
    p.add_argument("--report", action="store_true", help="print a summary of the manifest")
    p.add_argument("--export", choices=("jsonl", "csv"), help="write the manifest to standard output")
    return p


def _local_cluster(workers: int) -> Any:
    from distributed import LocalCluster

    # The scheduler serves HTTP in any case: on a free port, not 8787.
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=":0",
                        silence_logs=logging.ERROR)


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    manifest_path = args.manifest or args.outdir / MANIFEST_NAME
    if args.report or args.export:
        if args.sources:
            parser.error("--report and --export read the manifest; give no SRC")
        if not manifest_path.exists():
            print(f"{manifest_path}: no manifest", file=sys.stderr)
            return EXIT_FAILED
        with Manifest(manifest_path) as manifest:
            try:
                if args.report:
                    manifest.report(sys.stdout)
                if args.export:
                    manifest.export(args.export, sys.stdout)
                sys.stdout.flush()
            except BrokenPipeError:
                # A reader that stopped early (| head): not a failure.
                os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return EXIT_OK
    if not args.sources:
        parser.error("no SRC given")
    if args.to not in voduv_oduz.formats():
        parser.error(f"unknown format '{args.to}' ({', '.join(voduv_oduz.formats())})")
    if args.workers is not None and args.scheduler:
        parser.error("--workers is for the local cluster; the scheduler's cluster has its own")
    if args.workers is not None and args.workers < 1:
        parser.error("--workers needs a number from 1")
    if args.chunk is not None and args.chunk < 1:
        parser.error("--chunk needs a number from 1")
    try:
        from distributed import Client
    except ImportError:
        print("voduv_oduz.batch: needs Dask's distributed (Debian: python3-distributed)", file=sys.stderr)
        return EXIT_FAILED
    args.outdir.mkdir(parents=True, exist_ok=True)
    # The cluster is started (or reached) only when something is left to do.
    made: List[Any] = []

    def connect() -> Any:
        if args.scheduler:
            made.append(Client(args.scheduler))
        else:
            made.append(_local_cluster(args.workers or os.cpu_count() or 1))
            made.append(Client(made[0]))
        return made[-1]

    try:
        with Manifest(manifest_path) as manifest:
            summary = run(args.sources, args.outdir, args.to, connect, manifest, chunk=args.chunk,
                          progress=sys.stderr.isatty())
    except KeyboardInterrupt:
        print("voduv_oduz.batch: interrupted; the manifest keeps what was done", file=sys.stderr)
        return 130
    finally:
        for thing in reversed(made):  # the client, then its local cluster
            thing.close()
    counts = ", ".join(f"{n} {s}" for s, n in summary.counts.items() if n)
    print(f"{summary.total} sources: {summary.skipped} skipped as done" + (f", {counts}" if counts else ""),
          file=sys.stderr)
    return summary.exit_status()


if __name__ == "__main__":
    sys.exit(main())
