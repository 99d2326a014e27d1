// Opening and closing: what an open puts into the record, open with attributes, close of a null
// handle, and the transliteration library that every open loads and every close unloads.
#include "tests/module/module_fixture.h"

#include <cerrno>
#include <dlfcn.h>
#include <filesystem>
#include <vector>

using Lifecycle = ModuleTest;

TEST_F(Lifecycle, OpenBindsThePairAndNothingElse) {
    EXPECT_EQ(st()->from_enc, mod_.data("cp949_desc"));
    EXPECT_EQ(st()->to_enc, mod_.data("utf8_desc"));
    EXPECT_NE(st()->from_enc, nullptr);
    EXPECT_EQ(st()->flags, 0u);
    EXPECT_EQ(st()->from_enc_udata, nullptr); // CP949 has no private data
    EXPECT_NE(st()->to_enc_udata, nullptr);
    EXPECT_EQ(st()->via_iconvstr, 0);
    EXPECT_EQ(st()->hex_buf_len, 0);
    EXPECT_EQ(st()->comp_buf_len, 0u);
    EXPECT_EQ(st()->comp_table, nullptr);
    EXPECT_EQ(st()->inc_to_inc, nullptr);
}

TEST_F(Lifecycle, OpenAttrStoresTheWholeFlagsWord) {
    int dummy = 0;
    for (void *reserved : {static_cast<void *>(nullptr), static_cast<void *>(&dummy),
                           reinterpret_cast<void *>(~uintptr_t{0})}) {
        void *cd = mod_.open_attr(ILLEGAL_DROP, reserved);
        ASSERT_NE(cd, ICV_BAD_HANDLE);
        int32_t v = 0;
        EXPECT_EQ(mod_.iconvctl(cd, REQ_GET_FLAGS, &v), 0);
        EXPECT_EQ(v, int32_t{ILLEGAL_DROP});
        EXPECT_EQ(mod_.iconvctl(cd, REQ_GET_DROP, &v), 0);
        EXPECT_EQ(v, 1);
        // The flags hold from the first call on.
        const ModuleCall r = convert_once(mod_, cd, bytes({0x41, 0xA2, 0xE6, 0x42}), 8);
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(r.out, bytes("AB"));
        mod_.close(cd);
    }

    void *cd = mod_.open_attr(0xFFFFFFFFu, nullptr);
    ASSERT_NE(cd, ICV_BAD_HANDLE);
    EXPECT_EQ(static_cast<iconv_state *>(cd)->flags, 0xFFFFFFFFu);
    mod_.close(cd);
}

TEST_F(Lifecycle, OpenAttrWithZeroIsAPlainOpen) {
    void *cd = mod_.open_attr(0, nullptr);
    ASSERT_NE(cd, ICV_BAD_HANDLE);
    const auto *a = static_cast<const iconv_state *>(cd);
    EXPECT_EQ(a->flags, 0u);
    EXPECT_EQ(a->from_enc, st()->from_enc);
    EXPECT_EQ(a->to_enc, st()->to_enc);
    const ModuleCall r = convert_once(mod_, cd, bytes({0x41, 0xA2, 0xE6}), 8);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.in_left, 2u);
    mod_.close(cd);
}

TEST_F(Lifecycle, OpensAreIndependent) {
    void *other = mod_.open_attr(ILLEGAL_DROP, nullptr);
    ASSERT_NE(other, ICV_BAD_HANDLE);
    EXPECT_NE(other, cd_);
    EXPECT_NE(static_cast<iconv_state *>(other)->to_enc_udata, st()->to_enc_udata);
    // An error in one leaves the other as it was.
    EXPECT_EQ(convert_once(mod_, cd_, bytes({0xA2, 0xE6}), 8).err, EILSEQ);
    EXPECT_EQ(convert_once(mod_, other, bytes({0xA2, 0xE6, 0x41}), 8).out, bytes("A"));
    mod_.close(other);
}

// The handle of a failed open is no more a conversion than the null one.
TEST_F(Lifecycle, CloseOfNullOrFailedHandleIsEbadf) {
    for (void *cd : {static_cast<void *>(nullptr), ICV_BAD_HANDLE}) {
        errno = 0;
        mod_.close(cd);
        EXPECT_EQ(errno, EBADF);
    }
}

namespace {

// A copy of the module whose transliteration library path points into the build tree.
class Translit : public ::testing::Test {
  protected:
    void load(const char *module_path) {
        const std::string err = mod_.load(module_path);
        ASSERT_TRUE(err.empty()) << err;
    }
    void TearDown() override { mod_.unload(); }

    IcvModule mod_;
};

} // namespace

TEST_F(Translit, LoadedAtOpenAndUnloadedAtClose) {
    load(ICV_TRANSLIT_MODULE_PATH);
    ASSERT_FALSE(is_loaded(ICV_TRANSLIT_LIB_PATH));

    void *a = mod_.open();
    ASSERT_NE(a, ICV_BAD_HANDLE);
    EXPECT_TRUE(is_loaded(ICV_TRANSLIT_LIB_PATH));
    const auto *st = static_cast<const iconv_state *>(a);
    ASSERT_NE(st->translit_handle, nullptr);
    EXPECT_NE(st->translit_fn, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(st->translit_fn),
              dlsym(st->translit_handle, "transliterate"));

    // Each open holds its own reference.
    void *b = mod_.open_attr(NON_ID_TRANSLIT, nullptr);
    ASSERT_NE(b, ICV_BAD_HANDLE);
    mod_.close(a);
    EXPECT_TRUE(is_loaded(ICV_TRANSLIT_LIB_PATH));
    // Conversion is unaffected by the library.
    EXPECT_EQ(convert_once(mod_, b, bytes({0xB0, 0xA1}), 4).out, bytes({0xEA, 0xB0, 0x80}));
    mod_.close(b);
    EXPECT_FALSE(is_loaded(ICV_TRANSLIT_LIB_PATH));
}

TEST_F(Translit, OneShotConversionLeavesNothingLoaded) {
    load(ICV_TRANSLIT_MODULE_PATH);
    char in[] = "\xB0\xA1";
    char out[8];
    uint32_t in_len = 2, out_len = 8;
    EXPECT_EQ(mod_.iconvstr(in, &in_len, out, &out_len, 0), 0u);
    EXPECT_EQ(out_len, 5u);
    EXPECT_FALSE(is_loaded(ICV_TRANSLIT_LIB_PATH));
}

TEST_F(Translit, LibraryWithoutTheSymbolStaysLoadedWithNullFunction) {
    load(ICV_NOSYM_MODULE_PATH);
    ASSERT_FALSE(is_loaded(ICV_NOSYM_LIB_PATH));
    void *cd = mod_.open();
    ASSERT_NE(cd, ICV_BAD_HANDLE);
    const auto *st = static_cast<const iconv_state *>(cd);
    EXPECT_NE(st->translit_handle, nullptr);
    EXPECT_EQ(st->translit_fn, nullptr);
    EXPECT_TRUE(is_loaded(ICV_NOSYM_LIB_PATH));
    mod_.close(cd);
    EXPECT_FALSE(is_loaded(ICV_NOSYM_LIB_PATH));
}

TEST_F(Translit, MissingLibraryIsNoError) {
    load(ICV_MISSING_MODULE_PATH);
    void *cd = mod_.open();
    ASSERT_NE(cd, ICV_BAD_HANDLE);
    const auto *st = static_cast<const iconv_state *>(cd);
    EXPECT_EQ(st->translit_handle, nullptr);
    EXPECT_EQ(st->translit_fn, nullptr);
    const ModuleCall r = convert_once(mod_, cd, bytes({0x41, 0xB0, 0xA1}), 8);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, bytes({0x41, 0xEA, 0xB0, 0x80}));
    mod_.close(cd);
}

// A failed load is remembered: a library that appears at the path afterwards is not seen by
// this copy of the module, only by one loaded after it appeared.
TEST_F(Translit, FailedLoadIsRememberedUntilTheModuleIsLoadedAgain) {
    std::filesystem::remove(ICV_LATE_LIB_PATH);
    load(ICV_LATE_MODULE_PATH);
    auto handle_of_an_open = [this] {
        void *cd = mod_.open();
        EXPECT_NE(cd, ICV_BAD_HANDLE);
        const auto *st = static_cast<const iconv_state *>(cd);
        void *handle = st->translit_handle;
        EXPECT_EQ(st->translit_fn == nullptr, handle == nullptr);
        EXPECT_EQ(convert_once(mod_, cd, bytes({0x41, 0xB0, 0xA1}), 8).out,
                  bytes({0x41, 0xEA, 0xB0, 0x80}));
        mod_.close(cd);
        return handle;
    };
    EXPECT_EQ(handle_of_an_open(), nullptr);

    std::filesystem::copy_file(ICV_TRANSLIT_LIB_PATH, ICV_LATE_LIB_PATH);
    EXPECT_EQ(handle_of_an_open(), nullptr);
    EXPECT_FALSE(is_loaded(ICV_LATE_LIB_PATH));

    mod_.unload();
    load(ICV_LATE_MODULE_PATH);
    EXPECT_NE(handle_of_an_open(), nullptr);
    EXPECT_FALSE(is_loaded(ICV_LATE_LIB_PATH)) << "the last close unloads it";
    std::filesystem::remove(ICV_LATE_LIB_PATH);
}

// Opens and closes in any order share one load, which lasts while any of them holds it.
TEST_F(Translit, OpensShareOneLoadUntilTheLastClose) {
    load(ICV_TRANSLIT_MODULE_PATH);
    std::vector<void *> open;
    for (int i = 0; i < 5; ++i) {
        open.push_back(mod_.open());
        ASSERT_NE(open.back(), ICV_BAD_HANDLE);
        EXPECT_EQ(static_cast<iconv_state *>(open.back())->translit_handle,
                  static_cast<iconv_state *>(open.front())->translit_handle);
    }
    for (size_t i : {3u, 0u, 4u, 1u}) {
        mod_.close(open[i]);
        EXPECT_TRUE(is_loaded(ICV_TRANSLIT_LIB_PATH)) << i;
    }
    mod_.close(open[2]);
    EXPECT_FALSE(is_loaded(ICV_TRANSLIT_LIB_PATH));
    // Loaded afresh by the next open.
    void *again = mod_.open();
    EXPECT_NE(static_cast<iconv_state *>(again)->translit_fn, nullptr);
    mod_.close(again);
    EXPECT_FALSE(is_loaded(ICV_TRANSLIT_LIB_PATH));
}
