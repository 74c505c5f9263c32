"""The `prh` command of an environment the package is installed in.

The console script `prh` and `python -m prh` run the tool the wheel bundles
(prh/bin/prh, prh/bin/prh.exe on Windows) with the same arguments, never a
`prh` found on PATH: on POSIX the process becomes the tool (os.execv), so its
exit status, signals and standard streams are the tool's own; on Windows,
which has no such exec, the tool runs as a child and its exit status is
passed on.
"""
import os
import subprocess
import sys

__all__ = ["tool_path", "main"]


def tool_path():
    """The bundled tool's path; FileNotFoundError when the package has none
    (a source tree on PYTHONPATH rather than an installed wheel)."""
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin")
    for name in ("prh.exe", "prh") if sys.platform == "win32" else ("prh",):
        path = os.path.join(here, name)
        if os.path.isfile(path):
            return path
    raise FileNotFoundError(f"prh: no tool bundled in {here}; install the package with "
                            "`pip install ./python`, which builds it, or run the tool of a "
                            "CMake build (build/bin/prh)")


def main(argv=None):
    """Runs the bundled tool with ARGV (default: this process's arguments)."""
    args = sys.argv[1:] if argv is None else list(argv)
    try:
        path = tool_path()
    except FileNotFoundError as e:
        print(e, file=sys.stderr)
        return 127
    if sys.platform == "win32":
        try:
            return subprocess.call([path, *args])
        except KeyboardInterrupt:
            return 130
    sys.stdout.flush()
    sys.stderr.flush()
    try:
        os.execv(path, [path, *args])
    except OSError as e:
        print(f"prh: cannot run {path}: {e.strerror}", file=sys.stderr)
        return 126
    return 0  # not reached: execv returns only by raising


if __name__ == "__main__":
    sys.exit(main())
