#include "conversion.h"

#include "conversion_call.h"
#include "utf16.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace icv_node {

namespace {

std::atomic<long> open_conversions{0};

const char replacement_utf8[] = "\xEF\xBF\xBD";

void append_hex(std::string &out, const unsigned char *p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        const char form[] = {'I', 'L', '-', '-', digits[p[i] >> 4], digits[p[i] & 15]};
        out.append(form, sizeof form);
    }
}

// The length of the UTF-8 character led by `b`.
size_t utf8_length(unsigned char b) {
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// The UTF-16 units of `n` bytes of well-formed UTF-8: one per character, two for those above
// the BMP.
double utf16_units(const char *p, size_t n) {
    double units = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Where the last character of well-formed UTF-8 begins.
size_t last_character(std::string_view text) {
    size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// The code point of the UTF-8 character at `p`.
uint32_t code_point(const unsigned char *p) {
    const size_t n = utf8_length(p[0]);
    uint32_t c = n == 1 ? p[0] : p[0] & (0x7F >> n);
    for (size_t i = 1; i < n; ++i)
        c = c << 6 | (p[i] & 0x3F);
    return c;
}

} // namespace

void Conversion::Scratch::trim() {
    constexpr size_t kept = size_t{16} << 20;
    if (bytes.capacity() > kept) std::string().swap(bytes);
    if (utf8.capacity() > kept) std::string().swap(utf8);
    decoded.trim(kept);
    pieces.trim(kept);
}

Napi::Function Conversion::define(Napi::Env env) {
    return DefineClass(env, "Conversion",
                       {InstanceMethod<&Conversion::decode>("decode"),
                        InstanceMethod<&Conversion::encode>("encode"),
                        InstanceMethod<&Conversion::close>("close")});
}

Napi::Value Conversion::open_count(const Napi::CallbackInfo &info) {
    return Napi::Number::New(info.Env(), static_cast<double>(open_conversions.load()));
}

Conversion::Conversion(const Napi::CallbackInfo &info) : Napi::ObjectWrap<Conversion>(info) {
    Napi::Env env = info.Env();
    if (info.Length() < 4 || !info[0].IsString() || !info[1].IsString() || !info[2].IsNumber() ||
        !info[3].IsNumber())
        throw Napi::TypeError::New(env, "Conversion(modulePath, name, errors, flags)");
    std::string error;
    module_ = load_pair_module(info[0].As<Napi::String>().Utf8Value(), &error);
    if (module_ == nullptr) throw Napi::Error::New(env, error);
    name_ = info[1].As<Napi::String>().Utf8Value();
    cuts_after_ascii_ = cuts_after_ascii(name_);
    errors_ = static_cast<Errors>(info[2].As<Napi::Number>().Int32Value());
    flags_ = info[3].As<Napi::Number>().Uint32Value();
    cd_ = module_->open_attr(flags_, nullptr);
    if (cd_ == ICV_BAD_HANDLE)
        throw Napi::Error::New(env, std::string("cannot open a conversion: ") + strerror(errno));
    ++open_conversions;
}

Conversion::~Conversion() {
    release();
}

void Conversion::release() {
    if (cd_ == ICV_BAD_HANDLE) return;
    module_->close(cd_);
    cd_ = ICV_BAD_HANDLE;
    --open_conversions;
}

void Conversion::close(const Napi::CallbackInfo &) {
    release();
}

void Conversion::fail(Napi::Env env, const std::string &message, const char *code,
                      const char *place, double offset) {
    // The stream starts afresh after an error, as a fatal TextDecoder's does.
    module_->iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    pending_.clear();
    position_ = 0;
    index_ = 0;
    held_.clear();
    Napi::Error error = Napi::TypeError::New(env, message);
    error.Set("code", Napi::String::New(env, code));
    error.Set(place, Napi::Number::New(env, offset));
    throw error;
}

void Conversion::decode_into_text(Napi::Env env, const char *data, size_t length, bool final,
                                  double base) {
    Utf16Output &out = scratch_.decoded;
    out.clear();
    if (cuts_after_ascii_ && pending_.empty() &&
        decode_in_pieces(*module_, flags_, data, length, out, scratch_.pieces)) {
        if (final) position_ = 0;
        return;
    }
    // No more UTF-16 units than input bytes, but for replacements and hex forms.
    out.reserve(length + 16);
    Utf16Sink sink(out, scratch_.bytes);
    uint64_t non_identical = 0;
    for (;;) {
        size_t at = 0;
        const int error = convert_input(*module_, cd_, data, length, sink, &at, &non_identical);
        if (error == 0) break;
        if (error == EINVAL && !final) {
            pending_.assign(data + at, length - at);
            break;
        }
        // The module's policy deals with illegal input, so only a fatal conversion stops at it;
        // the call never replaces a character cut short by the end, which is the end here.
        if (error != EILSEQ && error != EINVAL) throw Napi::Error::New(env, strerror(error));
        const auto *unit = reinterpret_cast<const unsigned char *>(data + at);
        if (errors_ == Errors::fatal) {
            char hex[8];
            snprintf(hex, sizeof hex, "%02X", unit[0]);
            fail(env,
                 "The encoded data was not valid for encoding " + name_ + ": " +
                     (error == EINVAL ? "an incomplete character " : "illegal input ") + hex +
                     " at byte " + std::to_string(static_cast<uint64_t>(base + at)),
                 "ERR_ENCODING_INVALID_ENCODED_DATA", "offset", base + static_cast<double>(at));
        }
        if (error == EILSEQ) throw Napi::Error::New(env, "illegal input that the policy left");
        if (errors_ == Errors::replace) out.append_utf8(replacement_utf8, 3);
        if (errors_ == Errors::hex) {
            std::string forms;
            append_hex(forms, unit, length - at);
            out.append_utf8(forms.data(), forms.size());
        }
        break;
    }
    if (final) {
        flush_conversion(*module_, cd_, sink);
        position_ = 0;
    }
}

Napi::Value Conversion::decode(const Napi::CallbackInfo &info) {
    Napi::Env env = info.Env();
    if (cd_ == ICV_BAD_HANDLE) throw Napi::Error::New(env, "the conversion is closed");
    if (info.Length() < 2 || !info[0].IsTypedArray())
        throw Napi::TypeError::New(env, "decode(Uint8Array, final)");
    auto bytes = info[0].As<Napi::Uint8Array>();
    const bool final = info[1].ToBoolean();
    const char *data = reinterpret_cast<const char *>(bytes.Data());
    size_t length = bytes.ByteLength();
    double base = position_ - static_cast<double>(pending_.size());
    position_ += static_cast<double>(length);
    std::string joined;
    if (!pending_.empty()) {
        joined = pending_;
        joined.append(data, length);
        pending_.clear();
        data = joined.data();
        length = joined.size();
    }
    decode_into_text(env, data, length, final, base);
    Utf16Output &out = scratch_.decoded;
    napi_value text = nullptr;
    napi_status status;
    if (out.latin1()) {
        // The units fit one byte each: V8 keeps such a string in one byte a character.
        out.narrow();
        status =
            napi_create_string_latin1(env, reinterpret_cast<char *>(out.data()), out.size(), &text);
    } else {
        status = napi_create_string_utf16(env, out.data(), out.size(), &text);
    }
    scratch_.trim();
    NAPI_THROW_IF_FAILED(env, status, Napi::Value());
    return Napi::Value(env, text);
}

Napi::Value Conversion::encode(const Napi::CallbackInfo &info) {
    Napi::Env env = info.Env();
    if (cd_ == ICV_BAD_HANDLE) throw Napi::Error::New(env, "the conversion is closed");
    if (info.Length() < 2 || !info[0].IsString())
        throw Napi::TypeError::New(env, "encode(string, final)");
    const bool final = info[1].ToBoolean();
    // Three bytes of UTF-8 at most for each UTF-16 unit; V8 writes a lone surrogate as U+FFFD,
    // which the target lacks in turn. One pass: V8 measures the UTF-8 by writing it.
    size_t units = 0;
    napi_get_value_string_utf16(env, info[0], nullptr, 0, &units);
    std::string &input = scratch_.utf8;
    if (input.size() < 3 * units + 1) input.resize(3 * units + 1);
    size_t length = 0;
    napi_get_value_string_utf8(env, info[0], input.data(), input.size(), &length);
    const std::string_view text(input.data(), length);
    std::string &out = scratch_.bytes;
    out.clear();
    out.reserve(length + 16);
    ByteSink sink(out);
    const char *data = text.data();
    uint64_t non_identical = 0;
    for (;;) {
        size_t at = 0;
        const int error = convert_input(*module_, cd_, data, length, sink, &at, &non_identical);
        if (errors_ == Errors::fatal && non_identical > 0) locate_unmappable(env, text);
        if (error == 0) break;
        if (error != EILSEQ && error != EINVAL) throw Napi::Error::New(env, strerror(error));
        // Never from the UTF-8 that V8 writes; dealt with as a character that the target lacks.
        const size_t unit = utf8_length(static_cast<unsigned char>(data[at]));
        if (errors_ == Errors::fatal) locate_unmappable(env, text, data + at - text.data());
        if (errors_ == Errors::replace) out += '?';
        const size_t skipped = at + (unit < length - at ? unit : length - at);
        data += skipped;
        length -= skipped;
    }
    if (final) {
        // A code held at the end (a leading consonant that no vowel followed) goes out now.
        if (flush_conversion(*module_, cd_, sink) > 0 && errors_ == Errors::fatal)
            locate_unmappable(env, text);
        index_ = 0;
        held_.clear();
    } else if (errors_ == Errors::fatal) {
        index_ += utf16_units(text.data(), text.size());
        if (!text.empty()) held_.assign(text.substr(last_character(text)));
    }
    // A short result goes into the caller's array, which spares the making of a Buffer.
    Napi::Value result;
    if (info.Length() > 2 && info[2].IsTypedArray() &&
        info[2].As<Napi::Uint8Array>().ByteLength() >= out.size()) {
        auto into = info[2].As<Napi::Uint8Array>();
        if (!out.empty()) memcpy(into.Data(), out.data(), out.size());
        result = Napi::Number::New(env, static_cast<double>(out.size()));
    } else {
        result = Napi::Buffer<char>::Copy(env, out.data(), out.size());
    }
    scratch_.trim();
    return result;
}

// The number of characters that the target lacks, written by converting the character at `at`
// in the conversion `cd` (a null `at`: its end), or alone in a conversion of its own (a null
// `cd`).
uint32_t Conversion::count_lacking(void *cd, const char *at) const {
    void *own = cd ? cd : module_->open_attr(flags_, nullptr);
    if (own == ICV_BAD_HANDLE) return 0;
    char scratch[256];
    char *inp = const_cast<char *>(at);
    auto inleft = static_cast<uint32_t>(at ? utf8_length(static_cast<unsigned char>(*at)) : 0);
    char *outp = scratch;
    uint32_t outleft = sizeof scratch;
    const uint32_t result =
        module_->iconv(own, at ? &inp : nullptr, at ? &inleft : nullptr, &outp, &outleft);
    if (!cd) module_->close(own);
    return result == ICV_FAILED ? 0 : result;
}

void Conversion::locate_unmappable(Napi::Env env, std::string_view chunk, size_t limit) {
    // The module only counts the characters that the target lacks: a conversion of its own
    // finds the first of them, one character at a time. (A hex form begun in an earlier chunk
    // of a stream is not seen by it.)
    // One code at most is held by the conversion (a leading consonant waiting for its vowel),
    // and it is found lacking only when the next character or the end lets it go. So when a
    // character brings more lacking ones than it has alone, the first of them is the one
    // before it; at the end, the last one. That one may be the last character of the last
    // chunk, so the search begins there.
    const std::string scan = held_ + std::string(chunk);
    const std::string_view text = scan;
    if (limit != std::string::npos) limit += held_.size();
    size_t at = 0;
    size_t before = 0;
    void *probe = module_->open_attr(flags_, nullptr);
    if (probe != ICV_BAD_HANDLE) {
        bool found = false;
        for (limit = std::min(limit, text.size()); at < limit;
             before = at, at += utf8_length(static_cast<unsigned char>(text[at]))) {
            const uint32_t lacking = count_lacking(probe, text.data() + at);
            if (lacking == 0) continue;
            if (at > 0 && lacking > count_lacking(nullptr, text.data() + at)) at = before;
            found = true;
            break;
        }
        if (!found && count_lacking(probe, nullptr) > 0 && at > 0) at = before;
        module_->close(probe);
    }
    const double index =
        index_ - utf16_units(held_.data(), held_.size()) + utf16_units(text.data(), at);
    char point[16] = "";
    if (at < text.size())
        snprintf(point, sizeof point, "U+%04X ",
                 code_point(reinterpret_cast<const unsigned char *>(text.data() + at)));
    fail(env,
         std::string("The character ") + point + "at index " +
             std::to_string(static_cast<uint64_t>(index)) + " has no counterpart in " + name_,
         "ERR_ENCODING_UNMAPPABLE_CHARACTER", "index", index);
}

} // namespace icv_node
