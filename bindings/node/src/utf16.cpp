#include "utf16.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace icv_node {

size_t utf8_to_utf16(const char *in, size_t length, char16_t *out, unsigned *seen) {
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    const unsigned char *const end = p + length;
    char16_t *o = out;
    unsigned wide = 0;
    while (p < end) {
        const unsigned c = *p;
        // Korean text is mostly three-byte characters between short runs of ASCII.
        if (c >= 0xE0 && c < 0xF0 && end - p >= 3) {
            const unsigned u = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            wide |= u;
            *o++ = static_cast<char16_t>(u);
            p += 3;
        } else if (c < 0x80) {
            *o++ = static_cast<char16_t>(c);
            ++p;
        } else if (c < 0xE0) {
            if (end - p < 2) break;
            const unsigned u = (c & 0x1F) << 6 | (p[1] & 0x3F);
            wide |= u;
            *o++ = static_cast<char16_t>(u);
            p += 2;
        } else if (c < 0xF0) {
            if (end - p < 3) break;
            const unsigned u = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            wide |= u;
            *o++ = static_cast<char16_t>(u);
            p += 3;
        } else {
            if (end - p < 4) break;
            const unsigned u =
                ((c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F)) -
                0x10000;
            wide |= 0x100;
            *o++ = static_cast<char16_t>(0xD800 | u >> 10);
            *o++ = static_cast<char16_t>(0xDC00 | (u & 0x3FF));
            p += 4;
        }
    }
    *seen |= wide;
    return static_cast<size_t>(o - out);
}

void Utf16Output::trim(size_t kept) {
    if (capacity_ * sizeof(char16_t) <= kept) return;
    units_.reset();
    capacity_ = 0;
    clear();
}

void Utf16Output::reserve(size_t count) {
    if (capacity_ - size_ >= count) return;
    const size_t wanted = size_ + count;
    const size_t capacity = wanted > 2 * capacity_ ? wanted : 2 * capacity_;
    // Left uninitialised: every unit is written before it is read.
    std::unique_ptr<char16_t[]> units(new char16_t[capacity]);
    if (size_ > 0) memcpy(units.get(), units_.get(), size_ * sizeof(char16_t));
    units_ = std::move(units);
    capacity_ = capacity;
}

void Utf16Output::append_utf8(const char *in, size_t length) {
    // No more UTF-16 units than UTF-8 bytes.
    reserve(length);
    size_ += utf8_to_utf16(in, length, units_.get() + size_, &seen_);
}

void Utf16Output::append(const Utf16Output &other) {
    reserve(other.size_);
    if (other.size_ > 0)
        memcpy(units_.get() + size_, other.units_.get(), other.size_ * sizeof(char16_t));
    size_ += other.size_;
    seen_ |= other.seen_;
}

void Utf16Output::narrow() {
    auto *const bytes = reinterpret_cast<char *>(units_.get());
    for (size_t i = 0; i < size_; ++i)
        bytes[i] = static_cast<char>(units_[i]);
}

} // namespace icv_node
