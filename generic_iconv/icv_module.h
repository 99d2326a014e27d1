/* The interface of a pair module ("<source>%<target>.so") for the hosts that load it: the six
 * entry points, the flags word, the control request numbers and the values that report a failure.
 * Plain C, so that a C host can include it as well as a C++ one. A host loads a module with dlopen
 * and finds the entry points with dlsym, as pointers of the types icv_*_fn below; it does not link
 * the module (every pair module exports the same six names).
 *
 * Errors: a call that fails returns ICV_FAILED (a conversion call, a one-shot conversion) or -1
 * (a control request), or ICV_BAD_HANDLE (an open), with errno set to EBADF, ENOMEM, E2BIG,
 * EINVAL, EILSEQ or ENOTSUP. */
#ifndef ICV_MODULE_H
#define ICV_MODULE_H

#include <stdint.h>

/* Marks the names that a module exports (the entry points here, and the engine's functions and
 * the encodings' data that its version script lists); everything else stays hidden. */
#define ICV_EXPORT __attribute__((visibility("default")))

/* The flags word: what a conversion does with NUL characters, illegal input and non-identical
 * characters (those that the target lacks). Other bits are kept and mean nothing. */
#define NUL_IGNORE 0x0001u       /* a one-shot conversion drops a NUL and goes on */
#define INVALID_REPLACE 0x0002u  /* illegal input becomes the target's replacement character */
#define ILLEGAL_DROP 0x0100u     /* illegal input is dropped */
#define ILLEGAL_TO_HEX 0x0200u   /* illegal input becomes "IL--" and two hex digits per byte */
#define ILLEGAL_FROM_HEX 0x0400u /* "IL--" forms in the input become the bytes they show */
#define NON_ID_DROP 0x0800u      /* non-identical characters are dropped */
#define NON_ID_TO_HEX 0x1000u    /* non-identical characters become "NI--" forms */
#define NON_ID_FROM_HEX 0x2000u  /* "NI--" forms in the input become the bytes they show */
#define NON_ID_TRANSLIT 0x4000u  /* non-identical characters are transliterated when possible */
/* Either from-hex flag: a conversion with one of them may hold the start of a hex form between
 * calls, which only a flush writes out. */
#define FROM_HEX_FLAGS (ILLEGAL_FROM_HEX | NON_ID_FROM_HEX)

/* Control request numbers of _icv_iconvctl. A GET stores a value at arg; a SET reads one. */
#define REQ_GET_FLAGS 1
#define REQ_GET_DROP 2
#define REQ_GET_TRANSLIT 3
#define REQ_SET_FLAGS 4
#define REQ_SET_DROP 5
#define REQ_SET_TRANSLIT 6
#define REQ_GET_WORD7 7

/* The result of a conversion call or a one-shot conversion that failed. */
#define ICV_FAILED 0xFFFFFFFFu

/* The handle of a failed open. The entry points that take a handle treat it like a null one:
 * EBADF, nothing touched. */
#ifdef __cplusplus
inline void *const ICV_BAD_HANDLE = reinterpret_cast<void *>(~uintptr_t{0});
#else
#define ICV_BAD_HANDLE ((void *)~(uintptr_t)0)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a conversion with all flags clear; the handle, or ICV_BAD_HANDLE (ENOMEM). */
ICV_EXPORT void *_icv_open(void);
/* Opens a conversion with this flags word; `reserved` is ignored and may be null. */
ICV_EXPORT void *_icv_open_attr(uint32_t flags, void *reserved);
/* Converts from *inbuf (*inbytesleft bytes) to *outbuf (*outbytesleft bytes of room), advancing
 * both; returns the number of non-identical characters met, or ICV_FAILED with errno EILSEQ
 * (illegal input at *inbuf), EINVAL (an incomplete character ends the input), E2BIG (no room for
 * the next character) or EBADF. With a null inbuf or *inbuf the call flushes: it writes what the
 * conversion still holds and resets it (with a null outbuf too, it only resets).
 * Null pointers: a null or ICV_BAD_HANDLE cd gives EBADF, nothing touched. A flush never reads
 * inbytesleft, which may then be null; outbuf and *outbuf may be null (the reset drops what the
 * conversion held), else outbytesleft must point to the room. Otherwise, as in iconv(3), the
 * call does not test its pointers: inbytesleft and outbytesleft must point to counts, and outbuf
 * to a pointer to *outbytesleft writable bytes (a null *outbuf is never written when
 * *outbytesleft or *inbytesleft is 0); a null one of them crashes the call. */
ICV_EXPORT uint32_t _icv_iconv(void *cd, char **inbuf, uint32_t *inbytesleft, char **outbuf,
                               uint32_t *outbytesleft);
/* Ends a conversion and frees what it holds. A null or ICV_BAD_HANDLE cd sets errno to EBADF and
 * does nothing else. */
ICV_EXPORT void _icv_close(void *cd);
/* Converts a whole string in one call; of str_flags only NUL_IGNORE and INVALID_REPLACE count.
 * On return *in_len holds the input bytes not consumed and *out_len the room left.
 * Null pointers: a null in_str is no input (the result is 0 and both counts stay as they were);
 * a null out_str is never written when *out_len is 0 (E2BIG then, unless there is no input).
 * in_len and out_len are not tested: a null one crashes the call. */
ICV_EXPORT uint32_t _icv_iconvstr(char *in_str, uint32_t *in_len, char *out_str, uint32_t *out_len,
                                  uint32_t str_flags);
/* Reads or changes the flags word by a REQ_* request; 0, or -1 with errno ENOTSUP (an unknown
 * request) or EBADF (no conversion). A null or ICV_BAD_HANDLE cd, or a null arg, gives EBADF
 * and -1 whatever the request, nothing touched. */
ICV_EXPORT int32_t _icv_iconvctl(void *cd, int32_t request, int32_t *arg);

/* The types of the entry points, for the pointers that dlsym returns. */
typedef void *(*icv_open_fn)(void);
typedef void *(*icv_open_attr_fn)(uint32_t flags, void *reserved);
typedef uint32_t (*icv_iconv_fn)(void *cd, char **inbuf, uint32_t *inbytesleft, char **outbuf,
                                 uint32_t *outbytesleft);
typedef void (*icv_close_fn)(void *cd);
typedef uint32_t (*icv_iconvstr_fn)(char *in_str, uint32_t *in_len, char *out_str,
                                    uint32_t *out_len, uint32_t str_flags);
typedef int32_t (*icv_iconvctl_fn)(void *cd, int32_t request, int32_t *arg);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ICV_MODULE_H */
