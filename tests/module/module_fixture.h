// A fixture that loads the module under test once per test suite and opens a conversion per test.
#pragma once

#include "generic_iconv/generic_iconv.h"
#include "tests/support/module_loader.h"

#include <gtest/gtest.h>

class ModuleTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::string err = mod_.load(ICV_MODULE_PATH);
        ASSERT_TRUE(err.empty()) << err;
    }
    static void TearDownTestSuite() { mod_.unload(); }

    void SetUp() override {
        ASSERT_NE(mod_.dl, nullptr);
        cd_ = mod_.open();
        ASSERT_NE(cd_, ICV_BAD_HANDLE);
    }
    void TearDown() override {
        if (cd_ != nullptr && cd_ != ICV_BAD_HANDLE) mod_.close(cd_);
    }

    iconv_state *st() const { return static_cast<iconv_state *>(cd_); }

    static inline IcvModule mod_;
    void *cd_ = nullptr;
};
