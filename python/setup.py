"""Builds the package's C++ module with the project's CMake build.

The module, the program zeb, the plug-in and the enciphered sample tables
with their sample key are built from the repository this directory belongs
to and copied into the package (the last three in its folder lib/, laid out
as in the build tree), so the installed package needs nothing else: its
console command zeb, and python -m zeb, run that program. The version is
the project's, from the repository's top CMakeLists.txt. ZEB_BUILD_DIR
names a configured CMake build directory to build in (for example the one
`make build` uses) instead of a fresh one; ZEB_SOURCE_DIR names the
repository when this directory has been copied elsewhere.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

REPOSITORY = Path(os.environ.get("ZEB_SOURCE_DIR") or Path(__file__).resolve().parent.parent)
PLUGIN_FILE = "ProcessorZEB_2425_x64.so"


def project_version() -> str:
    """The VERSION of the project() call in the repository's top CMakeLists.txt."""
    text = (REPOSITORY / "CMakeLists.txt").read_text()
    found = re.search(r"^project\(\s*\S+\s+VERSION\s+([0-9][0-9.]*)", text, re.MULTILINE)
    if found is None:
        raise RuntimeError(f"no project(... VERSION ...) in {REPOSITORY / 'CMakeLists.txt'}")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        if os.environ.get("ZEB_BUILD_DIR"):
            build_dir = Path(os.environ["ZEB_BUILD_DIR"]).resolve()
        else:
            build_dir = Path(self.build_temp).resolve() / "cmake"
            subprocess.check_call([
                "cmake", "-S", str(REPOSITORY), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                "-DZEB_BUILD_TESTS=OFF", f"-DZEB_PYTHON={sys.executable}"])
        subprocess.check_call(["cmake", "--build", str(build_dir), "-j", str(os.cpu_count() or 1),
                               "--target", "zeb_python", "zeb"])
        built = build_dir / "python" / "zeb"
        target = Path(self.get_ext_fullpath(ext.name))
        package = target.parent
        package.mkdir(parents=True, exist_ok=True)
        modules = sorted(built.glob("_zeb.*.so"))
        if not modules:
            raise RuntimeError(f"the build made no module in {built}")
        shutil.copyfile(modules[-1], target)
        # The build tree links the program, the plug-in and the sample tables; the package
        # carries copies, and names itself to zeb --version in the file "package".
        lib = package / "lib"
        lib.mkdir(exist_ok=True)
        shutil.copyfile((built / "lib" / PLUGIN_FILE).resolve(), lib / PLUGIN_FILE)
        shutil.copy2((built / "lib" / "zeb").resolve(), lib / "zeb")
        tables = lib / "sample-tables"
        shutil.rmtree(tables, ignore_errors=True)
        tables.mkdir()
        for table in sorted((built / "lib" / "sample-tables").resolve().iterdir()):
            if table.name.endswith(".csv.enc") or table.name == "sample.key":
                shutil.copyfile(table, tables / table.name)
        (lib / "package").write_text(f"zeb {self.distribution.get_version()} (pip)\n")


setup(
    version=project_version(),
    ext_modules=[Extension("zeb._zeb", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
