// The reverse table of a module that does not write CP949: it never maps to CP949 beyond ASCII
// and the computed user-defined rows, so one empty pair stands in for the table.
#include "encodings/MS-CP949.h"

extern "C" ICV_EXPORT constexpr uint32_t uni_uhang_tbl[1][2] = {{0, 0}};

const size_t uni_uhang_tbl_pairs = sizeof(uni_uhang_tbl) / sizeof(uni_uhang_tbl[0]);

const Ucs4Index *const cp949_reverse_index = nullptr;
