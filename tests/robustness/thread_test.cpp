// Conversions on many threads at once, through a module file built against the test
// transliteration library. Every thread compares what it gets with output made beforehand on one
// thread, and ThreadSanitizer (the "thread" sanitizer build) watches for races.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "generic_iconv/generic_iconv.h"
#include "tests/robustness/cp949_samples.h"
#include "tests/support/module_loader.h"

namespace {

constexpr int THREADS = 16;

const IcvModule &module() {
    static IcvModule m;
    static const bool loaded = m.load(ICV_TEST_MODULE).empty();
    (void)loaded;
    return m;
}

// The UTF-8 to CP949 module, built against the same transliteration library.
const IcvModule &reverse_module() {
    static IcvModule m;
    static const bool loaded = m.load(ICV_TEST_REVERSE_MODULE).empty();
    (void)loaded;
    return m;
}

// The whole output of a conversion fed `chunk` input bytes more per call, with `room` bytes of
// output per call, then flushed; "stopped: ..." when it ends otherwise than by E2BIG, or EINVAL
// while more input is to come.
std::string convert_chunked(void *cd, const std::string &in, size_t chunk, uint32_t room,
                            const IcvModule &m = module()) {
    std::string out;
    std::vector<char> buf(room);
    size_t pos = 0, presented = 0, calls = 0;
    while (pos < in.size()) {
        if (++calls > 4 * in.size() + 1000) return "stopped: no progress";
        presented = std::min(in.size(), presented + chunk);
        char *ip = const_cast<char *>(in.data()) + pos;
        uint32_t il = static_cast<uint32_t>(presented - pos);
        char *op = buf.data();
        uint32_t ol = room;
        const uint32_t r = m.iconv(cd, &ip, &il, &op, &ol);
        const int err = errno;
        out.append(buf.data(), op);
        pos = presented - il;
        if (r == ICV_FAILED && err != E2BIG && !(err == EINVAL && presented < in.size()))
            return "stopped: errno " + std::to_string(err);
    }
    for (;;) {
        char *op = buf.data();
        uint32_t ol = room;
        const uint32_t r = m.iconv(cd, nullptr, nullptr, &op, &ol);
        out.append(buf.data(), op);
        if (r != ICV_FAILED) return out;
        if (errno != E2BIG || ++calls > 1000) return "stopped: flush failed";
    }
}

// Korean text with random CP949 (illegal pieces included) around it, ending in a line feed.
std::string cp949_text() {
    std::string text = to_cp949_by_peer(icv_test::korean_text_utf8(16 << 10));
    std::mt19937 rng(7);
    while (text.size() < (20 << 10))
        text += random_cp949(rng, 60);
    return text + "\n";
}

template <typename Body> void run_threads(int count, Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back(body, t);
    for (std::thread &th : threads)
        th.join();
}

} // namespace

TEST(Thread, EachThreadConvertsWithItsOwnConversion) {
    ASSERT_NE(module().dl, nullptr) << dlerror();
    const std::string text = cp949_text();
    const uint32_t flag_sets[] = {ILLEGAL_TO_HEX, INVALID_REPLACE, ILLEGAL_DROP,
                                  ILLEGAL_TO_HEX | ILLEGAL_FROM_HEX};
    std::string expected[std::size(flag_sets)];
    for (size_t f = 0; f < std::size(flag_sets); ++f) {
        void *cd = module().open_attr(flag_sets[f], nullptr);
        ASSERT_NE(cd, ICV_BAD_HANDLE);
        expected[f] = convert_chunked(cd, text, text.size(), 1 << 20);
        module().close(cd);
        ASSERT_NE(expected[f].rfind("stopped: ", 0), 0u) << expected[f];
    }
    std::atomic<int> mismatches{0};
    run_threads(THREADS, [&](int t) {
        const size_t f = t % std::size(flag_sets);
        void *cd = module().open_attr(flag_sets[f], nullptr);
        if (cd == ICV_BAD_HANDLE) {
            ++mismatches;
            return;
        }
        for (int it = 0; it < 40; ++it) {
            const size_t chunk = 1 + (t * 131 + it * 977) % 3000;
            const uint32_t room = 16 + (t * 37 + it * 11) % 500;
            if (convert_chunked(cd, text, chunk, room) != expected[f]) ++mismatches;
        }
        module().close(cd);
    });
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(Thread, OneShotConversionsAtOnce) {
    ASSERT_NE(module().dl, nullptr) << dlerror();
    struct Case {
        std::string in;
        uint32_t flags, room;
        uint32_t ret = 0, in_left = 0, out_left = 0;
        int err = 0;
        std::string out;
    };
    // Runs one case and fills in its results.
    auto run = [](Case &c) {
        std::vector<char> out(c.room + 1);
        c.in_left = static_cast<uint32_t>(c.in.size());
        c.out_left = c.room;
        c.ret = module().iconvstr(const_cast<char *>(c.in.data()), &c.in_left, out.data(),
                                  &c.out_left, c.flags);
        c.err = c.ret == ICV_FAILED ? errno : 0;
        c.out.assign(out.data(), c.room - c.out_left);
    };
    std::vector<Case> cases;
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        Case c;
        c.in = random_cp949(rng, 30);
        c.flags = static_cast<uint32_t>(rng() % 4) | (i % 5 == 0 ? ILLEGAL_DROP : 0);
        c.room = static_cast<uint32_t>(rng() % (3 * c.in.size() + 8));
        run(c);
        cases.push_back(c);
    }
    std::atomic<int> mismatches{0};
    run_threads(THREADS, [&](int t) {
        for (int round = 0; round < 10; ++round)
            for (size_t k = 0; k < cases.size(); ++k) {
                Case c = cases[(k + t * 13) % cases.size()];
                const Case want = c;
                run(c);
                if (c.ret != want.ret || c.err != want.err || c.in_left != want.in_left ||
                    c.out_left != want.out_left || c.out != want.out)
                    ++mismatches;
            }
    });
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(Thread, TransliterationFromSeveralThreads) {
    const IcvModule &m = reverse_module();
    ASSERT_NE(m.dl, nullptr) << dlerror();
    std::string text = icv_test::korean_text_utf8(8 << 10);
    // The euro sign ("EUR"), a Latin-1 letter (transliterated to itself, which CP949 lacks), an
    // emoji (no transliteration), a snowman (an empty transliteration), two user-defined
    // characters (no transliteration needed).
    const std::string sample = "Euro \xE2\x82\xAC caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x98\x83 "
                               "\xEF\x9C\x80\xEF\x9E\xBB end\n";
    text += sample;

    void *probe = m.open_attr(NON_ID_TRANSLIT, nullptr);
    ASSERT_NE(probe, ICV_BAD_HANDLE);
    ASSERT_NE(static_cast<iconv_state *>(probe)->translit_fn, nullptr)
        << "the module did not load " ICV_TEST_TRANSLIT;
    EXPECT_EQ(convert_chunked(probe, sample, sample.size(), 1 << 20, m),
              "Euro EUR caf? ?  \xC9\xA1\xFE\xFE end\n");
    void *lib = dlopen(ICV_TEST_TRANSLIT, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto calls = reinterpret_cast<uint64_t (*)()>(dlsym(lib, "test_translit_calls"));
    ASSERT_NE(calls, nullptr);
    const std::string expected = convert_chunked(probe, text, text.size(), 1 << 20, m);
    m.close(probe);
    ASSERT_NE(expected.rfind("stopped: ", 0), 0u) << expected;
    const uint64_t calls_before = calls();

    constexpr int TRANSLIT_THREADS = 8, ROUNDS = 30;
    std::atomic<int> mismatches{0};
    run_threads(TRANSLIT_THREADS, [&](int t) {
        void *cd = m.open_attr(NON_ID_TRANSLIT, nullptr);
        if (cd == ICV_BAD_HANDLE) {
            ++mismatches;
            return;
        }
        for (int it = 0; it < ROUNDS; ++it)
            if (convert_chunked(cd, text, 1 + (t * 53 + it * 101) % 700, 64 + it, m) != expected)
                ++mismatches;
        m.close(cd);
    });
    EXPECT_EQ(mismatches.load(), 0);
    // Every round transliterates at least the four characters of the sample that CP949 lacks.
    EXPECT_GE(calls() - calls_before, uint64_t{4 * TRANSLIT_THREADS * ROUNDS});
    dlclose(lib);
}

// Threads that start together on a module that no conversion has used yet (each test runs in a
// process of its own), each on text in another order, each get what another copy of the module,
// used on one thread, gives for the same input: nothing that one conversion does reaches another.
TEST(Thread, FreshModuleOnManyThreadsGivesWhatAnotherCopyGives) {
    ASSERT_NE(module().dl, nullptr) << dlerror();
    IcvModule reference;
    ASSERT_EQ(reference.load(ICV_REFERENCE_MODULE), "");
    const std::string base = cp949_text();
    std::vector<std::string> texts, expected;
    for (int t = 0; t < THREADS; ++t) {
        const size_t at = (static_cast<size_t>(t) * 1237) % base.size();
        texts.push_back(base.substr(at) + base.substr(0, at));
        void *cd = reference.open_attr(ILLEGAL_TO_HEX, nullptr);
        ASSERT_NE(cd, ICV_BAD_HANDLE);
        expected.push_back(
            convert_chunked(cd, texts.back(), texts.back().size(), 1 << 20, reference));
        reference.close(cd);
    }
    std::atomic<int> waiting{THREADS};
    std::atomic<int> mismatches{0};
    run_threads(THREADS, [&](int t) {
        void *cd = module().open_attr(ILLEGAL_TO_HEX, nullptr);
        if (cd == ICV_BAD_HANDLE) {
            ++mismatches;
            return;
        }
        waiting.fetch_sub(1);
        while (waiting.load() > 0)
            std::this_thread::yield();
        const size_t chunks[] = {texts[t].size(), 4096, 61};
        for (size_t chunk : chunks)
            if (convert_chunked(cd, texts[t], chunk, 64 + 997 * (t % 3)) != expected[t])
                ++mismatches;
        module().close(cd);
    });
    EXPECT_EQ(mismatches.load(), 0);
    reference.unload();
}
