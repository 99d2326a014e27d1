// The limit column: the least work a CP949 to UTF-8 decoder can do. ASCII bytes are copied one by
// one; a pair is looked up in one table of output bytes, indexed by lead * 256 + trail, and written
// with one four-byte store. No checks and no error handling: it is run only on the benchmark's own
// corpora, made of the common repertoire, where every byte of 0x80 and above leads a mapped pair.
// What a converter does beyond this loop is the price of being a converter.
#include "bench/converters.h"

#include "bench/cp949_repertoire.h"

#include <cstdint>
#include <cstring>

namespace bench {
namespace {

// Up to three bytes of UTF-8 and, last, their count; the four are stored at once, and the next
// character's bytes overwrite the bytes past the count.
struct Utf8Bytes {
    unsigned char b[4];
};

const std::vector<Utf8Bytes> &pair_table() {
    static const std::vector<Utf8Bytes> table = [] {
        std::vector<Utf8Bytes> t(0x10000, Utf8Bytes{});
        const std::vector<uint16_t> &code_of = common_repertoire().code_of;
        for (uint32_t u = 0x80; u < 0x10000; ++u) {
            const uint16_t code = code_of[u];
            if (code == 0) continue;
            Utf8Bytes &e = t[code];
            if (u < 0x800) {
                e = {{static_cast<unsigned char>(0xC0 | u >> 6),
                      static_cast<unsigned char>(0x80 | (u & 0x3F)), 0, 2}};
            } else {
                e = {{static_cast<unsigned char>(0xE0 | u >> 12),
                      static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F)),
                      static_cast<unsigned char>(0x80 | (u & 0x3F)), 3}};
            }
        }
        return t;
    }();
    return table;
}

// Writes up to three bytes past its result: the callers' rooms are larger than that.
size_t decode(const unsigned char *in, size_t n, unsigned char *out, const Utf8Bytes *table) {
    const unsigned char *const end = in + n;
    unsigned char *o = out;
    while (in < end) {
        if (*in < 0x80) {
            *o++ = *in++;
            continue;
        }
        const Utf8Bytes &e = table[size_t(in[0]) << 8 | in[1]];
        std::memcpy(o, e.b, sizeof e.b);
        o += e.b[3];
        in += 2;
    }
    return static_cast<size_t>(o - out);
}

class LimitDecoder final : public Converter {
  public:
    const char *name() const override { return "limit"; }

    bool convert(BytesIn in, BytesOut out, size_t &written) override {
        if (out.size() < 2 * in.size() + 4) return fail("less than twice the input's room");
        written = decode(in.data(), in.size(), out.data(), table_);
        return true;
    }

    bool convert_streaming(BytesIn, size_t, std::vector<unsigned char> *) override {
        return fail("the limit decoder does not stream");
    }

    bool convert_string(BytesIn in, BytesOut out, size_t &written) override {
        return convert(in, out, written);
    }

  private:
    const Utf8Bytes *table_ = pair_table().data();
};

} // namespace

std::unique_ptr<Converter> make_limit_decoder(Direction dir, IllegalPolicy policy,
                                              std::string &error) {
    if (dir != Direction::to_utf8 || policy != IllegalPolicy::stop) {
        error = "the limit decoder only decodes valid CP949";
        return nullptr;
    }
    return std::make_unique<LimitDecoder>();
}

std::string limit_decoder_note() {
    return "a plain loop: ASCII bytes copied one by one, a pair looked up in one table of 65,536 "
           "four-byte entries (UTF-8 bytes and their count) and stored with one four-byte store; "
           "no checks, no error handling";
}

} // namespace bench
