// The sensor factory: rows per product, the 0x3020 probe, and what a product
// whose driver class is not built yet gets.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sensors/RecordingController.h"
#include "sensors/Sensor7700QZ.h"
#include "sensors/SensorMT9.h"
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
    // result starts as NoMemory, so Created shows that CreateSensor wrote it.
    SensorCreateResult result = SensorCreateResult::NoMemory;
    std::unique_ptr<CSensorBase> sensor = CreateSensor(0x31E0, &ctl, &result);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(result, SensorCreateResult::Created);
    EXPECT_NE(dynamic_cast<CSensor7700QZ*>(sensor.get()), nullptr);
    // Product 0x31E0 builds a CSensor7700QZ at address 0x6C. The controller pointer is kept, and
    // creation sends nothing over the bus.
    EXPECT_EQ(sensor->DeviceAddress(), 0x6C);
    EXPECT_EQ(sensor->VariantCode(), 103); // no variant given: the constructor's stays
    EXPECT_EQ(sensor->Controller(), &ctl);
    EXPECT_TRUE(ctl.log.empty());
}

// SensorRowFor maps a product to its class, device address and variant. Products sharing a class
// are told apart by variant: 0x31B0 and 0x32A0 are both IMX250, with variants 59 and 113. Unlisted
// ids, including 0x31E1 next to a listed 0x31E0, get the MT9F001 row at 0x20.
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

// The frame a library built for the product allows, and the window its
// cameras start with.
TEST(SensorFactory, ProductFramesComeFromTheModelsSensor)
{
    // The full frame and the starting window differ only for line-scan 0x3190 (height 32768, start
    // 1024) and for 0x3310 (4096 by 3072 out of 19568 by 12588).
    struct Case {
        uint16_t productId;
        sensors::ProductFrame frame;
    };
    const Case cases[] = {
        {0x31E0, {2048, 2048, 2048, 2048}},     {0x3300, {1440, 1080, 1440, 1080}},
        {0x3270, {1280, 1024, 1280, 1024}},     {0x32D0, {4096, 4096, 4096, 4096}},
        {0x3110, {5520, 3680, 5520, 3680}},     {0x3190, {512, 32768, 512, 1024}},   // line-scan
        {0x3310, {19568, 12588, 4096, 3072}},   // starts with a part of its large sensor
        {0x1234, {4608, 3288, 4608, 3288}},     // not in the table: the MT9F001's
    };
    for (const Case& c : cases) {
        const sensors::ProductFrame frame = sensors::ProductFrameFor(c.productId);
        EXPECT_EQ(frame.width, c.frame.width) << std::hex << c.productId;
        EXPECT_EQ(frame.height, c.frame.height) << std::hex << c.productId;
        EXPECT_EQ(frame.defaultWidth, c.frame.defaultWidth) << std::hex << c.productId;
        EXPECT_EQ(frame.defaultHeight, c.frame.defaultHeight) << std::hex << c.productId;
    }
}

// Naming every enum value below Count gives 42 distinct strings, so no two classes share a name. A
// new class needs a unique name and changes this expected count.
TEST(SensorFactory, EveryClassHasOneName)
{
    std::set<std::string> names;
    for (int i = 0; i < static_cast<int>(SensorClass::Count); ++i)
        names.insert(sensors::SensorClassName(static_cast<SensorClass>(i)));
    EXPECT_EQ(names.size(), 42u);
    EXPECT_STREQ(sensors::SensorClassName(SensorClass::S7700QZ), "CSensor7700QZ");
    EXPECT_TRUE(sensors::IsSensorClassAvailable(SensorClass::S7700QZ));
}

// Product 0x3020 probes before picking a class. It writes {0x00, 0x00} to I2C address 0x20 and
// then reads from 0x21. A reply of 0x2E 0x01 picks MT9F002, a reply of 0x01 0x2E picks MT9F001,
// and a failed read gives ProbeFailed with no sensor. The expected result also depends on whether
// the chosen class is available.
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
        // result starts as Created, so any failure code must have been written by CreateSensor.
        SensorCreateResult result = SensorCreateResult::Created;
        std::unique_ptr<CSensorBase> sensor = CreateSensor(0x3020, &ctl, &result);
        EXPECT_EQ(result, c.result);
        // A sensor is returned exactly when the result is Created.
        EXPECT_EQ(sensor != nullptr, c.result == SensorCreateResult::Created);
        ASSERT_GE(ctl.log.size(), 2u);
        EXPECT_EQ(ctl.log[0].kind, Exchange::I2cWrite);
        EXPECT_EQ(ctl.log[0].address, 0x20);
        EXPECT_EQ(ctl.log[0].data, (std::vector<uint8_t>{0x00, 0x00}));
        EXPECT_EQ(ctl.log[1].kind, Exchange::I2cRead);
        EXPECT_EQ(ctl.log[1].address, 0x21);
    }
}

TEST(SensorFactory, EveryClassIsBuiltAndUnknownIdsGetTheMT9F001)
{
    // Every class reports itself available in this build.
    for (int i = 0; i < static_cast<int>(SensorClass::Count); ++i)
        EXPECT_TRUE(sensors::IsSensorClassAvailable(static_cast<SensorClass>(i))) << i;
    RecordingController ctl;
    SensorCreateResult result = SensorCreateResult::NoMemory;
    // Unlike 0x3020, the unlisted id 0x1234 yields a CSensorMT9F001 at 0x20 without any bus
    // traffic.
    std::unique_ptr<CSensorBase> sensor = CreateSensor(0x1234, &ctl, &result);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(result, SensorCreateResult::Created);
    EXPECT_NE(dynamic_cast<CSensorMT9F001*>(sensor.get()), nullptr);
    EXPECT_EQ(sensor->DeviceAddress(), 0x20);
    EXPECT_TRUE(ctl.log.empty());
}

// Spot-checks constructor values per product: size, pixel clock in kHz, gain range and default,
// exposure range and default, orientation, variant and colour. Exposure time limits are compared
// only when timeMax is nonzero. gainSupported must be 1 exactly when gainMax > 0, so 0x3200, with
// gainMax 0, reports no gain.
TEST(SensorFactory, ConstructorsTakeTheirModelRows)
{
    struct Case {
        uint16_t productId;
        int32_t width, height, clock;
        int32_t gainMin, gainMax, gainDefault;
        uint32_t exposureMin, exposureMax, exposureDefault;
        int32_t timeMin, timeMax;
        int32_t orientation, variant;
        int32_t color;
    };
    const Case cases[] = {
        {0x3300, 1440, 1080, 54545, 0, 480, 0, 1, 0xFFFF1, 1116, 1, 20000, 4, 128, 1},
        {0x31A0, 256, 32768, 5000, 0, 255, 64, 89, 5039, 3000, 89, 5039, 1, 0, 0},
        {0x31D0, 1024, 32768, 5000, 0, 255, 64, 136, 5039, 1500, 136, 5039, 1, 0, 1},
        {0x3180, 1280, 1024, 72000, 0, 255, 128, 1, 1000000, 1000, 0, 0, 1, 0, 0},
        {0x3040, 3856, 2764, 80000, 0, 127, 64, 1, 0x7FFF, 1000, 0, 0, 1, 0, 1},
        {0x3200, 640, 512, 9000, 0, 0, 0, 1, 0xFFFFFF, 1000, 0, 0, 1, 99, 1},
        {0x3340, 5688, 3336, 60000, 0, 3, 2, 1, 1713, 1000, 0, 0, 1, 119, 1},
        {0x30C0, 6576, 4384, 40000, 0, 1023, 100, 1, 2227, 1000, 0, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productId);
        RecordingController ctl;
        std::unique_ptr<CSensorBase> sensor = CreateSensor(c.productId, &ctl);
        ASSERT_NE(sensor, nullptr);
        const SensorInfo& info = sensor->Info();
        EXPECT_EQ(info.fullWidth, c.width);
        EXPECT_EQ(info.fullHeight, c.height);
        EXPECT_EQ(info.pixelClockKHz, c.clock);
        EXPECT_EQ(info.gainMin, c.gainMin);
        EXPECT_EQ(info.gainMax, c.gainMax);
        EXPECT_EQ(info.gainDefault, c.gainDefault);
        EXPECT_EQ(info.gainSupported, c.gainMax > 0 ? 1 : 0);
        EXPECT_EQ(info.exposureMin, c.exposureMin);
        EXPECT_EQ(info.exposureMax, c.exposureMax);
        EXPECT_EQ(info.exposureDefault, c.exposureDefault);
        if (c.timeMax != 0) {
            EXPECT_EQ(info.exposureTimeMin, c.timeMin);
            EXPECT_EQ(info.exposureTimeMax, c.timeMax);
        }
        EXPECT_EQ(info.orientation, c.orientation);
        EXPECT_EQ(sensor->VariantCode(), c.variant);
        EXPECT_EQ(sensor->IsColorSensor(0), c.color);
        EXPECT_TRUE(ctl.log.empty()); // constructing talks to nobody
    }
}

// Scans ids 0x3000 to 0x33FF. It skips rows with productId 0, which are ids without a row of their
// own, and classes already seen, so each class is built once, from its first product.
TEST(SensorFactory, EveryDriverHoldsTheValuesOfItsModelRow)
{
    // The model table is the one place of each model's constants: whatever a
    // driver's constructor sets must be what its row says. One product per
    // class; the 7700QZ keeps its own constants and has no row.
    std::set<SensorClass> seen;
    for (uint32_t id = 0x3000; id <= 0x33FF; ++id) {
        const sensors::SensorRow& product = SensorRowFor(static_cast<uint16_t>(id));
        if (product.productId == 0 || product.sensorClass == SensorClass::S7700QZ ||
            !seen.insert(product.sensorClass).second)
            continue;
        const sensors::ModelRow& row = sensors::ModelRowFor(product.sensorClass);
        SCOPED_TRACE(sensors::SensorClassName(product.sensorClass));
        RecordingController ctl;
        // This reply is not the MT9F002 one, so 0x3020 is created and checked against its row
        // class, MT9F001. For that reason MT9F002 never enters seen.
        ctl.i2cReplies[0x21].push_back({0x00, 0x00}); // the 0x3020 probe
        std::unique_ptr<CSensorBase> sensor = CreateSensor(product.productId, &ctl);
        ASSERT_NE(sensor, nullptr);
        const SensorInfo& info = sensor->Info();
        EXPECT_EQ(info.fullWidth, row.width);
        EXPECT_EQ(info.fullHeight, row.height);
        EXPECT_EQ(info.pixelClockKHz, row.clockKHz);
        EXPECT_EQ(info.gainMin, row.gainMin);
        EXPECT_EQ(info.gainMax, row.gainMax);
        EXPECT_EQ(info.gainDefault, row.gainDefault);
        EXPECT_EQ(info.exposureMin, row.exposureMin);
        EXPECT_EQ(info.exposureMax, row.exposureMax);
        EXPECT_EQ(info.exposureDefault, row.exposureDefault);
        // blackLevelSupported follows the kBlackLevel bit, and the black-level limits are compared
        // only when it is set. Exposure times are compared only when the row's maximum is nonzero,
        // and realExposureMax only when it is positive.
        EXPECT_EQ(info.blackLevelSupported, (row.caps & sensors::kBlackLevel) != 0 ? 1 : 0);
        if (info.blackLevelSupported) {
            EXPECT_EQ(info.blackLevelMin, row.blackMin);
            EXPECT_EQ(info.blackLevelMax, row.blackMax);
            EXPECT_EQ(info.blackLevelDefault, row.blackDefault);
        }
        if (row.exposureTimeMax != 0) {
            EXPECT_EQ(info.exposureTimeMin, row.exposureTimeMin);
            EXPECT_EQ(info.exposureTimeMax, row.exposureTimeMax);
            EXPECT_EQ(info.exposureTimeDefault, row.exposureTimeDefault);
        }
        if (row.realExposureMax > 0) {
            EXPECT_DOUBLE_EQ(info.realExposureMax, row.realExposureMax);
        }
        EXPECT_EQ(info.realExposureSupported, (row.caps & sensors::kRealExposure) != 0 ? 1 : 0);
        // The kMono bit makes IsColorSensor(0) answer 0, and every other row answers 1.
        EXPECT_EQ(sensor->IsColorSensor(0), (row.caps & sensors::kMono) != 0 ? 0 : 1);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(SensorClass::Count) - 2); // all but the 7700QZ and the probed MT9F002
}

} // namespace
