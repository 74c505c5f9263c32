"""Bundles the built library into the package when one is found: PRH_LIBRARY,
or the README's build folder (../build). Without one, the package looks for
the library at run time (PRH_LIBRARY, then the system's search path)."""
import glob
import os
import shutil

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))


def built_library():
    env = os.environ.get("PRH_LIBRARY")
    if env:
        return env if os.path.isfile(env) else None
    for name in ("libprh.so", "prh.dll"):
        found = sorted(glob.glob(os.path.join(HERE, "..", "build", name)))
        if found:
            return found[0]
    return None


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        lib = built_library()
        if lib:
            name = "prh.dll" if lib.endswith(".dll") else "libprh.so"
            target = os.path.join(self.build_lib, "prh", name)
            shutil.copyfile(os.path.realpath(lib), target)
            print(f"prh: bundled {lib} as {target}")


setup(cmdclass={"build_py": BuildWithLibrary})
