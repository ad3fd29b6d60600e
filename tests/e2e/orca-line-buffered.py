# Starts Orca with its debug file written a line at a time, so that a test
# reads what it says while it runs (Orca buffers that file otherwise).
#   /usr/bin/python3 orca-line-buffered.py --debug-file=FILE [orca options]
# Run this way, the process is named python3: Orca's check for another of
# its instances of the same user (by the name "orca") does not see the
# instances of tests running beside it, each on a bus and display of its own.
import builtins
import runpy
import sys

_open = builtins.open


def _line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if ("w" in mode or "a" in mode) and "b" not in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = _line_buffered
sys.argv = ["orca"] + sys.argv[1:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
