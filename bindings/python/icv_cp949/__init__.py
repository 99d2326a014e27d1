"""Python codecs for the CP949 conversion modules.

Importing the package registers a codec for each encoding whose pair modules ("<X>%UTF-8.so",
"UTF-8%<X>.so") lie in the module directory, named "icv_" and the encoding's name in lower case
with "-" as "_": "icv_ms_cp949" for MS-CP949, "icv_cp949" for CP949. They leave Python's own
"cp949" and "euc_kr" alone. Besides Python's error handlers, "icv_hex" writes illegal bytes as
"IL--XX" forms and turns them back into the bytes when encoding.

An input of 128 KiB or more (bytes, or a str) is converted in pieces on up to 8 threads, which
stay for the next one; set_max_threads(1) keeps every conversion on the caller's thread.

    >>> import icv_cp949
    >>> b"\\xb0\\xa1".decode("icv_ms_cp949")
    '가'
"""

import codecs

from ._codec import HEX, Codec, hex_errors
from ._icv import set_max_threads
from ._modules import find_pairs, module_dir

__all__ = ["HEX", "MODULE_DIR", "codec_names", "set_max_threads"]

MODULE_DIR = module_dir()
"""The directory that the pair modules are loaded from."""

_codecs = {
    "icv_" + encoding.lower().replace("-", "_"): Codec(
        "icv_" + encoding.lower().replace("-", "_"), paths.get("decode"), paths.get("encode")
    )
    for encoding, paths in find_pairs(MODULE_DIR).items()
}
_infos: dict = {}


def codec_names() -> list:
    """The names of the codecs registered, from the modules found."""
    return sorted(_codecs)


def _search(name: str):
    name = name.lower().replace("-", "_").replace(" ", "_")
    codec = _codecs.get(name)
    if codec is None:
        return None
    if name not in _infos:
        _infos[name] = codec.codec_info()
    return _infos[name]


codecs.register(_search)
codecs.register_error(HEX, hex_errors)
