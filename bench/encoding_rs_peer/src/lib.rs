//! encoding_rs's EUC-KR, which is windows-949 (the Unified Hangul Code), for the C++ benchmark.
//! Each call converts as far as input and room go and tells how far it got.

use encoding_rs::{CoderResult, Decoder, DecoderResult, Encoder, EncoderResult, EUC_KR};
use std::slice;

/// The outcome of one call: all input taken, the room used up, or an illegal (decoding) or
/// unmappable (encoding) character that ended the call after its bytes were taken.
pub const ERS_INPUT_EMPTY: i32 = 0;
pub const ERS_OUTPUT_FULL: i32 = 1;
pub const ERS_BAD_CHAR: i32 = 2;

unsafe fn parts<'a>(
    src: *const u8,
    src_len: usize,
    dst: *mut u8,
    dst_len: usize,
) -> (&'a [u8], &'a mut [u8]) {
    let src = if src_len == 0 { &[][..] } else { slice::from_raw_parts(src, src_len) };
    let dst = if dst_len == 0 { &mut [][..] } else { slice::from_raw_parts_mut(dst, dst_len) };
    (src, dst)
}

/// A new CP949 to UTF-8 decoder; free it with `ers_decoder_free`.
#[no_mangle]
pub extern "C" fn ers_decoder_new() -> *mut Decoder {
    Box::into_raw(Box::new(EUC_KR.new_decoder_without_bom_handling()))
}

/// Starts a new conversion in place, without allocating.
///
/// # Safety
/// `dec` is a live decoder.
#[no_mangle]
pub unsafe extern "C" fn ers_decoder_reset(dec: *mut Decoder) {
    *dec = EUC_KR.new_decoder_without_bom_handling();
}

/// # Safety
/// `dec` comes from `ers_decoder_new` and is not used afterwards.
#[no_mangle]
pub unsafe extern "C" fn ers_decoder_free(dec: *mut Decoder) {
    drop(Box::from_raw(dec));
}

/// Decodes into UTF-8. With `replace`, illegal input becomes U+FFFD and never ends the call.
/// `last` marks the end of the stream.
///
/// # Safety
/// The pointers and lengths describe valid buffers; `dec` is a live decoder.
#[no_mangle]
pub unsafe extern "C" fn ers_decode(
    dec: *mut Decoder,
    src: *const u8,
    src_len: usize,
    dst: *mut u8,
    dst_len: usize,
    replace: bool,
    last: bool,
    read: *mut usize,
    written: *mut usize,
) -> i32 {
    let dec = &mut *dec;
    let (src, dst) = parts(src, src_len, dst, dst_len);
    let status;
    if replace {
        let (result, r, w, _) = dec.decode_to_utf8(src, dst, last);
        *read = r;
        *written = w;
        status = match result {
            CoderResult::InputEmpty => ERS_INPUT_EMPTY,
            CoderResult::OutputFull => ERS_OUTPUT_FULL,
        };
    } else {
        let (result, r, w) = dec.decode_to_utf8_without_replacement(src, dst, last);
        *read = r;
        *written = w;
        status = match result {
            DecoderResult::InputEmpty => ERS_INPUT_EMPTY,
            DecoderResult::OutputFull => ERS_OUTPUT_FULL,
            DecoderResult::Malformed(_, _) => ERS_BAD_CHAR,
        };
    }
    status
}

/// A new UTF-8 to CP949 encoder; free it with `ers_encoder_free`.
#[no_mangle]
pub extern "C" fn ers_encoder_new() -> *mut Encoder {
    Box::into_raw(Box::new(EUC_KR.new_encoder()))
}

/// Starts a new conversion in place, without allocating.
///
/// # Safety
/// `enc` is a live encoder.
#[no_mangle]
pub unsafe extern "C" fn ers_encoder_reset(enc: *mut Encoder) {
    *enc = EUC_KR.new_encoder();
}

/// # Safety
/// `enc` comes from `ers_encoder_new` and is not used afterwards.
#[no_mangle]
pub unsafe extern "C" fn ers_encoder_free(enc: *mut Encoder) {
    drop(Box::from_raw(enc));
}

/// Encodes UTF-8 into CP949; a character CP949 lacks ends the call with ERS_BAD_CHAR.
///
/// # Safety
/// The pointers and lengths describe valid buffers, `src` holds UTF-8; `enc` is a live encoder.
#[no_mangle]
pub unsafe extern "C" fn ers_encode(
    enc: *mut Encoder,
    src: *const u8,
    src_len: usize,
    dst: *mut u8,
    dst_len: usize,
    last: bool,
    read: *mut usize,
    written: *mut usize,
) -> i32 {
    let enc = &mut *enc;
    let (src, dst) = parts(src, src_len, dst, dst_len);
    let src = match std::str::from_utf8(src) {
        Ok(s) => s,
        Err(_) => return -1,
    };
    let (result, r, w) = enc.encode_from_utf8_without_replacement(src, dst, last);
    *read = r;
    *written = w;
    match result {
        EncoderResult::InputEmpty => ERS_INPUT_EMPTY,
        EncoderResult::OutputFull => ERS_OUTPUT_FULL,
        EncoderResult::Unmappable(_) => ERS_BAD_CHAR,
    }
}
