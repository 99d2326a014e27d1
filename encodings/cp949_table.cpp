// The CP949 to Unicode table, from the generated pairs, and the direct index derived from it.
#include "encodings/cp949_pairs.h"

// {CP949 code, UCS-4 value}, strictly ascending by code.
extern "C" ICV_EXPORT constexpr uint32_t uhang_uni_tbl[UHANG_UNI_TBL_PAIRS][2] = {
#define CP949_PAIR(code, value) {code, value},
#include "encodings/cp949_pairs.inc"
#undef CP949_PAIR
};

constinit const Cp949Index cp949_direct_index = CP949_INDEX;
