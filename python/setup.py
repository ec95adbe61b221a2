"""Builds the package with a copy of libvw_convert and the filter inside it.

The libraries come from the build tree of the checkout this directory
belongs to: $VW_BUILD_DIR, else ../build (what scripts/test and
scripts/convert-samples make). When neither holds them, they are built
here with CMake into build/cmake (the Debian packages of
scripts/lib/ensure-packages.sh must be installed). VW_CONVERT_NO_BUNDLE=1
bundles nothing: the package then uses the system's libvw_convert.so.1
(cmake --install) or $VW_CONVERT_LIBRARY.
"""

import os
import shutil
import subprocess
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent
TOP = HERE.parent
LIBRARIES = {
    "libvw_convert.so.1": Path("host/capi/libvw_convert.so.1"),
    "libvoduv_oduz.so.1": Path("src/libvoduv_oduz.so.1"),
}


def built_in(build: Path) -> bool:
    return all((build / rel).exists() for rel in LIBRARIES.values())


def find_or_build() -> Path:
    explicit = os.environ.get("VW_BUILD_DIR")
    candidates = [Path(explicit)] if explicit else [TOP / "build"]
    for build in candidates:
        if built_in(build):
            return build
    if explicit:
        raise SystemExit(f"VW_BUILD_DIR={explicit} holds no built libvw_convert")
    build = HERE / "build" / "cmake"
    # The generator the project's scripts install (Ninja), unless one is
    # asked for: CMake's default, make, may not be there at all.
    generator = [] if os.environ.get("CMAKE_GENERATOR") or not shutil.which("ninja") else ["-G", "Ninja"]
    subprocess.check_call(["cmake", "-S", str(TOP), "-B", str(build), *generator,
                           "-DCMAKE_BUILD_TYPE=Release", "-DVW_BUILD_TESTS=OFF"])
    subprocess.check_call(["cmake", "--build", str(build), "--target", "vw_convert", "-j", str(os.cpu_count() or 1)])
    return build


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        if os.environ.get("VW_CONVERT_NO_BUNDLE") == "1":
            return
        build = find_or_build()
        target = Path(self.build_lib) / "voduv_oduz" / "_lib"
        target.mkdir(parents=True, exist_ok=True)
        for name, rel in LIBRARIES.items():
            # The files behind the symbolic links, under their sonames:
            # libvw_convert finds the filter beside itself ($ORIGIN).
            shutil.copyfile(build / rel, target / name)


class BinaryDistribution(Distribution):
    """The package holds a shared library: its wheel is for this platform."""

    def has_ext_modules(self):
        return os.environ.get("VW_CONVERT_NO_BUNDLE") != "1"


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
