"""Where the pair modules are, which encodings they offer, and loading them."""

import os
import re

from . import _icv

try:  # written when the package is built: the module directory it was built for
    from ._moduledir import MODULE_DIR
except ImportError:
    MODULE_DIR = None

_PAIR = re.compile(r"^(?:(?P<source>[^%/]+)%UTF-8|UTF-8%(?P<target>[^%/]+))\.so$")


def module_dir() -> str:
    """The module directory: the one the package was built for (a relative one counts from the
    package's own directory), else the package's own directory."""
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, MODULE_DIR)) if MODULE_DIR else here


def find_pairs(directory: str) -> dict:
    """{encoding: {"decode": path, "encode": path}} for each "<X>%UTF-8.so" and "UTF-8%<X>.so"
    in the directory; an encoding may have one direction only."""
    pairs: dict = {}
    try:
        names = os.listdir(directory)
    except OSError:
        return pairs
    for name in sorted(names):
        match = _PAIR.match(name)
        if not match or match["source"] == "UTF-8" or match["target"] == "UTF-8":
            continue
        direction = "decode" if match["source"] else "encode"
        encoding = match["source"] or match["target"]
        pairs.setdefault(encoding, {})[direction] = os.path.join(directory, name)
    return pairs


def _untrusted(path: str):
    """Why the file or directory must not be loaded from: anyone but root or us owns it, or its
    group or others may write it (they could put code into every process that loads it)."""
    info = os.stat(path)
    if info.st_uid not in (0, os.geteuid()):
        return f"{path} belongs to another user"
    if info.st_mode & 0o022:
        return f"{path} may be written by its group or others; run chmod go-w on it"
    return None


def load(path: str, split: int = _icv.SPLIT_NONE) -> "_icv.Module":
    """The pair module at path, loaded once it has been found trustworthy; split tells where
    its input may be cut for conversion on several threads."""
    for checked in (os.path.dirname(path), path):
        reason = _untrusted(checked)
        if reason:
            raise OSError(f"not loading {path}: {reason}")
    return _icv.Module(path, split)
