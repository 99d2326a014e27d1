// The UTF-8 to CP949 pair: MS-CP949's pair, built with the CP949 encoding's table, which has the
// euro and registered signs (ICV_CP949_EURO, set for this module's sources).
#include "UTF-8%MS-CP949.cpp"
