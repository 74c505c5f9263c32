"""Bundles the prh library and the prh tool into the package, so that a
wheel works on its own.

The library is the one PRH_LIBRARY names, or else one built here with CMake
from the source tree around this folder into the package's own build folder
(build/cmake). Without either the install fails, saying why: a package that
installs but cannot import is worse than none. The tool (prh, or prh.exe
beside a prh.dll) is the one PRH_TOOL names, or else built here the same way,
with the features whose libraries CMake finds; it goes into the package as
prh/bin/prh and the console script `prh` (prh._tool) runs it. The wheel
carries an ELF or a DLL, so it is tagged for that platform
(py3-none-<platform>), never "any".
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


def given_tool(lib):
    """PRH_TOOL when set: it must name a file. Unset beside a given DLL: the
    prh.exe of the same build, as a native build cannot make one."""
    env = os.environ.get("PRH_TOOL")
    if env:
        if not os.path.isfile(env):
            raise LibraryError(f"PRH_TOOL is '{env}', which is not a file; name a built prh "
                               "tool, or unset it to build the tool here")
        return env
    if lib and lib.endswith(".dll"):
        exe = os.path.join(os.path.dirname(lib), "prh.exe")
        if not os.path.isfile(exe):
            raise LibraryError(f"PRH_LIBRARY is the DLL '{lib}' and no prh.exe is beside it; "
                               "set PRH_TOOL to the prh.exe of the same build")
        return exe
    return None


def cmake_build(targets):
    """Builds TARGETS of the source tree, as the README's command does, into
    build/cmake."""
    cmake = os.environ.get("CMAKE", "cmake")
    what = "library" if "prh" in targets else "tool"
    variable = "PRH_LIBRARY" if what == "library" else "PRH_TOOL"
    built = "a built libprh.so or prh.dll" if what == "library" else "a built prh tool"
    if not os.path.isfile(os.path.join(SOURCE, "CMakeLists.txt")):
        raise LibraryError(f"no {what} to bundle: {variable} is not set and {SOURCE} holds "
                           f"no CMakeLists.txt to build one from")
    if not shutil.which(cmake):
        raise LibraryError(f"no {what} to bundle: {variable} is not set and CMake ('{cmake}') "
                           f"is not found; install CMake and a C++17 compiler, or set "
                           f"{variable} to {built}")
    configure = [cmake, "-S", SOURCE, "-B", CMAKE_BUILD, "-DPRH_BUILD_TESTS=OFF",
                 "-DCMAKE_BUILD_TYPE=Release"]
    if not os.path.isfile(os.path.join(CMAKE_BUILD, "CMakeCache.txt")) and shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    for step in (configure, [cmake, "--build", CMAKE_BUILD, "--target", *targets, "--parallel"]):
        print("prh: " + " ".join(step), flush=True)
        if subprocess.call(step) != 0:
            raise LibraryError(f"building the {what} failed ({' '.join(step)}); set "
                               f"{variable} to {built} instead")


def built(names, what):
    for name in names:
        path = os.path.join(CMAKE_BUILD, name)
        if os.path.isfile(path):
            return path
    raise LibraryError(f"CMake built no {what} in {CMAKE_BUILD}")


def cmake_library():
    """The shared library built here; returns its path."""
    return built(("libprh.so", os.path.join("bin", "prh.dll")), "libprh.so or bin/prh.dll")


def cmake_tool():
    """The prh tool built here; returns its path."""
    return built((os.path.join("bin", "prh"), os.path.join("bin", "prh.exe")), "bin/prh")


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
        lib = given_library()
        tool = given_tool(lib)
        targets = ([] if lib else ["prh"]) + ([] if tool else ["prh_tool"])
        if targets:
            cmake_build(targets)
        lib = lib or cmake_library()
        tool = tool or cmake_tool()
        name = "prh.dll" if lib.endswith(".dll") else "libprh.so"
        target = os.path.join(self.build_lib, "prh", name)
        shutil.copyfile(os.path.realpath(lib), target)
        print(f"prh: bundled {lib} as {target}")
        exe = "prh.exe" if tool.endswith(".exe") else "prh"
        target = os.path.join(self.build_lib, "prh", "bin", exe)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.realpath(tool), target)
        os.chmod(target, 0o755)
        print(f"prh: bundled {tool} as {target}")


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
