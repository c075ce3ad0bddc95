// The model table: one row per product whose simulated camera behaves beyond
// the plain register file of DefaultModel.
#include "sim/CameraModel.h"
#include "sim/Model31E0.h"
#include "sim/ModelCoolers.h"
#include "sim/ModelFamilies.h"
#include "sim/ModelImx273.h"
#include "sim/ModelImx99x.h"
#include "sim/ModelL.h"
#include "sim/ModelVodu.h"

namespace sim {

namespace {

// Maps each product ID to its factory. Several IDs share one factory when their cameras behave
// alike.
const ModelRegistration kModels[] = {
    {0x31E0, &createModel31E0},
    {0x3020, &createModelMt9},
    {0x3030, &createModelMt9},
    {0x3040, &createModelMt9},
    {0x3042, &createModelMt9},
    {0x3140, &createModelMt9},
    {0x3050, &createModelCcd},
    {0x3090, &createModelCcd},
    {0x30B0, &createModelCcd},
    {0x30C0, &createModelCcd},
    {0x30F0, &createModelImx},
    {0x3100, &createModelImx},
    {0x3110, &createModelImx},
    {0x3120, &createModelImx},
    {0x31B0, &createModelImx},
    {0x31B4, &createModelImx},
    {0x31C0, &createModelImx},
    {0x31C4, &createModelImx},
    {0x31F0, &createModelImx},
    {0x3200, &createModelF},
    {0x3220, &createModelG1467x},
    {0x3260, &createModelImx99x},
    {0x3270, &createModelImx99x},
    {0x3280, &createModelImx99x},
    {0x3290, &createModelImx99x},
    {0x32A0, &createModelImx},
    {0x32B0, &createModelImx},
    {0x32C0, &createModelVodu},
    {0x32E0, &createModelImxBinning},
    {0x32F0, &createModelImxBinning},
    {0x3300, &createModelImxBinning},
    {0x3360, &createModelImx},
    {0x3370, &createModelImx99x},
    {0x3380, &createModelImx99x},
    {0x32D0, &createModelL},
    {0x3180, &createModelSerial},
    {0x3310, &createModelRelay},
    {0x3320, &createModelRelay},
    {0x3340, &createModelRelay},
};

} // namespace

// Searches linearly in table order, so if an ID appeared twice the first row would win. Each call
// builds a fresh model bound to host.
std::unique_ptr<CameraModel> createModel(uint16_t productId, ModelHost& host)
{
    for (const ModelRegistration& row : kModels) {
        if (row.productId == productId)
            return row.create(host);
    }
    // A product missing from the table gets the plain register-file model instead of a failure.
    return std::make_unique<DefaultModel>(host);
}

} // namespace sim
