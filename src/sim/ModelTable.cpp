// The model table: one row per product whose simulated camera behaves beyond
// the plain register file of DefaultModel.
#include "sim/CameraModel.h"
#include "sim/Model31E0.h"

namespace sim {

namespace {

const ModelRegistration kModels[] = {
    {0x31E0, &createModel31E0},
};

} // namespace

std::unique_ptr<CameraModel> createModel(uint16_t productId, ModelHost& host)
{
    for (const ModelRegistration& row : kModels) {
        if (row.productId == productId)
            return row.create(host);
    }
    return std::make_unique<DefaultModel>(host);
}

} // namespace sim
