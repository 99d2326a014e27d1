"""Incremental coding, streams and files: a character or a hex form cut at any point."""

import codecs
import io
import os

import pytest

import icv_cp949

CODEC = "icv_ms_cp949"
LINES = os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "support",
                     "korean_lines.txt")
TEXT = "가A나\n\uf700다 ¡x" * 3
DATA = TEXT.encode(CODEC)


def decode_in_pieces(data, cuts, errors="strict"):
    decoder = codecs.getincrementaldecoder(CODEC)(errors)
    pieces, start = [], 0
    for cut in cuts:
        pieces.append(decoder.decode(data[start:cut]))
        start = cut
    pieces.append(decoder.decode(data[start:], final=True))
    return "".join(pieces)


def encode_in_pieces(text, cuts, errors="strict"):
    encoder = codecs.getincrementalencoder(CODEC)(errors)
    pieces, start = [], 0
    for cut in cuts:
        pieces.append(encoder.encode(text[start:cut]))
        start = cut
    pieces.append(encoder.encode(text[start:], final=True))
    return b"".join(pieces)


def test_every_split_decodes_and_encodes_alike():
    for cut in range(len(DATA) + 1):
        assert decode_in_pieces(DATA, [cut]) == TEXT, cut
    for cut in range(len(TEXT) + 1):
        assert encode_in_pieces(TEXT, [cut]) == DATA, cut
    assert decode_in_pieces(DATA, range(len(DATA))) == TEXT
    assert encode_in_pieces(TEXT, range(len(TEXT))) == DATA


def test_every_split_of_hex_forms():
    data = b"A\xa2\xe6\xb0\xa1\x80B\xb0"
    text = data.decode(CODEC, icv_cp949.HEX)
    for cut in range(len(data) + 1):
        assert decode_in_pieces(data, [cut], icv_cp949.HEX) == text, cut
    for cut in range(len(text) + 1):  # the module holds a cut form until it is complete
        assert encode_in_pieces(text, [cut], icv_cp949.HEX) == data, cut
    assert encode_in_pieces(text, range(len(text)), icv_cp949.HEX) == data


def test_incomplete_end_is_an_error_only_when_final():
    decoder = codecs.getincrementaldecoder(CODEC)()
    assert decoder.decode(b"A\xb0") == "A"
    assert decoder.getstate() == (b"\xb0", 0)
    with pytest.raises(UnicodeDecodeError) as caught:
        decoder.decode(b"", final=True)
    assert (caught.value.start, caught.value.end) == (0, 1)
    decoder.reset()
    assert decoder.decode(b"\xb0\xa1", final=True) == "가"


@pytest.mark.parametrize("chunk", [1, 2, 3, 7, 64, 8192])
def test_text_files_with_any_buffer(tmp_path, chunk):
    with open(LINES, encoding="utf-8") as file:
        text = file.read() * 5
    path = tmp_path / "korean.txt"
    with open(path, "w", encoding=CODEC, newline="") as file:
        file.write(text)
    assert path.read_bytes() == text.encode("cp949")
    with open(path, "rb", buffering=0) as raw:
        reader = io.TextIOWrapper(io.BufferedReader(raw, chunk), encoding=CODEC, newline="")
        reader._CHUNK_SIZE = chunk
        assert reader.read() == text


def test_tell_and_seek(tmp_path):
    path = tmp_path / "lines.txt"
    path.write_bytes("첫째 줄\n둘째 줄\n셋째 줄\n".encode(CODEC))
    with open(path, encoding=CODEC) as file:
        file.readline()
        mark = file.tell()
        second = file.readline()
        file.seek(mark)
        assert file.readline() == second == "둘째 줄\n"


def test_stream_reader_and_writer():
    buffer = io.BytesIO()
    writer = codecs.getwriter(CODEC)(buffer)
    for character in TEXT:
        writer.write(character)
    assert buffer.getvalue() == DATA
    reader = codecs.getreader(CODEC)(io.BytesIO(DATA))
    assert "".join(iter(lambda: reader.read(1, 1), "")) == TEXT
