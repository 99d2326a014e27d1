// The CP949 to Unicode table, from the generated pairs, and the direct index derived from it.
#include "encodings/cp949_pairs.h"

// {CP949 code, UCS-4 value}, strictly ascending by code.
extern "C" ICV_EXPORT constexpr uint32_t uhang_uni_tbl[UHANG_UNI_TBL_PAIRS][2] = {
#define CP949_PLACE(i) {CP949_PAIRS.pairs[i][0], CP949_PAIRS.pairs[i][1]},
#include "encodings/cp949_each_place.inc"
#undef CP949_PLACE
};

constinit const Cp949Index cp949_direct_index = CP949_INDEX;
