/*
 * Turns a USB product id into a constructed sensor driver. kRows maps each product id to a driver
 * class, a bus address and a variant code, and kClasses maps each class, indexed by its value, to
 * a name and a factory function. CreateSensor looks up the row. For product 0x3020 it asks the
 * chip for its id over I2C to choose between MT9F001 and MT9F002. It then builds the driver with
 * the row's address and applies the row's variant. Unknown ids fall back to a default row instead
 * of failing.
 */
#include "sensors/SensorFactory.h"

#include <array>
#include <new>

#include "sensors/Sensor7700QZ.h"
#include "sensors/SensorCcd.h"
#include "sensors/SensorFpgaModels.h"
#include "sensors/SensorIMX.h"
#include "sensors/SensorLaterFamilies.h"
#include "sensors/SensorMT9.h"
#include "sensors/SensorModelD.h"
#include "sensors/SensorModelE.h"
#include "sensors/SensorModelF.h"
#include "sensors/SensorRelay.h"
#include "usb/ControllerBase.h"

namespace sensors {

namespace {

using SensorMaker = std::unique_ptr<CSensorBase> (*)(CControllerBase*, uint8_t);

// Uses nothrow new, so a failed allocation gives an empty pointer rather than an exception, and
// CreateSensor reports that as NoMemory.
template <typename T>
std::unique_ptr<CSensorBase> Make(CControllerBase* controller, uint8_t address)
{
    return std::unique_ptr<CSensorBase>(new (std::nothrow) T(controller, address));
}

// A null maker marks a class with no driver; IsSensorClassAvailable and CreateSensor test for it
// before building anything.
struct ClassEntry {
    SensorClass sensorClass;
    const char* name;
    SensorMaker maker;
};

// One entry per driver class, in SensorClass order.
constexpr ClassEntry kClasses[] = {
    {SensorClass::MT9F001, "CSensorMT9F001", &Make<CSensorMT9F001>},
    {SensorClass::MT9F002, "CSensorMT9F002", &Make<CSensorMT9F002>},
    {SensorClass::MT9P001, "CSensorMT9P001", &Make<CSensorMT9P001>},
    {SensorClass::MT9J001, "CSensorMT9J001", &Make<CSensorMT9J001>},
    {SensorClass::ICX274, "CSensorICX274", &Make<CSensorICX274>},
    {SensorClass::ModelM, "CSensorModelM", &Make<CSensorModelM>},
    {SensorClass::ModelG, "CSensorModelG", &Make<CSensorModelG>},
    {SensorClass::ModelK, "CSensorModelK", &Make<CSensorModelK>},
    {SensorClass::IMX178, "CSensorIMX178", &Make<CSensorIMX178>},
    {SensorClass::IMX174, "CSensorIMX174", &Make<CSensorIMX174>},
    {SensorClass::IMX183, "CSensorIMX183", &Make<CSensorIMX183>},
    {SensorClass::IMX159, "CSensorIMX159", &Make<CSensorIMX159>},
    {SensorClass::ModelP, "CSensorModelP", &Make<CSensorModelP>},
    {SensorClass::ModelE, "CSensorModelE", &Make<CSensorModelE>},
    {SensorClass::ModelB, "CSensorModelB", &Make<CSensorModelB>},
    {SensorClass::ModelA, "CSensorModelA", &Make<CSensorModelA>},
    {SensorClass::ModelD, "CSensorModelD", &Make<CSensorModelD>},
    {SensorClass::ModelN, "CSensorModelN", &Make<CSensorModelN>},
    {SensorClass::ModelJ, "CSensorModelJ", &Make<CSensorModelJ>},
    {SensorClass::IMX250, "CSensorIMX250", &Make<CSensorIMX250>},
    {SensorClass::IMX264, "CSensorIMX264", &Make<CSensorIMX264>},
    {SensorClass::IMX252, "CSensorIMX252", &Make<CSensorIMX252>},
    {SensorClass::IMX265, "CSensorIMX265", &Make<CSensorIMX265>},
    {SensorClass::ModelC, "CSensorModelC", &Make<CSensorModelC>},
    {SensorClass::S7700QZ, "CSensor7700QZ", &Make<CSensor7700QZ>},
    {SensorClass::IMX226, "CSensorIMX226", &Make<CSensorIMX226>},
    {SensorClass::ModelF, "CSensorModelF", &Make<CSensorModelF>},
    {SensorClass::ModelH, "CSensorModelH", &Make<CSensorModelH>},
    {SensorClass::G1467x, "CSensorG1467x", &Make<CSensorG1467x>},
    {SensorClass::IMX990, "CSensorIMX990", &Make<CSensorIMX990>},
    {SensorClass::IMX991, "CSensorIMX991", &Make<CSensorIMX991>},
    {SensorClass::ModelS, "CSensorModelS", &Make<CSensorModelS>},
    {SensorClass::VODU9701, "CSensorVODU9701", &Make<CSensorVODU9701>},
    {SensorClass::ModelL, "CSensorModelL", &Make<CSensorModelL>},
    {SensorClass::IMX536, "CSensorIMX536", &Make<CSensorIMX536>},
    {SensorClass::IMX487, "CSensorIMX487", &Make<CSensorIMX487>},
    {SensorClass::IMX273, "CSensorIMX273", &Make<CSensorIMX273>},
    {SensorClass::ModelT, "CSensorModelT", &Make<CSensorModelT>},
    {SensorClass::ModelR, "CSensorModelR", &Make<CSensorModelR>},
    {SensorClass::ModelQ, "CSensorModelQ", &Make<CSensorModelQ>},
    {SensorClass::IMX675, "CSensorIMX675", &Make<CSensorIMX675>},
    {SensorClass::IMX992, "CSensorIMX992", &Make<CSensorIMX992>},
};

// Guarantees one entry per SensorClass value, so indexing kClasses with any class below Count
// stays inside the array.
static_assert(std::size(kClasses) == static_cast<size_t>(SensorClass::Count));

// Together with the size check, this proves at compile time that entry i describes class i, which
// is what lets the lookups below index by class value instead of searching.
constexpr bool ClassesInOrder()
{
    for (size_t i = 0; i < std::size(kClasses); ++i) {
        if (static_cast<size_t>(kClasses[i].sensorClass) != i)
            return false;
    }
    return true;
}
static_assert(ClassesInOrder(), "kClasses must follow SensorClass order");

// One row per product id.
constexpr SensorRow kRows[] = {
    {0x3020, SensorClass::MT9F001, 0x20, 0}, // CSensorMT9F002 when the probe answers 0x012E
    {0x3030, SensorClass::MT9P001, 0x90, 0},
    {0x3040, SensorClass::MT9J001, 0x20, 0},
    {0x3042, SensorClass::MT9J001, 0x20, 0},
    {0x3050, SensorClass::ICX274, 0x00, 0},
    {0x3090, SensorClass::ModelM, 0x00, 0},
    {0x30B0, SensorClass::ModelG, 0x00, 0},
    {0x30C0, SensorClass::ModelK, 0x00, 0},
    {0x30F0, SensorClass::IMX178, 0x48, 0},
    {0x3100, SensorClass::IMX174, 0x48, 0},
    {0x3110, SensorClass::IMX183, 0x48, 0},
    {0x3120, SensorClass::IMX159, 0x48, 0},
    {0x3130, SensorClass::ModelP, 0x42, 0},
    {0x3140, SensorClass::ModelE, 0x6C, 0},
    {0x3150, SensorClass::ModelB, 0x6C, 0},
    {0x3170, SensorClass::ModelA, 0x6C, 0},
    {0x3180, SensorClass::ModelD, 0x48, 0},
    {0x3190, SensorClass::ModelN, 0x20, 0},
    {0x31A0, SensorClass::ModelJ, 0x20, 0},
    {0x31B0, SensorClass::IMX250, 0x48, 59},
    {0x31B4, SensorClass::IMX264, 0x48, 0},
    {0x31C0, SensorClass::IMX252, 0x48, 0},
    {0x31C4, SensorClass::IMX265, 0x48, 0},
    {0x31D0, SensorClass::ModelC, 0x20, 0},
    {0x31E0, SensorClass::S7700QZ, 0x6C, 0},
    {0x31F0, SensorClass::IMX226, 0x48, 0},
    {0x3200, SensorClass::ModelF, 0x48, 0},
    {0x3210, SensorClass::ModelH, 0x20, 0},
    {0x3220, SensorClass::G1467x, 0x6C, 105},
    {0x3260, SensorClass::IMX990, 0x48, 109},
    {0x3270, SensorClass::IMX990, 0x48, 110},
    {0x3280, SensorClass::IMX991, 0x48, 111},
    {0x3290, SensorClass::IMX991, 0x48, 112},
    {0x32A0, SensorClass::IMX250, 0x48, 113},
    {0x32B0, SensorClass::ModelS, 0x48, 61},
    {0x32C0, SensorClass::VODU9701, 0x48, 114},
    {0x32D0, SensorClass::ModelL, 0x6C, 0},
    {0x32E0, SensorClass::IMX536, 0x48, 0},
    {0x32F0, SensorClass::IMX487, 0x48, 0},
    {0x3300, SensorClass::IMX273, 0x48, 0},
    {0x3310, SensorClass::ModelT, 0x40, 116},
    {0x3320, SensorClass::ModelR, 0x40, 117},
    {0x3340, SensorClass::ModelQ, 0x40, 119},
    {0x3360, SensorClass::IMX675, 0x48, 0},
    {0x3370, SensorClass::IMX992, 0x48, 129},
    {0x3380, SensorClass::IMX992, 0x48, 130},
};

// Returned for product ids missing from kRows, so an unknown id still yields an MT9F001 driver at
// address 0x20 with no variant code, and without any chip probe, because probing is tied to id
// 0x3020.
constexpr SensorRow kDefaultRow = {0x0000, SensorClass::MT9F001, 0x20, 0};

// Only this product is ambiguous: its row names MT9F001, and CreateSensor swaps in MT9F002 when
// the chip answers kMT9F002ChipId.
constexpr uint16_t kProbedProduct = 0x3020;
constexpr uint8_t kProbeAddress = 0x20;
// 0x21 is 0x20 with the low bit set, the read form of the same 8-bit bus address.
constexpr uint8_t kProbeReadAddress = 0x21;
constexpr uint16_t kMT9F002ChipId = 0x012E;

// Asks the chip at bus address 0x20 for its id (register 0x0000).
bool ProbeChipId(CControllerBase* controller, uint16_t* chipId)
{
    // With no controller nothing can be asked, so the probe fails and CreateSensor reports
    // ProbeFailed.
    if (controller == nullptr)
        return false;
    // First writes the two-byte register address 0x0000, then reads two bytes back; each transfer
    // passes 3000 as its time-out argument, and either failing aborts the probe.
    const uint8_t address[2] = {0x00, 0x00};
    if (!controller->I2cWrite(kProbeAddress, address, 2, 3000))
        return false;
    uint8_t reply[2] = {};
    // reply[1] becomes the high byte, so the bytes {0x2E, 0x01} give 0x012E, the MT9F002 id.
    if (!controller->I2cRead(kProbeReadAddress, reply, 2, 3000))
        return false;
    *chipId = static_cast<uint16_t>(reply[1] << 8 | reply[0]);
    return true;
}

} // namespace

// Linear search that returns the first row whose id matches and never returns null. Several ids
// can share a class; for example, 0x3260 and 0x3270 both give IMX990, with variants 109 and 110.
const SensorRow& SensorRowFor(uint16_t productId)
{
    for (const SensorRow& row : kRows) {
        if (row.productId == productId)
            return row;
    }
    return kDefaultRow;
}

// S7700QZ takes all four fields from the driver's kFullSize. Every other class reads its model
// row, where a zero default falls back to the full size; for example, width 1920 with defaultWidth
// 0 gives a default width of 1920.
ProductFrame ProductFrameFor(uint16_t productId)
{
    const SensorClass sensorClass = SensorRowFor(productId).sensorClass;
    if (sensorClass == SensorClass::S7700QZ) {
        constexpr int32_t size = CSensor7700QZ::kFullSize;
        return ProductFrame{size, size, size, size};
    }
    const ModelRow& row = ModelRowFor(sensorClass);
    return ProductFrame{row.width, row.height, row.defaultWidth != 0 ? row.defaultWidth : row.width,
                        row.defaultHeight != 0 ? row.defaultHeight : row.height};
}

// A value outside the table, such as Count, yields an empty C string, so callers never receive
// null.
const char* SensorClassName(SensorClass sensorClass)
{
    const auto index = static_cast<size_t>(sensorClass);
    return index < std::size(kClasses) ? kClasses[index].name : "";
}

// True only for an in-range class whose entry has a maker.
bool IsSensorClassAvailable(SensorClass sensorClass)
{
    const auto index = static_cast<size_t>(sensorClass);
    return index < std::size(kClasses) && kClasses[index].maker != nullptr;
}

// result is written only when it is non-null. Every failure returns null and reports ProbeFailed,
// NotAvailable or NoMemory.
std::unique_ptr<CSensorBase> CreateSensor(uint16_t productId, CControllerBase* controller,
                                          SensorCreateResult* result)
{
    SensorCreateResult status = SensorCreateResult::Created;
    auto report = [&](SensorCreateResult r) {
        if (result != nullptr)
            *result = r;
    };

    const SensorRow& row = SensorRowFor(productId);
    SensorClass sensorClass = row.sensorClass;
    // The probe runs before any allocation, so a failed probe constructs nothing; the address and
    // variant still come from the 0x3020 row whichever MT9F class is chosen.
    if (productId == kProbedProduct) {
        uint16_t chipId = 0;
        if (!ProbeChipId(controller, &chipId)) {
            report(SensorCreateResult::ProbeFailed);
            return nullptr;
        }
        // Any other answer, including a chip that replies with an unexpected id, keeps MT9F001.
        sensorClass = chipId == kMT9F002ChipId ? SensorClass::MT9F002 : SensorClass::MT9F001;
    }

    // No bounds check is needed, because sensorClass comes from kRows, kDefaultRow or the probe,
    // and each of these names a class inside the table.
    const SensorMaker maker = kClasses[static_cast<size_t>(sensorClass)].maker;
    if (maker == nullptr) {
        report(SensorCreateResult::NotAvailable);
        return nullptr;
    }
    // The bus address comes from the product row rather than from the class, so a class listed
    // under several ids takes the address of the row that matched.
    std::unique_ptr<CSensorBase> sensor = maker(controller, row.address);
    if (!sensor) {
        report(SensorCreateResult::NoMemory);
        return nullptr;
    }
    // A variant of 0 means none, so only rows with a nonzero code call SetVariantCode; for
    // example, 0x3270 sets 110 on an IMX990 driver.
    if (row.variant != 0)
        sensor->SetVariantCode(row.variant);
    // status is never changed from Created, because every failure path has already returned.
    report(status);
    return sensor;
}

} // namespace sensors
