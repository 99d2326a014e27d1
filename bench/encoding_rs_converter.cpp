// encoding_rs's EUC-KR (windows-949) through the Rust static library in encoding_rs_peer/.
#include "bench/converters.h"

#include <cstddef>
#include <cstdint>

extern "C" {
// Never defined here: the Rust library creates both types, so they are handled by pointer and
// given back through its free functions, not with delete.
struct ErsDecoder;
struct ErsEncoder;
ErsDecoder *ers_decoder_new();
void ers_decoder_reset(ErsDecoder *dec);
void ers_decoder_free(ErsDecoder *dec);
int32_t ers_decode(ErsDecoder *dec, const unsigned char *src, size_t src_len, unsigned char *dst,
                   size_t dst_len, bool replace, bool last, size_t *read, size_t *written);
ErsEncoder *ers_encoder_new();
void ers_encoder_reset(ErsEncoder *enc);
void ers_encoder_free(ErsEncoder *enc);
int32_t ers_encode(ErsEncoder *enc, const unsigned char *src, size_t src_len, unsigned char *dst,
                   size_t dst_len, bool last, size_t *read, size_t *written);
}

namespace bench {
namespace {

// The outcomes of ers_decode and ers_encode (src/lib.rs).
constexpr int32_t INPUT_EMPTY = 0;
constexpr int32_t OUTPUT_FULL = 1;
constexpr int32_t BAD_CHAR = 2;

// An object works in one direction. The constructor creates the decoder or the encoder and leaves
// the other pointer null, and renew and step choose by the same to_utf8_ flag, so the unused one
// is not touched.
class EncodingRsConverter final : public Converter {
  public:
    EncodingRsConverter(Direction dir, IllegalPolicy policy)
        : to_utf8_(dir == Direction::to_utf8), replace_(policy == IllegalPolicy::replace),
          skip_(policy == IllegalPolicy::skip || policy == IllegalPolicy::drop) {
        if (to_utf8_)
            dec_ = ers_decoder_new();
        else
            enc_ = ers_encoder_new();
    }
    ~EncodingRsConverter() override {
        if (dec_) ers_decoder_free(dec_);
        if (enc_) ers_encoder_free(enc_);
    }

    const char *name() const override { return "encoding_rs"; }

    // Every conversion starts afresh, as one-shot and whole-buffer calls of the other converters
    // do: the decoder or encoder is reset in place, the way the C library's descriptor is.
    bool convert(BytesIn in, BytesOut out, size_t &written) override {
        // Every step passes `last` as true, which ends the stream, so the state has to be renewed
        // before the next input.
        renew();
        size_t read = 0;
        written = 0;
        for (;;) {
            size_t r = 0, w = 0;
            // After a bad sequence that is skipped, the next step goes on from the sums in `read`
            // and `written`.
            const int32_t s = step(in.subspan(read), out.subspan(written), true, r, w);
            read += r, written += w;
            if (s == INPUT_EMPTY) return true;
            // `out` has to hold the whole result here; convert_streaming takes the same outcome as
            // normal.
            if (s == OUTPUT_FULL) return fail("the output buffer is too small");
            // stop and replace both end here on a bad character; only skip and drop set skip_. The
            // offset already includes the bytes read in this step.
            if (s != BAD_CHAR || !skip_)
                return fail("illegal input at offset " + std::to_string(read));
        }
    }

    bool convert_streaming(BytesIn in, size_t room, std::vector<unsigned char> *sink) override {
        renew();
        chunk_.resize(room);
        size_t read = 0;
        for (;;) {
            size_t r = 0, w = 0;
            const int32_t s = step(in.subspan(read), chunk_, true, r, w);
            read += r;
            // Stored before the outcome is looked at, since a step that ends early may have
            // written bytes too.
            if (sink) sink->insert(sink->end(), chunk_.data(), chunk_.data() + w);
            if (s == INPUT_EMPTY) return true;
            // A full chunk is the normal case as long as something moved. With a `room` too small
            // for the next character nothing is read or written, and going on would loop for ever.
            if (s == OUTPUT_FULL && (w > 0 || r > 0)) continue;
            if (s == BAD_CHAR && skip_) continue;
            return fail("no progress at input offset " + std::to_string(read));
        }
    }

    bool convert_string(BytesIn in, BytesOut out, size_t &written) override {
        return convert(in, out, written);
    }

  private:
    // Only the decoder takes replace_; the encoder has no such argument.
    int32_t step(BytesIn in, BytesOut out, bool last, size_t &r, size_t &w) {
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
    ErsDecoder *dec_ = nullptr;
    ErsEncoder *enc_ = nullptr;
    std::vector<unsigned char> chunk_;
};

} // namespace

std::unique_ptr<Converter> make_encoding_rs_converter(Direction dir, IllegalPolicy policy,
                                                      std::string &error) {
    if (policy == IllegalPolicy::to_hex) {
        error = "encoding_rs has no hex form for illegal input";
        return nullptr;
    }
    return std::make_unique<EncodingRsConverter>(dir, policy);
}

std::string encoding_rs_converter_note() {
    return "encoding_rs " ICV_ENCODING_RS_VERSION
           " EUC_KR (windows-949), Debian's crate built offline: decode_to_utf8 (replace) or "
           "decode_to_utf8_without_replacement, encode_from_utf8_without_replacement; the "
           "decoder or encoder reset in place for every conversion and short string";
}

} // namespace bench
