// The sensor factory: which driver class, device address byte and variant code
// each camera product gets. One row per product id in SensorFactory.cpp; the
// driver classes are listed once in the class table there, where a class that
// is not built yet has no maker and creates nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "sensors/SensorBase.h"
#include "sensors/ModelTable.h"

class CControllerBase;

namespace sensors {

struct SensorRow {
    uint16_t productId;
    SensorClass sensorClass;
    uint8_t address;   // device address byte given to the constructor
    int32_t variant;   // code given with SetVariantCode; 0: none
};

// The row of a product id; products missing from the table get the default
// row (CSensorMT9F001 at address 0x20, product id 0).
const SensorRow& SensorRowFor(uint16_t productId);

// The frame of a product's sensor: the full size, which bounds every capture
// window, and the window a camera starts with.
struct ProductFrame {
    int32_t width;
    int32_t height;
    int32_t defaultWidth;
    int32_t defaultHeight;
};

// The frame of a product's driver class, from its model row (the 7700QZ's
// from its driver). Products missing from the table get the default row's.
ProductFrame ProductFrameFor(uint16_t productId);

// The class name ("CSensor7700QZ") for logs and tests.
const char* SensorClassName(SensorClass sensorClass);

// True when the class can be created in this build.
bool IsSensorClassAvailable(SensorClass sensorClass);

enum class SensorCreateResult {
    Created,
    ProbeFailed,    // product 0x3020: the identification read did not answer
    NotAvailable,   // the product's driver class is not part of this build
    NoMemory,
};

// Creates the driver of a product: probes the camera where the product needs
// it (0x3020 tells CSensorMT9F002 from CSensorMT9F001 by the chip id read
// from bus address 0x20), constructs the class with the row's address and
// gives it the row's variant code. Null on failure, with the reason in
// *result when given.
std::unique_ptr<CSensorBase> CreateSensor(uint16_t productId, CControllerBase* controller,
                                          SensorCreateResult* result = nullptr);

} // namespace sensors
