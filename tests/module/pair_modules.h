// Both pair modules, CP949 to UTF-8 and UTF-8 to CP949, loaded once for a test suite as a host
// loads them, with what tests of the two directions share.
#pragma once

#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

class PairModules : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string err = forward_.load(ICV_MODULE_PATH);
        ASSERT_TRUE(err.empty()) << err;
        err = reverse_.load(ICV_REVERSE_MODULE_PATH);
        ASSERT_TRUE(err.empty()) << err;
    }
    static void TearDownTestSuite() {
        forward_.unload();
        reverse_.unload();
    }
    void SetUp() override {
        ASSERT_NE(forward_.dl, nullptr);
        ASSERT_NE(reverse_.dl, nullptr);
    }

    static inline IcvModule forward_;
    static inline IcvModule reverse_;
};

// A conversion opened with a flags word, closed at the end of its scope.
class Open {
  public:
    Open(const IcvModule &m, uint32_t flags) : m_(m), cd_(m.open_attr(flags, nullptr)) {
        EXPECT_NE(cd_, ICV_BAD_HANDLE);
    }
    ~Open() {
        if (cd_ != ICV_BAD_HANDLE) m_.close(cd_);
    }
    Open(const Open &) = delete;
    Open &operator=(const Open &) = delete;
    void *cd() const { return cd_; }

  private:
    const IcvModule &m_;
    void *cd_;
};

// The UTF-8 form of a value, in the one- to six-byte forms (surrogates included).
std::vector<unsigned char> utf8_of(uint32_t value);

// The hex form of bytes: the prefix ("IL--" or "NI--") and two upper-case digits for each byte.
std::vector<unsigned char> hex_form(const char *prefix, const std::vector<unsigned char> &bytes);

// The bytes of a CP949 code: one for ASCII, two otherwise.
std::vector<unsigned char> cp949_bytes(uint32_t code);
