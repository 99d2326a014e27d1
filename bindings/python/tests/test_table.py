"""Every CP949 byte pair against Python's own cp949 codec, which is the oracle wherever the two
tables agree. They differ, as MS-CP949 has it, in A2E6 and A2E7 (the euro and the registered
sign, which Python's table adds) and in the user-defined rows C9 and FE (private use characters
U+F700 on, which Python's table lacks)."""

import codecs

import pytest

import icv_cp949  # noqa: F401  (registers the codecs)

CODEC = "icv_ms_cp949"
PRIVATE_ROWS = {0xC9: 0xF700, 0xFE: 0xF75E}


def python_decode(data):
    try:
        return data.decode("cp949")
    except UnicodeDecodeError:
        return None


def expected(lead, trail):
    if (lead, trail) in ((0xA2, 0xE6), (0xA2, 0xE7)):
        return None
    if lead in PRIVATE_ROWS and 0xA1 <= trail <= 0xFE:
        return chr(PRIVATE_ROWS[lead] + trail - 0xA1)
    return python_decode(bytes([lead, trail]))


@pytest.mark.parametrize("lead", range(0x81, 0xFF), ids=lambda lead: f"{lead:02X}")
def test_every_pair_decodes_as_the_oracle_and_encodes_back(lead):
    for trail in range(0x100):
        data = bytes([lead, trail])
        want = expected(lead, trail)
        try:
            got = data.decode(CODEC)
        except UnicodeDecodeError:
            got = None
        assert got == want, data.hex()
        if want is not None and len(want) == 1:
            assert want.encode(CODEC) == data, data.hex()


def test_single_bytes():
    for byte in range(0x80):
        assert bytes([byte]).decode(CODEC) == chr(byte)
    # 0x80 and 0xFF lead nothing: one-byte illegal units, not incomplete characters.
    for byte in (0x80, 0xFF):
        with pytest.raises(UnicodeDecodeError) as caught:
            bytes([byte, 0x41]).decode(CODEC)
        assert (caught.value.start, caught.value.end) == (0, 1)
        assert caught.value.reason == "illegal multibyte sequence"


def test_characters_outside_the_table_do_not_encode():
    for text in ("€", "®", "😀", "é", "\udc80"):
        with pytest.raises(UnicodeEncodeError):
            text.encode(CODEC)


def test_names_leave_pythons_own_codecs_alone():
    assert codecs.lookup("cp949").name == "cp949"
    assert codecs.lookup("euc_kr").name == "euc_kr"
    assert CODEC in icv_cp949.codec_names()
    for spelling in ("icv_ms_cp949", "ICV-MS-CP949", "icv ms cp949"):
        assert codecs.lookup(spelling).name == CODEC


def test_every_character_in_one_text_at_every_alignment():
    # The str is written from the module's UTF-8, and made UTF-8 for it, many characters a step:
    # one-, two- and three-byte forms mixed, starting at each place of a step.
    characters = [
        text
        for lead in range(0x81, 0xFF)
        for trail in range(0x41, 0xFF)
        if (text := expected(lead, trail)) is not None and lead not in PRIVATE_ROWS
    ]
    text = "".join(c + " .,"[i % 4] if i % 4 < 3 else c for i, c in enumerate(characters))
    for shift in range(17):
        shifted = "a" * shift + text
        data = shifted.encode("cp949")
        assert data.decode(CODEC) == shifted, shift
        assert shifted.encode(CODEC) == data, shift
