// The test chart of the simulated camera (KYMLOR_SIM_SCENE=chart), in sensor
// coordinates of a 2048 x 2048 sensor, as reflectance 0..65535: a gray-step
// wedge of known levels, vertical and horizontal resolution bars, and two
// parts that change with every frame, a square that moves across the
// picture and the frame number in large digits. The fixed parts are drawn
// once; the changing ones only into the few rows they cover.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::chart {

constexpr uint32_t kSize = 2048;

// The gray steps, left to right: step k has reflectance k / (kSteps - 1).
constexpr int kSteps = 11;
struct Box {
    uint32_t top, bottom, left, right;  // [top, bottom) x [left, right)
};
Box stepBox(int step);
uint16_t stepReflectance(int step);

// Where the frame number is written, and the moving square's band.
Box numberBox();
Box movingBand();

// The fixed chart, kSize x kSize, row after row.
std::vector<uint16_t> makeChart();

// True for the rows that change from frame to frame.
bool changingRow(uint32_t row);

// One row of frame frameNumber: the fixed row with the moving square and the
// frame number drawn over it, into line (kSize values).
void drawRow(uint32_t row, uint32_t frameNumber, const uint16_t* fixedRow, uint16_t* line);

}  // namespace sim::chart
