"""Slows each document of the batch down by VW_TEST_DOCUMENT_DELAY seconds,
in every process that has this directory on its path (the batch and its
workers), so that a test can stop a worker or the batch in the middle of
a run. Nothing else changes."""

import os

_delay = float(os.environ.get("VW_TEST_DOCUMENT_DELAY") or 0)
if _delay > 0:
    import time

    import voduv_oduz.worker as _worker

    _convert = _worker.convert_document

    def _slow(*args, **kwargs):  # type: ignore[no-untyped-def]
        time.sleep(_delay)
        return _convert(*args, **kwargs)

    _worker.convert_document = _slow
