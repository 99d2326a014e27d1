// Control requests: what each one reads and writes, and the change it makes in the next call.
#include "tests/module/module_fixture.h"

#include <cerrno>
#include <climits>

namespace {

class Iconvctl : public ModuleTest {
  protected:
    int32_t get(int32_t request) {
        int32_t v = -12345;
        EXPECT_EQ(mod_.iconvctl(cd_, request, &v), 0) << "request " << request;
        return v;
    }
    void set(int32_t request, int32_t v) {
        EXPECT_EQ(mod_.iconvctl(cd_, request, &v), 0) << "request " << request;
    }
};

} // namespace

TEST_F(Iconvctl, FreshConversionAnswersZero) {
    for (int32_t req : {REQ_GET_FLAGS, REQ_GET_DROP, REQ_GET_TRANSLIT, REQ_GET_WORD7})
        EXPECT_EQ(get(req), 0) << "request " << req;
}

TEST_F(Iconvctl, RequestTable) {
    set(REQ_SET_FLAGS, 0x4900);
    EXPECT_EQ(get(REQ_GET_FLAGS), 0x4900);
    EXPECT_EQ(get(REQ_GET_DROP), 1);
    EXPECT_EQ(get(REQ_GET_TRANSLIT), 1);
    set(REQ_SET_DROP, 0);
    EXPECT_EQ(get(REQ_GET_FLAGS), 0x4000);
    EXPECT_EQ(get(REQ_GET_DROP), 0);
    set(REQ_SET_TRANSLIT, 0);
    EXPECT_EQ(get(REQ_GET_FLAGS), 0);
    EXPECT_EQ(get(REQ_GET_TRANSLIT), 0);

    // Either drop bit alone counts as drop.
    for (int32_t one : {int32_t{NON_ID_DROP}, int32_t{ILLEGAL_DROP}}) {
        set(REQ_SET_FLAGS, one);
        EXPECT_EQ(get(REQ_GET_DROP), 1) << one;
    }

    // Any switch value other than 0 sets the bits, and only those bits change.
    set(REQ_SET_FLAGS, 0x0004);
    set(REQ_SET_DROP, 2);
    EXPECT_EQ(get(REQ_GET_FLAGS), 0x0904);
    set(REQ_SET_TRANSLIT, -1);
    EXPECT_EQ(get(REQ_GET_FLAGS), 0x4904);
    EXPECT_EQ(get(REQ_GET_WORD7), 0);

    // The whole word is stored as given, bits outside the table and the sign bit included.
    for (int32_t word : {0x0004, 0x0080, INT32_MIN, -1}) {
        set(REQ_SET_FLAGS, word);
        EXPECT_EQ(get(REQ_GET_FLAGS), word);
        EXPECT_EQ(st()->flags, static_cast<uint32_t>(word));
    }
}

TEST_F(Iconvctl, UnknownRequestIsEnotsupAndChangesNothing) {
    set(REQ_SET_FLAGS, 0x0902);
    for (int32_t req : {0, 8, -1, 100, INT_MIN, INT_MAX}) {
        int32_t v = 77;
        errno = 0;
        EXPECT_EQ(mod_.iconvctl(cd_, req, &v), -1) << req;
        EXPECT_EQ(errno, ENOTSUP) << req;
        EXPECT_EQ(v, 77) << req;
        EXPECT_EQ(st()->flags, 0x0902u) << req;
    }
}

TEST_F(Iconvctl, SuccessLeavesErrnoAlone) {
    int32_t v = 1;
    for (int32_t req = REQ_GET_FLAGS; req <= REQ_GET_WORD7; ++req) {
        errno = EDOM;
        EXPECT_EQ(mod_.iconvctl(cd_, req, &v), 0) << req;
        EXPECT_EQ(errno, EDOM) << req;
    }
}

// Left open by the request's precondition: answered like a null handle elsewhere.
TEST_F(Iconvctl, NullOrFailedHandleOrNullArgumentIsEbadf) {
    int32_t v = 5;
    for (int32_t req : {REQ_GET_FLAGS, REQ_SET_FLAGS, 0, 8}) {
        for (void *cd : {static_cast<void *>(nullptr), ICV_BAD_HANDLE}) {
            errno = 0;
            EXPECT_EQ(mod_.iconvctl(cd, req, &v), -1) << req;
            EXPECT_EQ(errno, EBADF) << req;
            EXPECT_EQ(v, 5);
        }
        errno = 0;
        EXPECT_EQ(mod_.iconvctl(cd_, req, nullptr), -1) << req;
        EXPECT_EQ(errno, EBADF) << req;
    }
    EXPECT_EQ(st()->flags, 0u);
}

TEST_F(Iconvctl, ChangesTakeEffectInTheNextCall) {
    const auto in = bytes({0x41, 0xA2, 0xE6, 0x42});
    ModuleCall r = convert_once(mod_, cd_, in, 32);
    EXPECT_EQ(r.err, EILSEQ);

    set(REQ_SET_DROP, 1);
    r = convert_once(mod_, cd_, in, 32);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, bytes("AB"));

    set(REQ_SET_FLAGS, INVALID_REPLACE);
    r = convert_once(mod_, cd_, in, 32);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, bytes({0x41, 0xEF, 0xBF, 0xBD, 0x42}));

    set(REQ_SET_FLAGS, ILLEGAL_TO_HEX);
    r = convert_once(mod_, cd_, in, 32);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, bytes("AIL--A2IL--E6B"));

    // Transliteration has nothing to do with a UTF-8 target: the illegal pair still fails.
    set(REQ_SET_FLAGS, 0);
    set(REQ_SET_TRANSLIT, 1);
    r = convert_once(mod_, cd_, in, 32);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.in_left, 3u);
}

TEST_F(Iconvctl, ChangeBetweenCallsOfAnErrorLeavesTheInputWhereItStood) {
    // The host meets EILSEQ, switches dropping on and hands in the rest from where it stopped.
    const auto in = bytes({0xB0, 0xA1, 0xA2, 0xE6, 0xB0, 0xA2});
    ModuleCall r = convert_once(mod_, cd_, in, 32);
    ASSERT_EQ(r.err, EILSEQ);
    set(REQ_SET_DROP, 1);
    r = convert_once(mod_, cd_, {in.end() - r.in_left, in.end()}, 32);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, bytes({0xEA, 0xB0, 0x81}));
}

// Clearing the from-hex flags keeps the codes of an unfinished hex form; they come out as text, in
// input order, ahead of what the next call converts.
TEST_F(Iconvctl, ClearingFromHexKeepsPendingCodes) {
    set(REQ_SET_FLAGS, ILLEGAL_FROM_HEX);
    ModuleCall r = convert_once(mod_, cd_, bytes("IL-"), 16);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.in_left, 0u);
    EXPECT_TRUE(r.out.empty());
    ASSERT_EQ(st()->hex_buf_len, 3);

    set(REQ_SET_FLAGS, 0);
    EXPECT_EQ(st()->hex_buf_len, 3);
    r = convert_once(mod_, cd_, bytes("AB"), 16);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, bytes("IL-AB"));

    uint32_t ret = 1;
    int err = 0;
    EXPECT_TRUE(flush(mod_, cd_, 16, &ret, &err).empty());
    EXPECT_EQ(ret, 0u);
}

// Without a call in between, the flush writes them.
TEST_F(Iconvctl, ClearingFromHexThenFlushWritesPendingCodes) {
    set(REQ_SET_FLAGS, ILLEGAL_FROM_HEX | NON_ID_FROM_HEX);
    ASSERT_TRUE(convert_once(mod_, cd_, bytes("NI-"), 16).out.empty());
    set(REQ_SET_FLAGS, 0);
    uint32_t ret = 1;
    int err = 0;
    EXPECT_EQ(flush(mod_, cd_, 16, &ret, &err), bytes("NI-"));
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(st()->hex_buf_len, 0);
}
