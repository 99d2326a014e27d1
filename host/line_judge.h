// Which lines of a text are valid UTF-8 and which are valid CP949, decided by the modules'
// own readers: a line is valid in an encoding when a conversion from that encoding meets no
// illegal input in it. A line end (0x0A) is never part of a character in either encoding, so a
// text is valid exactly when each of its lines is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/conversion.h"
#include "host/input_probe.h"
#include "host/module_loader.h"
#include "host/text_stats.h"

namespace icv {

// Where a reading first found illegal input, or a character cut by the end of the text.
struct ReadingFailure {
    uint64_t line = 0;   // from 1
    uint64_t offset = 0; // the first byte of the character, from 0
    std::string bytes;   // as the reader measures them, when it says
    bool incomplete = false;
};

// One reading's account of a line.
struct LineReading {
    bool valid = false;
    TextStats stats; // of a valid line
};

enum class Encoding { utf8, cp949 };

// Reads text as one encoding through a conversion of the module whose source it is.
class Reading {
  public:
    Reading(const Module &module, Encoding encoding, const CharacterKinds &kinds);

    // Reads the `size` bytes at `data`, which stand at `offset` in the text; they end after a
    // byte below 0x80, where a character begins in both encodings, or at `at_end`, the end of
    // the text. Appends one entry to `lines` for each line that ends in them.
    void read(const char *data, size_t size, uint64_t offset, bool at_end,
              std::vector<LineReading> &lines);
    const std::optional<ReadingFailure> &first_failure() const { return first_failure_; }

  private:
    // The bytes [from, to) of valid text in UTF-8, in which lines end.
    void take_valid(const char *from, const char *to, std::vector<LineReading> &lines);
    void end_line(bool valid, std::vector<LineReading> &lines);

    Encoding encoding_;
    const CharacterKinds &kinds_;
    Conversion conversion_;
    InputProbe probe_;
    std::vector<char> out_;
    uint64_t lines_ = 0;        // that ended
    bool line_started_ = false; // bytes of a line without its end yet
    bool line_bad_ = false;     // the line being read holds illegal input
    TextStats line_;
    std::optional<ReadingFailure> first_failure_;
};

// The kinds of characters, KS X 1001's syllables found by converting the CP949 rows that hold
// them. Throws LoadError when the module does not convert them.
std::unique_ptr<CharacterKinds> character_kinds(const Module &cp949_module);

} // namespace icv
