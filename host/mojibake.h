// Text that a wrong conversion made, recognised, and undone where every step back is exact.
//
// The chains recognised, each ending in UTF-8:
// - CP949 bytes read as Latin-1, or as Windows-1252: every character stands for one byte;
// - UTF-8 bytes read as CP949: every character stands for its one or two CP949 bytes.
// Undoing one takes the characters back to those bytes, and reads the bytes as what they were.
// It is exact when each step takes all of its input and the text read back the wrong way again
// is the text given; a replacement character or a '?' that the wrong conversion wrote for bytes
// it could not read leaves nothing to take back, so such text is never "repaired" by guessing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/text_judge.h"

namespace icv {

enum class MojibakeChain { cp949_as_latin1, cp949_as_windows1252, utf8_as_cp949 };

const char *chain_name(MojibakeChain chain);        // "cp949-as-latin-1"
const char *chain_description(MojibakeChain chain); // "CP949 read as Latin-1"

struct Mojibake {
    MojibakeChain chain = MojibakeChain::cp949_as_latin1;
    bool exact = false;
    // When not exact: where the first step back fails, and the bytes or character there.
    uint64_t line = 0;
    uint64_t offset = 0;
    std::string what;
    // When exact: the text as it was, and its replacement characters (U+FFFD), which an
    // earlier conversion wrote for text that is lost for good.
    std::string repaired;
    uint64_t lost = 0;
    uint64_t first_lost_line = 0;
};

// Recognises a chain in `text`, valid UTF-8, when the characters fit it and reading them back
// gives mostly Hangul.
std::optional<Mojibake> find_mojibake(const ReadingModules &modules, const std::string &text);

// The largest file that is looked at for mojibake, read whole.
inline constexpr uint64_t MAX_MOJIBAKE_FILE = uint64_t{256} << 20;

// Mojibake in the regular file `fd`, valid UTF-8, read whole up to MAX_MOJIBAKE_FILE.
std::optional<Mojibake> file_mojibake(const ReadingModules &modules, int fd);

// The --detect fields for the regular file `fd`, valid UTF-8: " mojibake=CHAIN repairable=..."
// or nothing.
std::string mojibake_fields(const ReadingModules &modules, int fd);

} // namespace icv
