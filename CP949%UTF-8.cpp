// The CP949 to UTF-8 pair: MS-CP949's pair, built with the CP949 encoding's table, which has the
// euro and registered signs (ICV_CP949_EURO, set for this module's sources).
#include "MS-CP949%UTF-8.cpp"
