# Starts Orca for a test: its debug file written a line at a time, so that
# the test reads what it says while it runs (Orca buffers that file
# otherwise), and blind to the Orcas of other tests.
#   /usr/bin/python3 orca-line-buffered.py --debug-file=FILE [orca options]
# Orca refuses to start while another process of the user is named "orca"
# (it asks pgrep, and names itself so). Each test's Orca has a display and
# buses of its own, so tests running side by side do not meet: that one
# question is answered "none" here, and nothing else of Orca changes.
import builtins
import runpy
import subprocess
import sys

_open = builtins.open


def _line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if ("w" in mode or "a" in mode) and "b" not in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


_popen = subprocess.Popen


def _popen_without_other_orcas(args, *rest, **kwargs):
    if isinstance(args, str) and args.startswith("pgrep ") and args.endswith(" -x orca"):
        args = "true"
    return _popen(args, *rest, **kwargs)


builtins.open = _line_buffered
subprocess.Popen = _popen_without_other_orcas
sys.argv = ["orca"] + sys.argv[1:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
