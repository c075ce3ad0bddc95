// The sensor factory: rows per product, the 0x3020 probe, and what a product
// whose driver class is not built yet gets.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sensors/RecordingController.h"
#include "sensors/Sensor7700QZ.h"
#include "sensors/SensorFactory.h"

using sensors::CreateSensor;
using sensors::SensorClass;
using sensors::SensorCreateResult;
using sensors::SensorRowFor;
using sensors_test::Exchange;
using sensors_test::RecordingController;

namespace {

TEST(SensorFactory, CreatesTheLibrarysOwnModel)
{
    RecordingController ctl;
    SensorCreateResult result = SensorCreateResult::NoMemory;
    std::unique_ptr<CSensorBase> sensor = CreateSensor(0x31E0, &ctl, &result);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(result, SensorCreateResult::Created);
    EXPECT_NE(dynamic_cast<CSensor7700QZ*>(sensor.get()), nullptr);
    EXPECT_EQ(sensor->DeviceAddress(), 0x6C);
    EXPECT_EQ(sensor->VariantCode(), 103); // no variant given: the constructor's stays
    EXPECT_EQ(sensor->Controller(), &ctl);
    EXPECT_TRUE(ctl.log.empty());
}

TEST(SensorFactory, RowsPerProduct)
{
    struct Case {
        uint16_t productId;
        SensorClass sensorClass;
        uint8_t address;
        int32_t variant;
    };
    const Case cases[] = {
        {0x3020, SensorClass::MT9F001, 0x20, 0},   {0x3030, SensorClass::MT9P001, 0x90, 0},
        {0x3042, SensorClass::MT9J001, 0x20, 0},   {0x3050, SensorClass::ICX274, 0x00, 0},
        {0x3130, SensorClass::ModelP, 0x42, 0},    {0x31B0, SensorClass::IMX250, 0x48, 59},
        {0x31E0, SensorClass::S7700QZ, 0x6C, 0},   {0x3220, SensorClass::G1467x, 0x6C, 105},
        {0x3270, SensorClass::IMX990, 0x48, 110},  {0x3290, SensorClass::IMX991, 0x48, 112},
        {0x32A0, SensorClass::IMX250, 0x48, 113},  {0x32C0, SensorClass::VODU9701, 0x48, 114},
        {0x3310, SensorClass::ModelT, 0x40, 116},  {0x3380, SensorClass::IMX992, 0x48, 130},
        {0x1234, SensorClass::MT9F001, 0x20, 0},   // not in the table
        {0x31E1, SensorClass::MT9F001, 0x20, 0},
    };
    for (const Case& c : cases) {
        const sensors::SensorRow& row = SensorRowFor(c.productId);
        EXPECT_EQ(row.sensorClass, c.sensorClass) << std::hex << c.productId;
        EXPECT_EQ(row.address, c.address) << std::hex << c.productId;
        EXPECT_EQ(row.variant, c.variant) << std::hex << c.productId;
    }
}

TEST(SensorFactory, EveryClassHasOneName)
{
    std::set<std::string> names;
    for (int i = 0; i < static_cast<int>(SensorClass::Count); ++i)
        names.insert(sensors::SensorClassName(static_cast<SensorClass>(i)));
    EXPECT_EQ(names.size(), 42u);
    EXPECT_STREQ(sensors::SensorClassName(SensorClass::S7700QZ), "CSensor7700QZ");
    EXPECT_TRUE(sensors::IsSensorClassAvailable(SensorClass::S7700QZ));
}

TEST(SensorFactory, Product3020ProbesTheChipId)
{
    struct Case {
        std::vector<uint8_t> reply; // empty: the read fails
        SensorCreateResult result;
    };
    const Case cases[] = {
        {{0x2E, 0x01}, sensors::IsSensorClassAvailable(SensorClass::MT9F002) ? SensorCreateResult::Created
                                                                              : SensorCreateResult::NotAvailable},
        {{0x01, 0x2E}, sensors::IsSensorClassAvailable(SensorClass::MT9F001) ? SensorCreateResult::Created
                                                                              : SensorCreateResult::NotAvailable},
        {{}, SensorCreateResult::ProbeFailed},
    };
    for (const Case& c : cases) {
        RecordingController ctl;
        if (!c.reply.empty())
            ctl.i2cReplies[0x21].push_back(c.reply);
        SensorCreateResult result = SensorCreateResult::Created;
        std::unique_ptr<CSensorBase> sensor = CreateSensor(0x3020, &ctl, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(sensor != nullptr, c.result == SensorCreateResult::Created);
        ASSERT_GE(ctl.log.size(), 2u);
        EXPECT_EQ(ctl.log[0].kind, Exchange::I2cWrite);
        EXPECT_EQ(ctl.log[0].address, 0x20);
        EXPECT_EQ(ctl.log[0].data, (std::vector<uint8_t>{0x00, 0x00}));
        EXPECT_EQ(ctl.log[1].kind, Exchange::I2cRead);
        EXPECT_EQ(ctl.log[1].address, 0x21);
    }
}

TEST(SensorFactory, ProductsWithoutABuiltClassCreateNothing)
{
    for (uint16_t productId : {0x3100, 0x32D0, 0x1234}) {
        const sensors::SensorRow& row = SensorRowFor(productId);
        if (sensors::IsSensorClassAvailable(row.sensorClass))
            continue;
        RecordingController ctl;
        SensorCreateResult result = SensorCreateResult::Created;
        EXPECT_EQ(CreateSensor(productId, &ctl, &result), nullptr);
        EXPECT_EQ(result, SensorCreateResult::NotAvailable);
        EXPECT_TRUE(ctl.log.empty());
    }
}

} // namespace
