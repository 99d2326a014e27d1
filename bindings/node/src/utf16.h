// The UTF-16 form of the UTF-8 that a conversion wrote: V8 makes a string of UTF-16 several
// times faster than it reads UTF-8, which otherwise costs more than the conversion itself.
#pragma once

#include <cstddef>
#include <memory>

namespace icv_node {

// Writes the UTF-16 of `length` bytes of well-formed UTF-8 (one to four bytes a character) at
// `out`, which has room for `length` units, and returns the number of units written. Ors every
// unit into `*seen`, which thus tells whether all are below 0x100. A character cut short by the
// end is not written.
size_t utf8_to_utf16(const char *in, size_t length, char16_t *out, unsigned *seen);

// UTF-16 text that grows as UTF-8 is appended, kept from call to call: fresh buffers of some
// megabytes cost more in page faults than the conversion.
class Utf16Output {
  public:
    void clear() {
        size_ = 0;
        seen_ = 0;
    }
    // Frees a buffer of more than `kept` bytes.
    void trim(size_t kept);
    // Makes room for `count` more units.
    void reserve(size_t count);
    // Appends whole characters of UTF-8.
    void append_utf8(const char *in, size_t length);
    void append(const Utf16Output &other);
    // Writes the units one byte each, in place, where latin1() holds; the bytes are at data().
    void narrow();

    char16_t *data() { return units_.get(); }
    size_t size() const { return size_; }
    // Whether every unit is below 0x100, so that the text fits one byte a character.
    bool latin1() const { return seen_ < 0x100; }

  private:
    std::unique_ptr<char16_t[]> units_;
    size_t capacity_ = 0;
    size_t size_ = 0;
    unsigned seen_ = 0;
};

} // namespace icv_node
