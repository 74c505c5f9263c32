"""Bundles the prh library into the package, so that a wheel works on its own.

The library is the one PRH_LIBRARY names, or else one built here with CMake
from the source tree around this folder into the package's own build folder
(build/cmake). Without either the install fails, saying why: a package that
installs but cannot import is worse than none. The wheel carries an ELF or a
DLL, so it is tagged for that platform (py3-none-<platform>), never "any".
"""
import os
import shutil
import struct
import subprocess
import sys
import sysconfig

from setuptools import setup
from setuptools.command.build_py import build_py

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70.1: the wheel package's command
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:
        bdist_wheel = None

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
CMAKE_BUILD = os.path.join(HERE, "build", "cmake")


class LibraryError(SystemExit):
    def __init__(self, message):
        super().__init__("prh: " + message)


def given_library():
    """PRH_LIBRARY when set: it must name a file."""
    env = os.environ.get("PRH_LIBRARY")
    if not env:
        return None
    if not os.path.isfile(env):
        raise LibraryError(f"PRH_LIBRARY is '{env}', which is not a file; name a built "
                           "libprh.so or prh.dll, or unset it to build the library here")
    return env


def cmake_library():
    """Builds the shared library from the source tree, as the README's
    command does, into build/cmake; returns its path."""
    cmake = os.environ.get("CMAKE", "cmake")
    if not os.path.isfile(os.path.join(SOURCE, "CMakeLists.txt")):
        raise LibraryError(f"no library to bundle: PRH_LIBRARY is not set and {SOURCE} holds "
                           "no CMakeLists.txt to build one from")
    if not shutil.which(cmake):
        raise LibraryError(f"no library to bundle: PRH_LIBRARY is not set and CMake ('{cmake}') "
                           "is not found; install CMake and a C++17 compiler, or set "
                           "PRH_LIBRARY to a built libprh.so or prh.dll")
    configure = [cmake, "-S", SOURCE, "-B", CMAKE_BUILD, "-DPRH_BUILD_TESTS=OFF",
                 "-DCMAKE_BUILD_TYPE=Release"]
    if not os.path.isfile(os.path.join(CMAKE_BUILD, "CMakeCache.txt")) and shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    for step in (configure, [cmake, "--build", CMAKE_BUILD, "--target", "prh", "--parallel"]):
        print("prh: " + " ".join(step), flush=True)
        if subprocess.call(step) != 0:
            raise LibraryError(f"building the library failed ({' '.join(step)}); set "
                               "PRH_LIBRARY to a built libprh.so or prh.dll instead")
    for name in ("libprh.so", os.path.join("bin", "prh.dll")):
        path = os.path.join(CMAKE_BUILD, name)
        if os.path.isfile(path):
            return path
    raise LibraryError(f"CMake built no libprh.so or bin/prh.dll in {CMAKE_BUILD}")


def dll_platform(path):
    """The wheel platform of a Windows DLL, from its PE machine field."""
    with open(path, "rb") as f:
        head = f.read(4096)
    (pe,) = struct.unpack_from("<I", head, 0x3C)
    machine = struct.unpack_from("<H", head, pe + 4)[0]
    return {0x14C: "win32", 0x8664: "win_amd64", 0xAA64: "win_arm64"}.get(machine)


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        lib = given_library() or cmake_library()
        name = "prh.dll" if lib.endswith(".dll") else "libprh.so"
        target = os.path.join(self.build_lib, "prh", name)
        shutil.copyfile(os.path.realpath(lib), target)
        print(f"prh: bundled {lib} as {target}")


cmdclass = {"build_py": BuildWithLibrary}

if bdist_wheel is not None:

    class PlatformWheel(bdist_wheel):
        """py3-none-<platform>: pure Python over a bundled library."""

        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            plat = super().get_tag()[2]
            lib = os.environ.get("PRH_LIBRARY", "")
            if lib.endswith(".dll") and os.path.isfile(lib) and sys.platform != "win32":
                plat = dll_platform(lib) or plat
            elif plat == "any":
                plat = sysconfig.get_platform().replace("-", "_").replace(".", "_")
            return "py3", "none", plat

    cmdclass["bdist_wheel"] = PlatformWheel

setup(cmdclass=cmdclass)
