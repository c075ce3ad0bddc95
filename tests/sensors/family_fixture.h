// A sensor driver of one product on the whole stack: the camera controller,
// the FX3 driver requests and that product's simulated camera.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sensors/RecordingController.h"
#include "sensors/SensorFactory.h"
#include "sim/ModelFamilies.h"
#include "sim/SimControl.h"
#include "usb/BexCy3Cam.h"

namespace family_test {

inline std::string HexId(uint16_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", id);
    return text;
}

class FamilyTest : public ::testing::Test {
protected:
    // Plugs one camera of the product and builds its driver on it. With
    // `initialize` the driver also starts the camera as the core does.
    void Open(uint16_t productId, bool initialize = true)
    {
        sensor_.reset();
        camera_.reset();
        serials_ = sim::SimControl::reset(HexId(productId));
        ASSERT_EQ(serials_.size(), 1u);
        camera_ = std::make_unique<CBexCy3Cam>();
        ASSERT_GE(camera_->EnumerateDevices(), 1);
        ASSERT_TRUE(camera_->SelectDevice(0));
        ASSERT_TRUE(camera_->AllocateBounceBuffer());
        sensor_ = sensors::CreateSensor(productId, camera_.get());
        ASSERT_NE(sensor_, nullptr);
        sensor_->SetClock(clock_);
        if (initialize) {
            ASSERT_EQ(sensor_->IsCameraReady(), 1);
            ASSERT_EQ(sensor_->Initialize(), 1);
        }
    }

    void TearDown() override
    {
        sensor_.reset();
        camera_.reset();
        sim::SimControl::reset("none");
    }

    // Runs body on the camera's model as type M.
    template <typename M, typename Body>
    void WithModel(Body body)
    {
        ASSERT_TRUE(sim::SimControl::withModel(serials_[0], [&](sim::CameraModel& model) {
            auto* m = dynamic_cast<M*>(&model);
            ASSERT_NE(m, nullptr);
            body(*m);
        }));
    }

    template <typename S>
    S& Driver()
    {
        auto* s = dynamic_cast<S*>(sensor_.get());
        EXPECT_NE(s, nullptr);
        return *s;
    }

    sensors_test::FakeClock clock_;
    std::vector<std::string> serials_;
    std::unique_ptr<CBexCy3Cam> camera_;
    std::unique_ptr<CSensorBase> sensor_;
};

} // namespace family_test
