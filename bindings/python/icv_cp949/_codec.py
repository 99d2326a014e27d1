"""The codec of one encoding: stateless and incremental coding, stream reader and writer, with
Python's error handling on top of the modules' policies."""

import codecs
import errno
import threading

from . import _icv
from ._modules import load

HEX = "icv_hex"
"""The error handler of the hex forms: illegal bytes decode to "IL--XX" forms, which encode back
to the bytes; characters that the encoding lacks encode to "NI--XX" forms of their UTF-8 bytes."""

# Error handlers that the modules carry out themselves, by the flags they open with. Any other
# handler runs in Python at every stop of a conversion opened with no policy.
_DECODE_FLAGS = {
    "strict": 0,
    "ignore": _icv.ILLEGAL_DROP,
    "replace": _icv.INVALID_REPLACE,
    HEX: _icv.ILLEGAL_TO_HEX,
}
_ENCODE_FLAGS = {
    "strict": 0,
    "ignore": _icv.ILLEGAL_DROP | _icv.NON_ID_DROP,
    "replace": _icv.INVALID_REPLACE,  # a character that the encoding lacks becomes "?" anyway
    HEX: _icv.ILLEGAL_FROM_HEX | _icv.NON_ID_TO_HEX,
}
# What those handlers make of bytes that end the input inside a character, which the modules
# leave to their caller.
_INCOMPLETE = {
    "ignore": lambda tail: "",
    "replace": lambda tail: "\ufffd",
    HEX: lambda tail: "".join(f"IL--{byte:02X}" for byte in tail),
}


def _trailing_jamo_start(text: str) -> int:
    """Where the run of conjoining jamo (U+1100..U+11FF) at the end of text begins."""
    cut = len(text)
    while cut and "\u1100" <= text[cut - 1] <= "\u11ff":
        cut -= 1
    return cut


def _handler_position(position: int, length: int) -> int:
    if position < 0:
        position += length
    if not 0 <= position <= length:
        raise IndexError(f"position {position} from the error handler is out of bounds")
    return position


class _Direction:
    """One direction of an encoding: its module, loaded at first use, and conversions of it."""

    def __init__(self, name: str, path, split: int):
        self.name, self.path, self.split = name, path, split
        self._module = None
        self._lock = threading.Lock()
        self._cache = threading.local()

    def open(self, flags: int) -> "_icv.Conversion":
        if self._module is None:
            if self.path is None:
                raise LookupError(f"{self.name}: no module for this direction")
            with self._lock:
                if self._module is None:
                    self._module = load(self.path, self.split)
        return self._module.open(flags)

    def cached(self, flags: int) -> "_icv.Conversion":
        """A conversion with these flags for this thread's stateless calls, reset."""
        conversions = self._cache.__dict__
        conversion = conversions.get(flags)
        if conversion is None:
            conversion = conversions[flags] = self.open(flags)
        else:
            conversion.reset()
        return conversion


class Codec:
    """The coding of one encoding; `decode` and `encode` take and give what Python's codecs do."""

    def __init__(self, name: str, decode_path, encode_path):
        self.name = name
        # The encodings are all of the CP949 family, whose bytes below 0x41 stand alone.
        self.decoding = _Direction(name, decode_path, _icv.SPLIT_CP949)
        self.encoding = _Direction(name, encode_path, _icv.SPLIT_UTF8)

    def decode_with(self, conversion, data, errors: str, final: bool):
        """(text, bytes consumed) of data; without final, an incomplete character at the end is
        left unconsumed."""
        text, stop, error = conversion.convert(data, 0, False, True)
        if error == 0:  # the common case, without the parts
            return text, len(data)
        parts, length = [], len(data)
        while True:
            parts.append(text)
            if error == 0:
                return "".join(parts), length
            if error == errno.EINVAL and not final:
                return "".join(parts), stop
            if error == errno.EINVAL:
                end, reason = length, "incomplete multibyte sequence"
                if errors in _INCOMPLETE:
                    parts.append(_INCOMPLETE[errors](bytes(data[stop:])))
                    return "".join(parts), length
            else:
                end = stop + self.measure(data, stop)
                reason = "illegal multibyte sequence"
            error = UnicodeDecodeError(self.name, bytes(data), stop, end, reason)
            if errors == "strict":
                raise error
            replacement, position = codecs.lookup_error(errors)(error)
            parts.append(replacement)
            position = _handler_position(position, length)
            text, stop, error = conversion.convert(data, position, False, True)

    def measure(self, data, start: int) -> int:
        """The length of the illegal unit that the decoding module met at data[start]."""
        return self.decoding.cached(_icv.ILLEGAL_TO_HEX).measure(data, start)

    def encode_with(self, conversion, text: str, errors: str, final: bool) -> bytes:
        """The bytes of text; without final, the start of a hex form or of a syllable to be
        composed at its end is held."""
        if errors in _ENCODE_FLAGS and errors != "strict":
            out, _, _ = conversion.convert(text)
            return out + conversion.flush()[0] if final else out
        parts, byte_at, char_at, utf8 = [], 0, 0, None
        while True:
            out, stop, error = conversion.convert(text if utf8 is None else utf8, byte_at, True)
            parts.append(out)
            if error == 0:
                if not final:
                    return b"".join(parts)
                tail, held = conversion.flush()
                if not held or not text:  # (a character held from an earlier text stays "?")
                    return b"".join(parts) + tail
                # The last character, a leading consonant held for a syllable, is one that the
                # encoding lacks; what the flush wrote for it gives way to the handler's.
                char_at = max(len(text) - 1, 0)
                stop = len(text[:char_at].encode("utf-8", "surrogatepass"))
            else:
                if utf8 is None:
                    utf8 = text.encode("utf-8", "surrogatepass")
                char_at += len(utf8[byte_at:stop].decode("utf-8", "surrogatepass"))
            error = UnicodeEncodeError(
                self.name, text, char_at, char_at + 1, "illegal multibyte sequence"
            )
            if errors == "strict":
                raise error
            replacement, position = codecs.lookup_error(errors)(error)
            if isinstance(replacement, str):
                replacement = self.encode_with(
                    self.encoding.cached(0), replacement, "strict", True
                )
            parts.append(bytes(replacement))
            position = _handler_position(position, len(text))
            if position == char_at + 1:
                byte_at = stop + len(text[char_at].encode("utf-8", "surrogatepass"))
            else:
                byte_at = len(text[:position].encode("utf-8", "surrogatepass"))
            char_at = position

    def decode(self, data, errors: str = "strict"):
        conversion = self.decoding.cached(_DECODE_FLAGS.get(errors, 0))
        return self.decode_with(conversion, data, errors, True)

    def encode(self, text: str, errors: str = "strict"):
        conversion = self.encoding.cached(_ENCODE_FLAGS.get(errors, 0))
        return self.encode_with(conversion, text, errors, True), len(text)

    def codec_info(self) -> codecs.CodecInfo:
        codec = self

        class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
            def __init__(self, errors="strict"):
                super().__init__(errors)
                self._conversion = codec.decoding.open(_DECODE_FLAGS.get(errors, 0))

            def _buffer_decode(self, data, errors, final):
                return codec.decode_with(self._conversion, data, errors, final)

        class IncrementalEncoder(codecs.IncrementalEncoder):
            def __init__(self, errors="strict"):
                super().__init__(errors)
                self._conversion = codec.encoding.open(_ENCODE_FLAGS.get(errors, 0))
                self._pending = ""

            def encode(self, text, final=False):
                # Where Python's handler finds the characters that the encoding lacks, the
                # conversion must hold nothing between texts: jamo at the end, which a
                # syllable may yet take, wait here for the next text.
                if self.errors == "strict" or self.errors not in _ENCODE_FLAGS:
                    text, self._pending = self._pending + text, ""
                    if not final:
                        cut = _trailing_jamo_start(text)
                        text, self._pending = text[:cut], text[cut:]
                return codec.encode_with(self._conversion, text, self.errors, final)

            def reset(self):
                self._conversion.reset()
                self._pending = ""

        class StreamReader(codecs.StreamReader):
            def decode(self, data, errors="strict"):
                if not hasattr(self, "_decoder"):
                    self._decoder = IncrementalDecoder(errors)
                text = self._decoder.decode(data)
                return text, len(data)

            def reset(self):
                super().reset()
                if hasattr(self, "_decoder"):
                    self._decoder.reset()

        class StreamWriter(codecs.StreamWriter):
            def encode(self, text, errors="strict"):
                if not hasattr(self, "_encoder"):
                    self._encoder = IncrementalEncoder(errors)
                return self._encoder.encode(text), len(text)

            def reset(self):
                super().reset()
                if hasattr(self, "_encoder"):
                    self.stream.write(self._encoder.encode("", final=True))

        for cls in (IncrementalDecoder, IncrementalEncoder, StreamReader, StreamWriter):
            cls.__qualname__ = cls.__name__ = f"{cls.__name__}[{self.name}]"
        return codecs.CodecInfo(
            name=self.name,
            encode=self.encode,
            decode=self.decode,
            incrementalencoder=IncrementalEncoder,
            incrementaldecoder=IncrementalDecoder,
            streamreader=StreamReader,
            streamwriter=StreamWriter,
        )


def hex_errors(error: UnicodeError):
    """The hex forms for other codecs too: "IL--XX" for each undecodable byte, "NI--XX" for
    each UTF-8 byte of an unencodable character."""
    if isinstance(error, UnicodeDecodeError):
        shown, prefix = error.object[error.start : error.end], "IL--"
    elif isinstance(error, UnicodeEncodeError):
        shown = error.object[error.start : error.end].encode("utf-8", "surrogatepass")
        prefix = "NI--"
    else:
        raise error
    return "".join(f"{prefix}{byte:02X}" for byte in shown), error.end
