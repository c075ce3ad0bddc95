// Every product id through the camera core on its own simulated camera:
// open, one frame of the window's size, close, and open again.
#include "core_fixture.h"

#include <cstdio>

#include "sensors/SensorFactory.h"

using namespace camtest;

namespace {

const uint16_t kProducts[] = {
    0x3020, 0x3030, 0x3040, 0x3042, 0x3050, 0x3090, 0x30B0, 0x30C0, 0x30F0, 0x3100, 0x3110, 0x3120,
    0x3130, 0x3140, 0x3150, 0x3170, 0x3180, 0x3190, 0x31A0, 0x31B0, 0x31B4, 0x31C0, 0x31C4, 0x31D0,
    0x31E0, 0x31F0, 0x3200, 0x3210, 0x3220, 0x3260, 0x3270, 0x3280, 0x3290, 0x32A0, 0x32B0, 0x32C0,
    0x32D0, 0x32E0, 0x32F0, 0x3300, 0x3310, 0x3320, 0x3340, 0x3360, 0x3370, 0x3380,
};

class ProductTest : public ::testing::TestWithParam<uint16_t> {
protected:
    void SetUp() override
    {
        test_support::setEnv("KYMLOR_SIM_SCENE", "ramp");
        test_support::setEnv("KYMLOR_SIM_TIMING", "fast");
        serials_ = sim::SimControl::reset(HexId(GetParam()));
        ASSERT_EQ(serials_.size(), 1u);
        core_ = std::make_unique<CKymlorUSB3T2SimpleSdk>();
        core_->SetProductId(GetParam());
        ASSERT_TRUE(core_->CreateController(nullptr));
    }
    void TearDown() override
    {
        core_.reset();
        sim::SimControl::reset("none");
    }

    std::vector<std::string> serials_;
    std::unique_ptr<CKymlorV3U2Base> core_;
};

} // namespace

TEST_P(ProductTest, OpensCapturesOneFrameAndCloses)
{
    ASSERT_EQ(core_->OpenCamera(0), 1);
    SensorInfo info{};
    ASSERT_EQ(core_->GetSensorInfo(&info), 1);
    EXPECT_GT(info.width, 0);
    EXPECT_GT(info.height, 0);
    // As the instance does after opening: 8-bit transfer where the camera has it.
    ASSERT_EQ(core_->SetSampleWidth(0), 1);

    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
    ASSERT_EQ(core_->WaitFrame(20000), CKymlorV3U2Base::kWaitNewFrame);
    const uint32_t bytesPerPixel = (GetParam() == 0x3130 ? 3 : 1) * (core_->SampleWidth() != 0 ? 2 : 1);
    EXPECT_EQ(core_->FrameSize(), uint32_t(info.width) * uint32_t(info.height) * bytesPerPixel);
    std::vector<uint8_t> frame(core_->FrameSize());
    EXPECT_EQ(core_->GetNextFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1), 1);
    // The camera framed the same window: the core programmed it where this
    // camera reads it.
    ASSERT_TRUE(sim::SimControl::withModel(serials_[0], [&](sim::CameraModel& model) {
        const sim::FrameFormat format = model.frameFormat();
        EXPECT_EQ(format.width, uint32_t(info.width));
        EXPECT_EQ(format.height, uint32_t(info.height));
        EXPECT_EQ(format.length(), core_->FrameSize());
    }));
    ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }));
    EXPECT_EQ(core_->StopCapture(), 1);
    EXPECT_EQ(core_->CloseCamera(), 1);

    // The camera is free again: a second core opens it.
    ASSERT_TRUE(core_->CreateController(nullptr));
    EXPECT_EQ(core_->OpenCamera(0), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryProduct, ProductTest, ::testing::ValuesIn(kProducts),
                         [](const ::testing::TestParamInfo<uint16_t>& info) { return "P" + HexId(info.param); });
