// The UTF-8 to CP949 pair: the one place that names the two encodings of this module.
#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/generic_iconv.h"

extern "C" ICV_EXPORT void *_icv_open(void) {
    return icv_open_pair(&utf8_desc, &cp949_desc);
}
