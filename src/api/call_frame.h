// The frame around every export that takes a handle: look the handle up, run
// the instance operation, and keep every exception inside the library.
#pragma once

#include "api/registry.h"
#include "instance/Kymlor.h"

#include <cstdint>

namespace api {

// Runs body(instance) for the handle's instance and returns its result. An
// unknown handle, a record without instance or an exception returns failure,
// with nothing recorded or posted.
template <class Result, class Body>
Result callFrame(int32_t handle, Result failure, Body&& body) noexcept
{
    try {
        const std::shared_ptr<CKymlor> instance = findInstance(sdkChain(), handle);
        if (!instance)
            return failure;
        return static_cast<Result>(body(*instance));
    } catch (...) {
        return failure;
    }
}

// Failure values of the exports for an unknown handle.
inline constexpr int kFail = 0;
inline constexpr int kFailMinusOne = -1;
inline constexpr double kFailDouble = 0.0;

} // namespace api
