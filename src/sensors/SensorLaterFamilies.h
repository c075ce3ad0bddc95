// The later single-product families, each in its own source.
#pragma once

#include "sensors/SensorIMX99x.h"
#include "sensors/SensorModelL.h"
#include "sensors/SensorVODU9701.h"
