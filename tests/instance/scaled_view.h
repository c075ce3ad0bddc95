// Where the preview's scaled path takes each shown pixel from: the
// nearest-neighbour stretch into the bottom-up display buffer, whose last
// memory row is the client's top row.
#pragma once

#include <algorithm>
#include <cstdint>

namespace scaledview {

// Source memory row shown at client row y.
inline int32_t scaledRow(int32_t y, int32_t clientH, int32_t srcH)
{
    const float sy = static_cast<float>(srcH) / static_cast<float>(clientH);
    const int32_t i = clientH - 1 - y;
    const int32_t r = std::min(std::max(static_cast<int32_t>(static_cast<float>(i) * sy), 0), srcH - 1);
    return srcH - r - 1;
}

// Source column shown at client column x.
inline int32_t scaledColumn(int32_t x, int32_t clientW, int32_t srcW)
{
    const float sx = static_cast<float>(srcW) / static_cast<float>(clientW);
    return std::min(std::max(static_cast<int32_t>(static_cast<float>(x) * sx), 0), srcW - 1);
}

} // namespace scaledview
