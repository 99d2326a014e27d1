// The CP949 to UTF-8 pair: the one place that names the two encodings of this module.
#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/generic_iconv.h"

extern "C" ICV_EXPORT void *_icv_open(void) {
    return icv_open_pair(&cp949_desc, &utf8_desc);
}
