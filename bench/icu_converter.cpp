// ICU's "windows-949" converter, to UTF-8 and from it.
//
// ICU has two ways between a legacy charset and UTF-8, and which is faster depends on the text:
// ucnv_convertEx with both converters decodes into a small UTF-16 pivot buffer and encodes from
// there chunk by chunk; ucnv_toUChars decodes the whole input into UTF-16 and u_strToUTF8 (or
// ucnv_fromUChars, towards CP949) encodes that. Whole-buffer and short-string cases time both
// before they are measured and keep the faster, so ICU is always measured at its best. Streaming
// into a small buffer has only the first.
#include "bench/converters.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <chrono>

namespace bench {
namespace {

// UTF-16 units in the pivot buffer of ucnv_convertEx; larger ones made no measurable difference.
constexpr size_t PIVOT_UNITS = 1024;

enum class IcuPath { convert_ex, to_uchars };

class IcuConverter final : public Converter {
  public:
    IcuConverter(UConverter *from, UConverter *to, bool to_utf8)
        : from_(from), to_(to), to_utf8_(to_utf8) {}
    ~IcuConverter() override {
        ucnv_close(from_);
        ucnv_close(to_);
    }

    const char *name() const override { return "icu"; }

    bool convert(BytesIn in, BytesOut out, size_t &written) override {
        return path_ == IcuPath::convert_ex ? convert_ex(in, out, written)
                                            : to_uchars(in, out, written);
    }

    // The pivot pointers carry what was decoded but not yet written from one call to the next.
    bool convert_streaming(BytesIn in, size_t room, std::vector<unsigned char> *sink) override {
        chunk_.resize(room);
        const char *ip = reinterpret_cast<const char *>(in.data());
        const char *end = ip + in.size();
        UChar *ps = pivot_, *pt = pivot_;
        UErrorCode ec;
        bool reset = true;
        do {
            ec = U_ZERO_ERROR;
            char *op = reinterpret_cast<char *>(chunk_.data());
            ucnv_convertEx(to_, from_, &op, op + room, &ip, end, pivot_, &ps, &pt,
                           pivot_ + PIVOT_UNITS, reset, true, &ec);
            reset = false;
            if (sink)
                sink->insert(sink->end(), chunk_.data(), reinterpret_cast<unsigned char *>(op));
        } while (ec == U_BUFFER_OVERFLOW_ERROR);
        if (U_FAILURE(ec)) return failed("ucnv_convertEx", ec);
        return true;
    }

    // Both paths reset the converters first, so each string is a conversion of its own.
    bool convert_string(BytesIn in, BytesOut out, size_t &written) override {
        return convert(in, out, written);
    }

    std::string choose_fastest(const std::function<bool()> &run_once) override {
        double best = 0;
        IcuPath fastest = IcuPath::convert_ex;
        for (IcuPath p : {IcuPath::convert_ex, IcuPath::to_uchars}) {
            path_ = p;
            double t = fastest_of_three(run_once);
            if (t < 0) continue;
            if (best == 0 || t < best) best = t, fastest = p;
        }
        path_ = fastest;
        if (fastest == IcuPath::convert_ex) return "ucnv_convertEx";
        return to_utf8_ ? "ucnv_toUChars+u_strToUTF8" : "ucnv_toUChars+ucnv_fromUChars";
    }

  private:
    // Seconds of the fastest of three runs, or -1 when a run fails.
    static double fastest_of_three(const std::function<bool()> &run_once) {
        double best = -1;
        for (int i = 0; i < 3; ++i) {
            auto start = std::chrono::steady_clock::now();
            if (!run_once()) return -1;
            double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (best < 0 || t < best) best = t;
        }
        return best;
    }

    bool convert_ex(BytesIn in, BytesOut out, size_t &written) {
        const char *ip = reinterpret_cast<const char *>(in.data());
        char *op = reinterpret_cast<char *>(out.data());
        UErrorCode ec = U_ZERO_ERROR;
        UChar *ps = pivot_, *pt = pivot_;
        ucnv_convertEx(to_, from_, &op, op + out.size(), &ip, ip + in.size(), pivot_, &ps, &pt,
                       pivot_ + PIVOT_UNITS, true, true, &ec);
        if (U_FAILURE(ec)) return failed("ucnv_convertEx", ec);
        written = static_cast<size_t>(op - reinterpret_cast<char *>(out.data()));
        return true;
    }

    // A character of either input gives at most one UTF-16 unit per byte, so in.size() units
    // always suffice; the buffer grows outside the timed runs, on the check before them.
    bool to_uchars(BytesIn in, BytesOut out, size_t &written) {
        if (utf16_.size() < in.size() + 1) utf16_.resize(in.size() + 1);
        UErrorCode ec = U_ZERO_ERROR;
        int32_t units = ucnv_toUChars(from_, utf16_.data(), static_cast<int32_t>(utf16_.size()),
                                      reinterpret_cast<const char *>(in.data()),
                                      static_cast<int32_t>(in.size()), &ec);
        if (U_FAILURE(ec)) return failed("ucnv_toUChars", ec);
        int32_t length = 0;
        if (to_utf8_) {
            u_strToUTF8(reinterpret_cast<char *>(out.data()), static_cast<int32_t>(out.size()),
                        &length, utf16_.data(), units, &ec);
            if (U_FAILURE(ec)) return failed("u_strToUTF8", ec);
        } else {
            length = ucnv_fromUChars(to_, reinterpret_cast<char *>(out.data()),
                                     static_cast<int32_t>(out.size()), utf16_.data(), units, &ec);
            if (U_FAILURE(ec)) return failed("ucnv_fromUChars", ec);
        }
        written = static_cast<size_t>(length);
        return true;
    }

    bool failed(const char *what, UErrorCode ec) {
        return fail(std::string(what) + " failed with " + u_errorName(ec));
    }

    UConverter *from_;
    UConverter *to_;
    bool to_utf8_;
    IcuPath path_ = IcuPath::convert_ex;
    UChar pivot_[PIVOT_UNITS];
    std::vector<UChar> utf16_;
    std::vector<unsigned char> chunk_;
};

} // namespace

std::unique_ptr<Converter> make_icu_converter(Direction dir, IllegalPolicy policy,
                                              std::string &error) {
    if (policy == IllegalPolicy::to_hex) {
        error = "ICU has no hex form for illegal input";
        return nullptr;
    }
    const bool to_utf8 = dir == Direction::to_utf8;
    const char *from_name = to_utf8 ? "windows-949" : "UTF-8";
    const char *to_name = to_utf8 ? "UTF-8" : "windows-949";
    UErrorCode ec = U_ZERO_ERROR;
    UConverter *from = ucnv_open(from_name, &ec);
    if (U_FAILURE(ec)) {
        error = std::string("ucnv_open(\"") + from_name + "\") failed with " + u_errorName(ec);
        return nullptr;
    }
    UConverter *to = ucnv_open(to_name, &ec);
    if (U_FAILURE(ec)) {
        ucnv_close(from);
        error = std::string("ucnv_open(\"") + to_name + "\") failed with " + u_errorName(ec);
        return nullptr;
    }
    // ICU substitutes by default; the stop policy must see illegal input as an error, and a
    // character that CP949 lacks too.
    const UConverterToUCallback on_illegal = policy == IllegalPolicy::stop ? UCNV_TO_U_CALLBACK_STOP
                                             : policy == IllegalPolicy::replace
                                                 ? UCNV_TO_U_CALLBACK_SUBSTITUTE
                                                 : UCNV_TO_U_CALLBACK_SKIP;
    ucnv_setToUCallBack(from, on_illegal, nullptr, nullptr, nullptr, &ec);
    if (!to_utf8 && U_SUCCESS(ec))
        ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ec);
    if (U_FAILURE(ec)) {
        ucnv_close(from);
        ucnv_close(to);
        error = std::string("setting ICU's callbacks failed with ") + u_errorName(ec);
        return nullptr;
    }
    return std::make_unique<IcuConverter>(from, to, to_utf8);
}

std::string icu_converter_note() {
    UVersionInfo v;
    char version[U_MAX_VERSION_STRING_LENGTH];
    u_getVersion(v);
    u_versionToString(v, version);
    return std::string("ICU ") + version +
           " ucnv_open(\"windows-949\") with its UTF-8 converter: whole buffers and short strings "
           "by the faster of "
           "ucnv_convertEx (" +
           std::to_string(PIVOT_UNITS) +
           "-unit pivot, reset per call) and ucnv_toUChars+u_strToUTF8, as each result's label "
           "says; streaming by ucnv_convertEx; replace policy: UCNV_TO_U_CALLBACK_SUBSTITUTE, skip "
           "and drop: UCNV_TO_U_CALLBACK_SKIP";
}

} // namespace bench
