"""Builds the package against the installed interface header. The module directory is taken from
pkg-config's icv-cp949 at build time; without it, the modules are looked for in the package's own
directory."""

import os
import re
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
# The header of the repository this directory lies in, when pkg-config knows of no install.
REPOSITORY_HEADER_DIR = os.path.join(HERE, "..", "..", "generic_iconv")


def pkg_config(*arguments):
    try:
        return subprocess.run(
            ["pkg-config", *arguments, "icv-cp949"], capture_output=True, text=True, check=True
        ).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None


def project_version():
    """The project's one version, from the CMakeLists.txt of the repository."""
    with open(os.path.join(HERE, "..", "..", "CMakeLists.txt"), encoding="utf-8") as file:
        return re.search(r"project\(\S+ VERSION (\S+)", file.read())[1]


class BuildPy(build_py):
    """Writes _moduledir.py, the module directory that the package was built for."""

    def run(self):
        super().run()
        module_dir = pkg_config("--variable=moduledir")
        target = os.path.join(self.build_lib, "icv_cp949", "_moduledir.py")
        with open(target, "w", encoding="utf-8") as file:
            file.write(f"MODULE_DIR = {module_dir or None!r}\n")


cflags = pkg_config("--cflags-only-I")
include_dirs = [flag[2:] for flag in cflags.split()] if cflags else [REPOSITORY_HEADER_DIR]

setup(
    version=project_version(),
    cmdclass={"build_py": BuildPy},
    ext_modules=[
        Extension(
            "icv_cp949._icv",
            ["src/_icv.c", "src/call.c", "src/parallel.c", "src/utf8_avx2.c", "src/utf8_text.c",
             "src/workers.c"],
            include_dirs=include_dirs,
            libraries=["dl", "pthread"],
        )
    ],
)
