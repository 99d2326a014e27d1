#include "gconv/step_kinds.h"

#include <strings.h>

#include "generic_iconv/icv_module.h"

namespace icv_gconv {

namespace {

// One name of the CP949 side: the encoding whose pair modules it loads (MS-CP949, or CP949 with
// the euro and registered signs, under a name that the C library's own CP949 does not take) and
// the flags it gives each of the two. The -HEX name
// writes what cannot be converted as hex forms (IL--XX for illegal input, NI--XX for a character
// that CP949 lacks); the -UNHEX name turns such forms back into the bytes they stand for, so that
// a conversion to one and back from the other gives the original bytes. The aliases of the plain
// name live in the modules file.
struct Flavour {
    const char *name;
    const char *encoding;
    uint32_t to_utf8_flags;
    uint32_t from_utf8_flags;
};

constexpr Flavour FLAVOURS[] = {
    {"MS-CP949//", "MS-CP949", 0, 0},
    {"MS-CP949-HEX//", "MS-CP949", ILLEGAL_TO_HEX, ILLEGAL_TO_HEX | NON_ID_TO_HEX},
    {"MS-CP949-UNHEX//", "MS-CP949", FROM_HEX_FLAGS, FROM_HEX_FLAGS},
    {"ICV-CP949//", "CP949", 0, 0},
    {"ICV-CP949-HEX//", "CP949", ILLEGAL_TO_HEX, ILLEGAL_TO_HEX | NON_ID_TO_HEX},
    {"ICV-CP949-UNHEX//", "CP949", FROM_HEX_FLAGS, FROM_HEX_FLAGS},
};

// The names of the other side, as the C library's modules file spells them.
struct OtherSide {
    const char *name;
    Side side;
};

constexpr OtherSide OTHER_SIDES[] = {
    {UTF8_NAME, Side::utf8},       {INTERNAL_NAME, Side::internal}, {"UTF-16LE//", Side::utf16le},
    {"UTF-16BE//", Side::utf16be}, {"UTF-32LE//", Side::utf32le},   {"UTF-32BE//", Side::utf32be},
};

bool find_side(const char *name, Side *side) {
    for (const OtherSide &o : OTHER_SIDES)
        if (strcasecmp(name, o.name) == 0) {
            *side = o.side;
            return true;
        }
    return false;
}

} // namespace

bool find_step_kind(const char *from_name, const char *to_name, StepKind *kind) {
    if (from_name == nullptr || to_name == nullptr) return false;
    for (const Flavour &f : FLAVOURS) {
        Side side;
        if (strcasecmp(from_name, f.name) == 0 && find_side(to_name, &side))
            *kind = {Direction::to_utf8, side, f.to_utf8_flags, f.encoding};
        else if (strcasecmp(to_name, f.name) == 0 && find_side(from_name, &side) &&
                 (side == Side::utf8 || side == Side::internal))
            *kind = {Direction::from_utf8, side, f.from_utf8_flags, f.encoding};
        else
            continue;
        return side == Side::utf8 || (kind->flags & FROM_HEX_FLAGS) == 0;
    }
    return false;
}

} // namespace icv_gconv
