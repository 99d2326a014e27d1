// The Korean text of the tests has the size a test asks for, whatever the machine carries.
#include "tests/support/korean_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

TEST(KoreanText, WholeLinesFromTheShippedOnesToTheSizeAskedFor) {
    std::ifstream in(ICV_TEST_KOREAN_LINES);
    std::ostringstream shipped;
    shipped << in.rdbuf();
    ASSERT_GT(shipped.str().size(), 1000u);
    for (size_t size : {size_t{1}, shipped.str().size(), size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const std::string text = icv_test::korean_text_utf8(size);
        EXPECT_GE(text.size(), size);
        EXPECT_EQ(text.back(), '\n');
        // No whole line more than the size needs: the last one starts before it.
        const size_t before_last = text.rfind('\n', text.size() - 2);
        EXPECT_LT(before_last == std::string::npos ? 0 : before_last + 1, size);
        EXPECT_EQ(text.compare(0, std::min(size, shipped.str().size()), shipped.str(), 0,
                               std::min(size, shipped.str().size())),
                  0);
    }
}

} // namespace
