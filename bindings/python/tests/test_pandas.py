"""pandas reading and writing CSV files in the codec: its reader decodes the file in chunks, and
the chunks' edges fall inside characters."""

import pytest

import icv_cp949

pandas = pytest.importorskip("pandas")

CODEC = "icv_ms_cp949"


@pytest.fixture
def table():
    # Rows of two-byte characters between one-byte separators and digits, so that about half of
    # the byte offsets lie inside a character; about 3 MiB, many times pandas's chunk.
    words = ["가나다", "서울특별시", "똠방각하", "값", "한국어 텍스트", "뷁"]
    rows = [(i, words[i % len(words)] * (1 + i % 5), words[(i * 7) % len(words)])
            for i in range(60_000)]
    return pandas.DataFrame(rows, columns=["번호", "이름", "주소"])


def test_read_csv_decodes_across_chunk_edges(tmp_path, table, monkeypatch):
    path = tmp_path / "table.csv"
    path.write_bytes(table.to_csv(index=False).encode("cp949"))
    # Spy on the decoder that the reader's text layer gets, to see characters cut at its edges.
    info = icv_cp949._search(CODEC)
    held = []

    class Decoder(info.incrementaldecoder):
        def decode(self, data, final=False):
            text = super().decode(data, final)
            held.append(len(self.getstate()[0]))
            return text

    monkeypatch.setattr(info, "incrementaldecoder", Decoder)
    read = pandas.read_csv(path, encoding=CODEC)
    pandas.testing.assert_frame_equal(read, table)
    assert any(held), "no chunk ended inside a character"


def test_to_csv_writes_what_cp949_reads(tmp_path, table):
    path = tmp_path / "table.csv"
    table.to_csv(path, index=False, encoding=CODEC)
    pandas.testing.assert_frame_equal(pandas.read_csv(path, encoding="cp949"), table)


def test_read_csv_reports_illegal_bytes(tmp_path):
    path = tmp_path / "broken.csv"
    path.write_bytes("번호,이름\n1,가\n".encode("cp949") + b"2,\x80\n")
    with pytest.raises(UnicodeDecodeError):
        pandas.read_csv(path, encoding=CODEC)
    assert pandas.read_csv(path, encoding=CODEC, encoding_errors="replace")["이름"][1] == "\ufffd"
