// encoding_rs's EUC-KR (windows-949) through the Rust static library in encoding_rs_peer/.
#include "bench/converters.h"

#include <cstddef>
#include <cstdint>

extern "C" {
struct ers_decoder;
struct ers_encoder;
ers_decoder *ers_decoder_new();
void ers_decoder_reset(ers_decoder *dec);
void ers_decoder_free(ers_decoder *dec);
int32_t ers_decode(ers_decoder *dec, const unsigned char *src, size_t src_len, unsigned char *dst,
                   size_t dst_len, bool replace, bool last, size_t *read, size_t *written);
ers_encoder *ers_encoder_new();
void ers_encoder_reset(ers_encoder *enc);
void ers_encoder_free(ers_encoder *enc);
int32_t ers_encode(ers_encoder *enc, const unsigned char *src, size_t src_len, unsigned char *dst,
                   size_t dst_len, bool last, size_t *read, size_t *written);
}

namespace bench {
namespace {

// The outcomes of ers_decode and ers_encode (src/lib.rs).
constexpr int32_t input_empty = 0;
constexpr int32_t output_full = 1;
constexpr int32_t bad_char = 2;

class encoding_rs_converter final : public converter {
  public:
    encoding_rs_converter(direction dir, illegal_policy policy)
        : to_utf8_(dir == direction::to_utf8), replace_(policy == illegal_policy::replace),
          skip_(policy == illegal_policy::skip || policy == illegal_policy::drop) {
        if (to_utf8_)
            dec_ = ers_decoder_new();
        else
            enc_ = ers_encoder_new();
    }
    ~encoding_rs_converter() override {
        if (dec_) ers_decoder_free(dec_);
        if (enc_) ers_encoder_free(enc_);
    }

    const char *name() const override { return "encoding_rs"; }

    // Every conversion starts afresh, as one-shot and whole-buffer calls of the other converters
    // do: the decoder or encoder is reset in place, the way the C library's descriptor is.
    bool convert(bytes_in in, bytes_out out, size_t &written) override {
        renew();
        size_t read = 0;
        written = 0;
        for (;;) {
            size_t r = 0, w = 0;
            const int32_t s = step(in.subspan(read), out.subspan(written), true, r, w);
            read += r, written += w;
            if (s == input_empty) return true;
            if (s == output_full) return fail("the output buffer is too small");
            if (s != bad_char || !skip_)
                return fail("illegal input at offset " + std::to_string(read));
        }
    }

    bool convert_streaming(bytes_in in, size_t room, std::vector<unsigned char> *sink) override {
        renew();
        chunk_.resize(room);
        size_t read = 0;
        for (;;) {
            size_t r = 0, w = 0;
            const int32_t s = step(in.subspan(read), chunk_, true, r, w);
            read += r;
            if (sink) sink->insert(sink->end(), chunk_.data(), chunk_.data() + w);
            if (s == input_empty) return true;
            if (s == output_full && (w > 0 || r > 0)) continue;
            if (s == bad_char && skip_) continue;
            return fail("no progress at input offset " + std::to_string(read));
        }
    }

    bool convert_string(bytes_in in, bytes_out out, size_t &written) override {
        return convert(in, out, written);
    }

  private:
    int32_t step(bytes_in in, bytes_out out, bool last, size_t &r, size_t &w) {
        return to_utf8_
                   ? ers_decode(dec_, in.data(), in.size(), out.data(), out.size(), replace_, last,
                                &r, &w)
                   : ers_encode(enc_, in.data(), in.size(), out.data(), out.size(), last, &r, &w);
    }
    void renew() {
        if (to_utf8_)
            ers_decoder_reset(dec_);
        else
            ers_encoder_reset(enc_);
    }

    bool to_utf8_;
    bool replace_;
    bool skip_;
    ers_decoder *dec_ = nullptr;
    ers_encoder *enc_ = nullptr;
    std::vector<unsigned char> chunk_;
};

} // namespace

std::unique_ptr<converter> make_encoding_rs_converter(direction dir, illegal_policy policy,
                                                      std::string &error) {
    if (policy == illegal_policy::to_hex) {
        error = "encoding_rs has no hex form for illegal input";
        return nullptr;
    }
    return std::make_unique<encoding_rs_converter>(dir, policy);
}

std::string encoding_rs_converter_note() {
    return "encoding_rs " ICV_ENCODING_RS_VERSION
           " EUC_KR (windows-949), Debian's crate built offline: decode_to_utf8 (replace) or "
           "decode_to_utf8_without_replacement, encode_from_utf8_without_replacement; the "
           "decoder or encoder reset in place for every conversion and short string";
}

} // namespace bench
