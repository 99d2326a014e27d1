/* UTF-8 to and from a str's two-byte units, many a step with AVX2 where the processor has it:
 * converting Korean text one character at a time costs as long as the module's own conversion,
 * mostly in the branches that its mix of one- and three-byte characters mispredicts. */
#ifndef ICV_PYTHON_UTF8_AVX2_H
#define ICV_PYTHON_UTF8_AVX2_H

#include <stddef.h>
#include <stdint.h>

/* Whether the functions below may be called; fills their tables the first time. */
int utf8_avx2_usable(void);

/* Writes the characters of well-formed UTF-8 of one to three bytes each from *p on as units at
 * *out, while 18 bytes are left before end and room for 16 units before last; moves both past
 * what was written. *p is left at a character's start. Its count: one unit per byte that does
 * not continue a character. */
void utf8_avx2_to_units(const unsigned char **p, const unsigned char *end, uint16_t **out,
                        const uint16_t *last);

/* Writes the UTF-8 of units[0..count) (a lone surrogate in its 3-byte form) at out, as many as
 * leave 16 units unwritten (the caller writes those); the number of units written, *written
 * the bytes. out has room for three bytes a unit. */
size_t utf8_avx2_from_units(unsigned char *out, const uint16_t *units, size_t count,
                            size_t *written);

#endif
