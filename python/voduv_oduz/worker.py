"""What a Dask worker of the batch runs: documents converted into output
files, each written as mmconv writes it, and the manifest row of each
returned to the client (which alone writes the manifest).

A module of its own, so that tasks name it by its import path whether the
batch runs as ``python3 -m voduv_oduz.batch`` or from Python.
"""

from __future__ import annotations

import datetime
import hashlib
import os
import tempfile
import time
from typing import Any, Dict, List, Optional, Sequence, Tuple

import voduv_oduz
from voduv_oduz import NotMultiMateError, UnreadableError

__all__ = ["convert_chunk", "convert_document", "Job"]

#: (source path, output path, format, mode of a new output file)
Job = Tuple[str, str, str, int]

_CHUNK = 1 << 20


def _sha256_of(path: str) -> Tuple[int, str]:
    digest = hashlib.sha256()
    size = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(_CHUNK)
            if not block:
                break
            size += len(block)
            digest.update(block)
    return size, digest.hexdigest()


class _Hashing:
    """A writer that hashes and counts what passes through it to a file."""

    def __init__(self, f: Any) -> None:
        self.f = f
        self.digest = hashlib.sha256()
        self.size = 0

    def write(self, data: bytes) -> None:
        self.f.write(data)
        self.digest.update(data)
        self.size += len(data)


def _write_atomically(doc: Any, to: str, output: str, mode: int) -> Tuple[int, str]:
    """Converts into a file that gets the name ``output`` only once complete,
    as mmconv makes its outputs: an unnamed file in the target's directory
    (O_TMPFILE), which a worker killed meanwhile leaves nowhere, linked
    under the target's name at the end (or, when a file of that name is
    there, under a temporary name that is renamed over it); where the
    system has no unnamed files, a temporary file beside the target.
    Returns the output's size and SHA-256."""
    directory = os.path.dirname(output) or "."
    os.makedirs(directory, exist_ok=True)
    unnamed = getattr(os, "O_TMPFILE", 0)
    fd = -1
    if unnamed:
        try:
            fd = os.open(directory, unnamed | os.O_WRONLY | os.O_CLOEXEC, mode)
        except OSError:
            fd = -1
    temporary = None
    if fd < 0:
        fd, temporary = tempfile.mkstemp(dir=directory, prefix="." + os.path.basename(output) + ".", suffix=".part")
    try:
        with os.fdopen(fd, "wb", closefd=False) as f:
            hashing = _Hashing(f)
            doc.convert_into(to, hashing.write)
        # The mode that mmconv gives a new file: 0666 less the umask.
        os.fchmod(fd, mode)
        if temporary is None:
            temporary = _link_unnamed(fd, directory, os.path.basename(output))
        if temporary is not None:
            os.replace(temporary, output)
            temporary = None
    finally:
        os.close(fd)
        if temporary is not None:
            try:
                os.unlink(temporary)
            except OSError:
                pass
    return hashing.size, hashing.digest.hexdigest()


def _link_unnamed(fd: int, directory: str, name: str) -> Optional[str]:
    """Gives the unnamed file ``fd`` the name ``name`` in ``directory`` when
    that is free (None), else a temporary name of its own (returned), which
    then replaces the file of that name."""
    # With a directory descriptor os.link calls linkat, which follows the
    # /proc link to the file itself; without, link() would not.
    directory_fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        try:
            os.link(f"/proc/self/fd/{fd}", name, dst_dir_fd=directory_fd, follow_symlinks=True)
            return None
        except FileExistsError:
            pass
        for _ in range(100):
            candidate = f".{name}.{os.urandom(6).hex()}.part"
            try:
                os.link(f"/proc/self/fd/{fd}", candidate, dst_dir_fd=directory_fd, follow_symlinks=True)
                return os.path.join(directory, candidate)
            except FileExistsError:
                continue
    finally:
        os.close(directory_fd)
    raise FileExistsError(f"no temporary name free in {directory}")


def convert_document(source: str, output: str, to: str, mode: int) -> Dict[str, Any]:
    """Converts one document; returns its manifest row. Never raises for
    the document: what went wrong is the row's status and message."""
    started = time.monotonic()
    row: Dict[str, Any] = {"source": source, "format": to, "size": None, "sha256": None, "pages": None,
                           "characters": None, "output": None, "output_size": None, "output_sha256": None,
                           "message": ""}
    try:
        row["size"], row["sha256"] = _sha256_of(source)
        # From the path, as mmconv reads it: the same bytes come out.
        with voduv_oduz._open(source) as doc:
            row["output_size"], row["output_sha256"] = _write_atomically(doc, to, output, mode)
            row["output"] = output
            row["pages"] = doc.fact("pages")
            row["characters"] = doc.fact("characters")
            damage = doc.damage()
        row["status"] = "damaged" if damage else "converted"
        row["message"] = damage
    except NotMultiMateError as e:
        row.update(status="not_multimate", message=e.reason)
    except UnreadableError as e:
        row.update(status="unreadable", message=e.reason)
    except OSError as e:
        # Before the library saw the source, its reading; after, the output.
        if row["sha256"] is None:
            row.update(status="unreadable", message=f"cannot read: {e.strerror or e}")
        else:
            row.update(status="failed", message=f"{output}: cannot write: {e.strerror or e}")
    except Exception as e:  # kept in the manifest, not lost with the task
        row.update(status="failed", message=f"{type(e).__name__}: {e}")
    row["time"] = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")
    row["seconds"] = round(time.monotonic() - started, 6)
    return row


def convert_chunk(jobs: Sequence[Job]) -> List[Dict[str, Any]]:
    """The task of the batch: several documents, so that Dask's cost per
    task is shared."""
    return [convert_document(*job) for job in jobs]


def failed_rows(jobs: Sequence[Job], message: str, when: Optional[str] = None) -> List[Dict[str, Any]]:
    """The rows of a chunk whose task itself failed (its worker died more
    often than the scheduler allows, say)."""
    when = when or datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")
    return [{"source": source, "format": to, "status": "failed", "message": message, "time": when}
            for source, _output, to, _mode in jobs]
