// The C library's iconv(3), CP949 to UTF-8 and back.
#include "bench/converters.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace bench {
namespace {

// U+FFFD, written in place of an illegal pair under the replace policy, as the module's
// INVALID_REPLACE and ICU's substitution callback write it.
constexpr unsigned char replacement[] = {0xEF, 0xBF, 0xBD};

// Length of the illegal pair that the replace, skip and drop policies step over. The C library
// stops at the lead byte of a pair it rejects; the module and ICU take both bytes as one illegal
// character, so this side skips both as well, and the outputs stay alike.
constexpr size_t ILLEGAL_PAIR_LENGTH = 2;

class LibcConverter final : public Converter {
  public:
    LibcConverter(iconv_t cd, IllegalPolicy policy)
        : cd_(cd), replace_(policy == IllegalPolicy::replace),
          skip_(policy == IllegalPolicy::skip || policy == IllegalPolicy::drop) {}
    ~LibcConverter() override { iconv_close(cd_); }

    const char *name() const override { return "libc"; }

    bool convert(BytesIn in, BytesOut out, size_t &written) override {
        char *ip = to_char(in.data());
        size_t il = in.size();
        char *op = reinterpret_cast<char *>(out.data());
        size_t ol = out.size();
        if (run(&ip, &il, &op, &ol) != Status::done) return failed(in, il);
        iconv(cd_, nullptr, nullptr, &op, &ol);
        written = out.size() - ol;
        return true;
    }

    bool convert_streaming(BytesIn in, size_t room, std::vector<unsigned char> *sink) override {
        chunk_.resize(room);
        char *ip = to_char(in.data());
        size_t il = in.size();
        Status s;
        do {
            char *op = reinterpret_cast<char *>(chunk_.data());
            size_t ol = room;
            s = run(&ip, &il, &op, &ol);
            if (s == Status::failed || (s == Status::full && ol == room)) return failed(in, il);
            if (sink) sink->insert(sink->end(), chunk_.data(), chunk_.data() + (room - ol));
        } while (s == Status::full);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return true;
    }

    // One conversion per string on the one descriptor, reset before each: the nearest the C
    // library has to a one-shot string conversion without iconv_open per string.
    bool convert_string(BytesIn in, BytesOut out, size_t &written) override {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return convert(in, out, written);
    }

  private:
    enum class Status { done, full, failed };

    // Converts as far as input and room go, replacing illegal pairs when asked to.
    Status run(char **ip, size_t *il, char **op, size_t *ol) {
        while (iconv(cd_, ip, il, op, ol) == static_cast<size_t>(-1)) {
            err_ = errno;
            if (err_ == E2BIG) return Status::full;
            if (err_ != EILSEQ || !(replace_ || skip_) || *il < ILLEGAL_PAIR_LENGTH)
                return Status::failed;
            if (replace_) {
                if (*ol < sizeof replacement) return Status::full;
                std::memcpy(*op, replacement, sizeof replacement);
                *op += sizeof replacement;
                *ol -= sizeof replacement;
            }
            *ip += ILLEGAL_PAIR_LENGTH;
            *il -= ILLEGAL_PAIR_LENGTH;
        }
        return Status::done;
    }

    bool failed(BytesIn in, size_t left) {
        return fail(std::string("iconv failed with ") + strerrorname_np(err_) +
                    " at input offset " + std::to_string(in.size() - left));
    }

    static char *to_char(const unsigned char *p) {
        return const_cast<char *>(reinterpret_cast<const char *>(p));
    }

    iconv_t cd_;
    bool replace_;
    bool skip_;
    int err_ = 0;
    std::vector<unsigned char> chunk_;
};

} // namespace

std::unique_ptr<Converter> make_libc_converter(Direction dir, IllegalPolicy policy,
                                               std::string &error) {
    if (policy == IllegalPolicy::to_hex) {
        error = "the C library has no hex form for illegal input";
        return nullptr;
    }
    const char *to = dir == Direction::to_utf8 ? "UTF-8" : "CP949";
    const char *from = dir == Direction::to_utf8 ? "CP949" : "UTF-8";
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = std::string("iconv_open(\"") + to + "\", \"" + from + "\") failed with " +
                strerrorname_np(errno);
        return nullptr;
    }
    return std::make_unique<LibcConverter>(cd, policy);
}

std::string libc_converter_note() {
    return "iconv_open(\"UTF-8\", \"CP949\") and iconv_open(\"CP949\", \"UTF-8\"); on EILSEQ "
           "the caller steps over the 2-byte pair, writing U+FFFD under the replace policy; short "
           "strings: one descriptor, reset per string";
}

} // namespace bench
