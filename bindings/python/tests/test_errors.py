"""Illegal input: the modules' own policies, and Python's handlers called at the exact unit."""

import codecs

import pytest

import icv_cp949

CODEC = "icv_ms_cp949"
# A, the unmapped pair A2E6, B, the lone byte 80, C, a lead byte B0 cut off by the end.
MIXED = b"A\xa2\xe6B\x80C\xb0"


@pytest.mark.parametrize(
    "errors, text",
    [
        ("ignore", "ABC"),
        ("replace", "A\ufffdB\ufffdC\ufffd"),
        ("backslashreplace", "A\\xa2\\xe6B\\x80C\\xb0"),
        ("surrogateescape", "A\udca2\udce6B\udc80C\udcb0"),
        (icv_cp949.HEX, "AIL--A2IL--E6BIL--80CIL--B0"),
    ],
)
def test_decode_handlers(errors, text):
    assert MIXED.decode(CODEC, errors) == text


@pytest.mark.parametrize(
    "data, start, end, reason",
    [
        (MIXED, 1, 3, "illegal multibyte sequence"),
        (b"AB\x80", 2, 3, "illegal multibyte sequence"),
        (b"\xff\xb0\xa1", 0, 1, "illegal multibyte sequence"),
        (b"\x81\x0a", 0, 1, "illegal multibyte sequence"),  # the line feed starts anew
        (b"\xb0\xa1\xb0", 2, 3, "incomplete multibyte sequence"),
    ],
)
def test_decode_error_positions(data, start, end, reason):
    with pytest.raises(UnicodeDecodeError) as caught:
        data.decode(CODEC)
    error = caught.value
    assert (error.encoding, error.object, error.start, error.end, error.reason) == (
        CODEC, data, start, end, reason)


def test_a_custom_handler_sees_each_unit_and_may_skip():
    seen = []

    def handler(error):
        seen.append((error.start, error.end, error.object[error.start : error.end]))
        return "<>", error.end + (1 if error.start == 1 else 0)

    codecs.register_error("test_icv_record", handler)
    assert MIXED.decode(CODEC, "test_icv_record") == "A<><>C<>"  # B skipped
    assert seen == [(1, 3, b"\xa2\xe6"), (4, 5, b"\x80"), (6, 7, b"\xb0")]


def test_hex_forms_round_trip_any_bytes():
    data = bytes(range(256)) + MIXED + b"\xb0\xa1\xc9\xa1"
    text = data.decode(CODEC, icv_cp949.HEX)
    assert text.encode(CODEC, icv_cp949.HEX) == data


@pytest.mark.parametrize(
    "errors, data",
    [
        ("ignore", b"\xb0\xa1AB"),
        ("replace", b"\xb0\xa1A?B??"),
        ("backslashreplace", b"\xb0\xa1A\\U0001f600B\\xe9\\udc80"),
        ("xmlcharrefreplace", b"\xb0\xa1A&#128512;B&#233;&#56448;"),
        (icv_cp949.HEX, b"\xb0\xa1ANI--F0NI--9FNI--98NI--80BNI--C3NI--A9NI--ED"
                         b"NI--B2NI--80"),
    ],
)
def test_encode_handlers(errors, data):
    assert "가A😀Bé\udc80".encode(CODEC, errors) == data


def test_encode_error_positions_count_characters():
    text = "가나" * 3000 + "😀" + "다" * 100 + "€"
    with pytest.raises(UnicodeEncodeError) as caught:
        text.encode(CODEC)
    assert (caught.value.start, caught.value.end) == (6000, 6001)
    seen = []

    def handler(error):
        seen.append(error.start)
        return "##", error.end

    codecs.register_error("test_icv_positions", handler)
    out = text.encode(CODEC, "test_icv_positions")
    assert seen == [6000, 6101]
    assert out == ("가나" * 3000).encode(CODEC) + b"##" + ("다" * 100).encode(CODEC) + b"##"


@pytest.mark.parametrize("errors", ["strict", "ignore", "test_icv_record_encode"])
def test_a_syllable_decomposed_at_the_end_is_written(errors):
    codecs.register_error("test_icv_record_encode", lambda error: ("#", error.end))
    assert "a\u1100\u1161".encode(CODEC, errors) == b"a\xb0\xa1"
    assert "\u1100\u1161\u11a8".encode(CODEC, errors) == "각".encode("cp949")


def test_a_lone_leading_consonant_at_the_end_is_unencodable():
    with pytest.raises(UnicodeEncodeError) as caught:
        "가\u1100".encode(CODEC)
    assert (caught.value.start, caught.value.end) == (1, 2)
    assert "가\u1100".encode(CODEC, "replace") == b"\xb0\xa1?"
    assert "가\u1100".encode(CODEC, "backslashreplace") == b"\xb0\xa1\\u1100"


# Lone leading consonants, which the encoding lacks, where the conversion holds one for a vowel
# that does not come: the next character or the end lets it go, and the handler is given the
# consonant itself, with nothing lost around it.
@pytest.mark.parametrize(
    "text, start, marked",
    [
        ("a\u1100b", 1, b"a[\\u1100]b"),
        ("\u1100\u20ac", 0, b"[\\u1100][\\u20ac]"),
        ("\u1100\u1100\u1161x", 0, b"[\\u1100]\xb0\xa1x"),
        ("\u1100\u1161\u20ac", 2, b"\xb0\xa1[\\u20ac]"),
        ("\u1100\u1161\u11a8\u1100b", 3, "각".encode("cp949") + b"[\\u1100]b"),
        (
            "가" * 100 + "\u1100b" + "나" * 100,
            100,
            ("가" * 100).encode("cp949") + b"[\\u1100]b" + ("나" * 100).encode("cp949"),
        ),
    ],
)
def test_a_held_consonant_is_the_one_handed_to_the_handler(text, start, marked):
    def mark(error):
        shown = error.object[error.start : error.end].encode("unicode_escape").decode()
        return "[" + shown + "]", error.end

    codecs.register_error("test_icv_mark", mark)
    with pytest.raises(UnicodeEncodeError) as caught:
        text.encode(CODEC)
    assert (caught.value.start, caught.value.end) == (start, start + 1)
    assert text.encode(CODEC, "test_icv_mark") == marked
    # The same, fed to an incremental encoder a character at a time.
    encoder = codecs.getincrementalencoder(CODEC)("test_icv_mark")
    out = b"".join(encoder.encode(c) for c in text) + encoder.encode("", final=True)
    assert out == marked


def test_a_handler_may_go_back_or_give_bytes():
    calls = []

    def handler(error):
        calls.append(error.start)
        if len(calls) == 1:
            return "", 0  # start again: the second time give bytes instead
        return b"\xa1\xa1", error.end

    codecs.register_error("test_icv_again", handler)
    assert "A😀".encode(CODEC, "test_icv_again") == b"A" + b"A\xa1\xa1"
    with pytest.raises(IndexError):
        codecs.register_error("test_icv_far", lambda error: ("", 99))
        "A😀".encode(CODEC, "test_icv_far")


def test_nul_and_empty_input():
    assert b"A\x00B".decode(CODEC) == "A\x00B"
    assert "A\x00B".encode(CODEC) == b"A\x00B"
    assert b"".decode(CODEC) == "" and "".encode(CODEC) == b""
    assert bytearray(b"\xb0\xa1").decode(CODEC) == "가"
    assert codecs.decode(memoryview(b"\xb0\xa1"), CODEC) == "가"
