// The camera model this library is built for (the CMake option
// KYMLOR_PRODUCT). Every build links exactly one definition of these, made
// from cmake/product.cpp.in, so that the rest of the library is the same
// compiled code for every model.
//
// Names follow the model's name in one pattern: the library
// KymlorSdk_<model>_USB3, the settings key Software\Bexlan\Kymlor<model>U3T2Sdk
// (on Linux the file Kymlor<model>U3T2Sdk.reg), device names
// Kymlor<model>-USB3-T2_NN.
#pragma once

#include <cstdint>

namespace product {

// USB product id that the instance asks for.
extern const int32_t kId;
// Model name in the names above ("7700QZ").
extern const char kModel[];
// Base of the device names handed out by Kymlor_EnumDevice.
extern const char kDisplayName[];
// Settings key below HKEY_CURRENT_USER.
extern const char kSettingsRoot[];
// File name of the settings on Linux.
extern const char kSettingsFile[];

} // namespace product
