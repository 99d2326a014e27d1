"""Finding and loading the pair modules, and releasing the conversions opened."""

import codecs
import os
import resource
import shutil

import pytest

import icv_cp949
from icv_cp949 import _icv, _modules

CODEC = "icv_ms_cp949"
DECODER = os.path.join(icv_cp949.MODULE_DIR, "MS-CP949%UTF-8.so")


def test_encodings_follow_the_module_files(tmp_path):
    for name in ("MS-CP949%UTF-8.so", "UTF-8%MS-CP949.so", "CP949%UTF-8.so", "UTF-8%UTF-8.so",
                 "quorvane.so.1", "MS-CP949%UTF-16.so"):
        (tmp_path / name).touch()
    assert _modules.find_pairs(str(tmp_path)) == {
        "CP949": {"decode": str(tmp_path / "CP949%UTF-8.so")},
        "MS-CP949": {"decode": str(tmp_path / "MS-CP949%UTF-8.so"),
                     "encode": str(tmp_path / "UTF-8%MS-CP949.so")},
    }
    assert _modules.find_pairs(str(tmp_path / "absent")) == {}


def test_every_module_found_is_registered():
    for encoding in _modules.find_pairs(icv_cp949.MODULE_DIR):
        name = "icv_" + encoding.lower().replace("-", "_")
        assert codecs.lookup(name).name == name
        assert b"\xb0\xa1".decode(name) == "가"


def test_modules_that_others_may_change_are_not_loaded(tmp_path):
    directory = tmp_path / "modules"
    directory.mkdir()
    module = directory / "MS-CP949%UTF-8.so"
    shutil.copy(DECODER, module)
    os.chmod(directory, 0o755)
    os.chmod(module, 0o644)
    assert _modules.load(str(module)).open(0).convert(b"\xb0\xa1", 0, False, True)[0] == "가"
    for path in (directory, module):
        os.chmod(path, 0o775)
        with pytest.raises(OSError, match="may be written by its group or others"):
            _modules.load(str(module))
        os.chmod(path, 0o755)


def test_loading_errors():
    with pytest.raises(OSError):
        _icv.Module("/nonexistent/MS-CP949%UTF-8.so")
    with pytest.raises(OSError, match="not a pair module"):
        _icv.Module(_icv.__file__)


def test_a_closed_conversion_refuses_work():
    conversion = _icv.Module(DECODER).open(0)
    conversion.close()
    conversion.close()
    with pytest.raises(ValueError, match="closed"):
        conversion.convert(b"A")


def test_every_conversion_opened_is_released():
    def peak_kib():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

    module = _icv.Module(DECODER)
    for _ in range(1000):  # the allocator's own start-up
        module.open(0)
    before = peak_kib()
    for index in range(100_000):
        conversion = module.open(_icv.ILLEGAL_TO_HEX)
        if index % 2:
            conversion.close()  # the others close when the object goes
        del conversion
    for _ in range(1000):
        codecs.getincrementaldecoder(CODEC)().decode(b"\xb0\xa1", final=True)
        codecs.getincrementalencoder(CODEC)().encode("가", final=True)
    # A conversion holds some hundreds of bytes: 100,000 kept would be tens of MB.
    assert peak_kib() - before < 4096
