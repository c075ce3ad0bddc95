// Runs what tests/api/header_c.c, compiled as C, computed.
#include "KymlorPosix.h"
#include "KymlorSdk.h"

#include <gtest/gtest.h>

extern "C" {
// Defined in header_c.c; extern "C" keeps these names unmangled so that this C++ test links to the
// C definitions.
size_t kymlorC_frameInfoSize(void);
size_t kymlorC_cameraInfoExposureMaxOffset(void);
int kymlorC_version(void);
int kymlorC_handleLife(void);
}

namespace {

TEST(CHeader, RecordsHaveTheSameLayoutInC)
{
    // C must see the same sizes and offsets as C++.
    EXPECT_EQ(kymlorC_frameInfoSize(), 32u);
    EXPECT_EQ(kymlorC_cameraInfoExposureMaxOffset(), 48u);
}

TEST(CHeader, CallsThroughTheCDeclarations)
{
    EXPECT_EQ(kymlorC_version(), 0x020F0521);
    EXPECT_EQ(kymlorC_handleLife(), 1);
}

} // namespace
