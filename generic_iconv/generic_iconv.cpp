// placeholder, filled in by its own change
#include "generic_iconv/generic_iconv.h"
