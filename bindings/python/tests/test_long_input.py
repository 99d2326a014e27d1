"""Inputs long enough to be converted in pieces on several threads: the same results, and the
same errors at the same places, as in one piece."""

import codecs
import os

import pytest

import icv_cp949

CODEC = "icv_ms_cp949"
LINES = os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "support",
                     "korean_lines.txt")


@pytest.fixture(scope="module")
def text():
    with open(LINES, encoding="utf-8") as file:
        return file.read() * 200  # about half a megabyte


@pytest.mark.parametrize(
    "sample",
    [
        "",  # the Korean lines themselves
        "가" * 300_000,  # nowhere to cut: no byte below 0x41
        "a¡" * 200_000,  # a str of one byte per character, not ASCII
        "abc" * 100_000,  # ASCII
    ],
)
def test_long_inputs_convert_as_in_one_piece(text, sample):
    sample = sample or text
    data = sample.encode("cp949")
    assert data.decode(CODEC) == sample
    assert bytearray(data).decode(CODEC) == sample  # always in one piece
    assert sample.encode(CODEC) == data


@pytest.mark.parametrize("at", [0, 1, 250_000, -2, -1])
def test_errors_late_in_long_inputs(text, at):
    data = text.encode("cp949")
    at %= len(data)
    while data[at] >= 0x80 and at > 0 and data[at - 1] >= 0x80:  # on a character's first byte
        at -= 1
    broken = data[:at] + b"\x80" + data[at:]
    with pytest.raises(UnicodeDecodeError) as caught:
        broken.decode(CODEC)
    assert (caught.value.start, caught.value.end) == (at, at + 1)
    assert broken.decode(CODEC, "replace") == data[:at].decode(CODEC) + "\ufffd" + data[
        at:].decode(CODEC)
    assert broken.decode(CODEC, icv_cp949.HEX).encode(CODEC, icv_cp949.HEX) == broken


def test_unencodable_characters_late_in_long_inputs(text):
    long_text = text + "😀" + text[:1000] + "€"
    with pytest.raises(UnicodeEncodeError) as caught:
        long_text.encode(CODEC)
    assert (caught.value.start, caught.value.end) == (len(text), len(text) + 1)
    assert long_text.encode(CODEC, "replace") == (text + "?" + text[:1000] + "?").encode("cp949")
    assert long_text.encode(CODEC, "ignore") == (text + text[:1000]).encode("cp949")


def test_long_input_cut_inside_a_character_by_the_incremental_decoder(text):
    data = text.encode("cp949")
    cut = next(i for i in range(len(data) // 2, len(data)) if data[i - 1] >= 0x80 and
               data[i - 2] < 0x80)  # just after the lead byte of a pair
    decoder = codecs.getincrementaldecoder(CODEC)()
    first = decoder.decode(data[:cut])
    assert decoder.getstate() == (data[cut - 1:cut], 0)
    assert first + decoder.decode(data[cut:], final=True) == text


@pytest.mark.parametrize("at", [0, 66_665, 66_666, 199_999])  # the first of three pieces: 66_667
def test_syllable_composed_across_a_piece(at):
    composed, decomposed = "가", "\u1100\u1161"
    text = "a" * at + decomposed + "b" * (200_000 - at)
    expected = ("a" * at + composed + "b" * (200_000 - at)).encode("cp949")
    for errors in ("strict", "ignore", icv_cp949.HEX):
        assert text.encode(CODEC, errors) == expected, errors


def test_threads_can_be_limited(text):
    previous = icv_cp949.set_max_threads(1)
    try:
        assert text.encode(CODEC).decode(CODEC) == text
    finally:
        assert icv_cp949.set_max_threads(previous) == 1
    with pytest.raises(ValueError):
        icv_cp949.set_max_threads(0)
