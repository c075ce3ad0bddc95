#include "sim/Chart.h"

#include <algorithm>
#include <cstring>

namespace sim::chart {

namespace {

constexpr uint16_t kBlack = 3000;   // a chart's black still reflects a little
constexpr uint16_t kWhite = 62000;
constexpr uint16_t kBackground = 21000;  // between two steps, so that every step stands out

constexpr uint32_t kStepTop = 160;
constexpr uint32_t kStepBottom = 480;
constexpr uint32_t kStepLeft = 64;
constexpr uint32_t kStepWidth = 176;

// Resolution bars: groups of bars one, two, four ... pixels wide.
constexpr uint32_t kBarPeriods[] = {2, 4, 8, 16, 32, 64};
constexpr uint32_t kVerticalTop = 560;
constexpr uint32_t kVerticalBottom = 960;
constexpr uint32_t kHorizontalTop = 1040;
constexpr uint32_t kHorizontalBottom = 1440;
constexpr uint32_t kGroupWidth = 300;
constexpr uint32_t kGroupGap = 36;
constexpr uint32_t kBarsLeft = 64;

constexpr uint32_t kMovingTop = 1520;
constexpr uint32_t kSquare = 128;
constexpr uint32_t kMovingStep = 24;  // pixels per frame

// Seven-segment digits: a cell of kDigitW x kDigitH, segments kStroke thick.
constexpr uint32_t kDigits = 8;
constexpr uint32_t kDigitW = 96;
constexpr uint32_t kDigitH = 176;
constexpr uint32_t kStroke = 20;
constexpr uint32_t kDigitGap = 32;
constexpr uint32_t kNumberTop = 1760;
constexpr uint32_t kNumberLeft = 64;
constexpr uint32_t kNumberMargin = 24;

// Segments a..g of each digit, bit 0 = a (top), clockwise, g the middle.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void fill(std::vector<uint16_t>& map, const Box& b, uint16_t value)
{
    for (uint32_t row = b.top; row < b.bottom; ++row)
        std::fill_n(&map[size_t(row) * kSize + b.left], b.right - b.left, value);
}

// Which segments of a digit cover the cell's row (relative to its top), as
// spans of columns written into line from left.
void drawDigitRow(uint32_t digit, uint32_t y, uint32_t left, uint16_t* line)
{
    const uint8_t on = kSegments[digit % 10];
    const uint32_t half = kDigitH / 2;
    auto span = [&](uint32_t from, uint32_t to) { std::fill(line + left + from, line + left + to, kWhite); };
    const bool top = y < kStroke;
    const bool middle = y >= half - kStroke / 2 && y < half + kStroke / 2;
    const bool bottom = y >= kDigitH - kStroke;
    if ((top && (on & 0x01)) || (middle && (on & 0x40)) || (bottom && (on & 0x08)))
        span(0, kDigitW);
    const bool upper = y < half;
    // Upper: f (left, 0x20) and b (right, 0x02); lower: e (0x10) and c (0x04).
    if (on & (upper ? 0x20 : 0x10))
        span(0, kStroke);
    if (on & (upper ? 0x02 : 0x04))
        span(kDigitW - kStroke, kDigitW);
}

}  // namespace

Box stepBox(int step)
{
    const uint32_t left = kStepLeft + static_cast<uint32_t>(step) * kStepWidth;
    return Box{kStepTop, kStepBottom, left, left + kStepWidth};
}

uint16_t stepReflectance(int step)
{
    return static_cast<uint16_t>(65535u * static_cast<uint32_t>(step) / (kSteps - 1));
}

Box numberBox()
{
    return Box{kNumberTop - kNumberMargin, kNumberTop + kDigitH + kNumberMargin, kNumberLeft - kNumberMargin,
               kNumberLeft + kDigits * (kDigitW + kDigitGap) - kDigitGap + kNumberMargin};
}

Box movingBand() { return Box{kMovingTop, kMovingTop + kSquare, 0, kSize}; }

std::vector<uint16_t> makeChart()
{
    std::vector<uint16_t> map(size_t(kSize) * kSize, kBackground);
    for (int k = 0; k < kSteps; ++k)
        fill(map, stepBox(k), stepReflectance(k));

    uint32_t left = kBarsLeft;
    for (uint32_t period : kBarPeriods) {
        const uint32_t right = std::min(left + kGroupWidth, kSize);
        for (uint32_t row = kVerticalTop; row < kVerticalBottom; ++row)
            for (uint32_t col = left; col < right; ++col)
                map[size_t(row) * kSize + col] = ((col - left) % period) < period / 2 ? kWhite : kBlack;
        for (uint32_t row = kHorizontalTop; row < kHorizontalBottom; ++row)
            std::fill(&map[size_t(row) * kSize + left], &map[size_t(row) * kSize + right],
                      ((row - kHorizontalTop) % period) < period / 2 ? kWhite : kBlack);
        left = right + kGroupGap;
    }

    // The moving square runs over a dark track, the number sits on black.
    fill(map, movingBand(), kBlack);
    fill(map, numberBox(), kBlack);
    return map;
}

bool changingRow(uint32_t row)
{
    const Box band = movingBand();
    return (row >= band.top && row < band.bottom) || (row >= kNumberTop && row < kNumberTop + kDigitH);
}

void drawRow(uint32_t row, uint32_t frameNumber, const uint16_t* fixedRow, uint16_t* line)
{
    std::memcpy(line, fixedRow, kSize * sizeof(uint16_t));
    const Box band = movingBand();
    if (row >= band.top && row < band.bottom) {
        const uint32_t travel = kSize - kSquare;
        const uint32_t x = (frameNumber * kMovingStep) % (2 * travel);
        const uint32_t left = x < travel ? x : 2 * travel - x;  // back and forth
        std::fill_n(line + left, kSquare, kWhite);
    }
    if (row >= kNumberTop && row < kNumberTop + kDigitH) {
        uint32_t n = frameNumber;
        for (uint32_t i = kDigits; i-- > 0;) {
            drawDigitRow(n % 10, row - kNumberTop, kNumberLeft + i * (kDigitW + kDigitGap), line);
            n /= 10;
        }
    }
}

}  // namespace sim::chart
