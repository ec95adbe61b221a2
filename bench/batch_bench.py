#!/usr/bin/env python3
"""Documents per second of the Dask batch (voduv_oduz.batch) on a local
cluster of 1, 4 and 8 worker processes, against mmconv -j with as many
jobs, over the same letters to the same format.

The batch is timed from its first task to its last manifest row, on a
cluster that is already up (the start of the cluster is given apart, once
per size): what a long run over an archive costs per document. Each timed
run writes into a fresh directory and manifest. Best of three runs each.

Run with Debian's /usr/bin/python3 (python3-distributed); bench/run does.
"""
import argparse
import logging
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def best(runs, once):
    return min(once() for _ in range(runs))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mmconv", required=True)
    parser.add_argument("--library", required=True, help="libvw_convert.so.1 of the release build")
    parser.add_argument("--python", required=True, help="the python/ directory of the checkout")
    parser.add_argument("--docs", required=True, help="a directory of documents (the letters)")
    parser.add_argument("--to", default="html")
    parser.add_argument("--workers", default="1,4,8")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    # The workers inherit these: the package and the library of this build.
    os.environ["VW_CONVERT_LIBRARY"] = args.library
    os.environ["PYTHONPATH"] = args.python + os.pathsep + os.environ.get("PYTHONPATH", "")
    sys.path.insert(0, args.python)
    from distributed import Client, LocalCluster

    from voduv_oduz.batch import run
    from voduv_oduz.manifest import Manifest

    sources = sorted(str(p) for p in Path(args.docs).glob("*.mm"))
    n = len(sources)
    work = Path(tempfile.mkdtemp(prefix="vw-batch-bench-"))
    rows = []
    rates = {}
    try:
        for workers in (int(w) for w in args.workers.split(",")):
            def mmconv_once():
                out = work / "mmconv"
                shutil.rmtree(out, ignore_errors=True)
                start = time.perf_counter()
                subprocess.run([args.mmconv, "-t", args.to, "-j", str(workers), "--outdir", str(out), *sources],
                               check=True)
                return time.perf_counter() - start

            mmconv_seconds = best(args.runs, mmconv_once)

            start = time.perf_counter()
            cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   dashboard_address=":0", silence_logs=logging.ERROR)
            client = Client(cluster)
            started = time.perf_counter() - start
            try:
                def batch_once():
                    out = work / "batch"
                    shutil.rmtree(out, ignore_errors=True)
                    with Manifest(out / "manifest.sqlite") as manifest:
                        begin = time.perf_counter()
                        summary = run(sources, out, args.to, client, manifest)
                        elapsed = time.perf_counter() - begin
                    assert summary.counts.get("converted") == n, summary.counts
                    return elapsed

                batch_once()  # the workers load the package and the library
                batch_seconds = best(args.runs, batch_once)
            finally:
                client.close()
                cluster.close()
            rates[workers] = (n / batch_seconds, n / mmconv_seconds)
            rows.append((f"batch {args.to}, mmconv -j {workers}", f"{n / mmconv_seconds:.0f} docs/s"))
            rows.append((f"batch {args.to}, Dask {workers} workers", f"{n / batch_seconds:.0f} docs/s"
                         f" (cluster start {started:.2f} s)"))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    width = max(len(name) for name, _ in rows)
    for name, value in rows:
        print(f"{name.ljust(width)}  {value}")
    top = max(rates)
    print(f"ratio dask_vs_mmconv_{top} {rates[top][0] / rates[top][1]:.3f}")


if __name__ == "__main__":
    main()
