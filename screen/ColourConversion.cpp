#include "screen/ColourConversion.h"

#include <algorithm>
#include <vector>

#include "screen/ConversionRows.h"

namespace screen {

namespace {

// Walks floor((2 * d + 1) * source / (2 * target)) for d = first, first + 1, ... without a
// division per step: the quotient and remainder advance by those of 2 * source / (2 * target).
class SampleWalk {
public:
    SampleWalk(int source, int target, int first)
        : _divisor(2 * static_cast<std::int64_t>(target)),
          _stepQuotient(static_cast<int>((2 * static_cast<std::int64_t>(source)) / _divisor)),
          _stepRemainder((2 * static_cast<std::int64_t>(source)) % _divisor) {
        const std::int64_t numerator = (2 * static_cast<std::int64_t>(first) + 1) * source;
        _index = static_cast<int>(numerator / _divisor);
        _remainder = numerator % _divisor;
    }
    int index() const { return _index; }
    void next() {
        _index += _stepQuotient;
        _remainder += _stepRemainder;
        if (_remainder >= _divisor) {
            _remainder -= _divisor;
            ++_index;
        }
    }

private:
    std::int64_t _divisor;
    int _stepQuotient;
    std::int64_t _stepRemainder;
    int _index = 0;
    std::int64_t _remainder = 0;
};

// Bytes a plane of `rows` rows of `row` bytes, `stride` apart, must hold.
std::size_t planeBytes(int rows, int stride, int row) {
    return static_cast<std::size_t>(rows - 1) * static_cast<std::size_t>(stride) +
           static_cast<std::size_t>(row);
}

}  // namespace

bool YuvPlanes::isDrawable() const {
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0 || lumaStride < width) {
        return false;
    }
    const int chromaStride = lumaStride / 2;
    return y.size() >= planeBytes(height, lumaStride, width) &&
           u.size() >= planeBytes(height / 2, chromaStride, width / 2) &&
           v.size() >= planeBytes(height / 2, chromaStride, width / 2);
}

ConversionTables::ConversionTables() {
    for (int i = 0; i < 256; ++i) {
        lumaTerm[i] = (76309 * (i - 16)) >> 15;
        redTermV[i] = (104597 * (i - 128)) >> 15;
        greenTermU[i] = 25675 * (i - 128);
        greenTermV[i] = 53279 * (i - 128);
        blueTermU[i] = (132201 * (i - 128)) >> 15;
    }
    for (int k = clampLow; k <= clampHigh; ++k) {
        clamp[k - clampLow] = static_cast<std::uint8_t>(std::min(std::max(k, 0), 511) >> 1);
    }
}

const ConversionTables& ConversionTables::instance() {
    static const ConversionTables tables;
    return tables;
}

bool convertYuv420ToRgb24(std::span<const std::uint8_t> y, std::span<const std::uint8_t> u,
                          std::span<const std::uint8_t> v, std::span<std::uint8_t> output, int width,
                          int height) {
    const YuvPlanes planes{y, u, v, width, height, width};
    if (!planes.isDrawable()) {
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    if (output.size() < rowBytes * static_cast<std::size_t>(height)) {
        return false;
    }
    const ConversionTables& tables = ConversionTables::instance();
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* luma = y.data() + static_cast<std::size_t>(row) * width;
        const std::uint8_t* blueDiff = u.data() + static_cast<std::size_t>(row / 2) * (width / 2);
        const std::uint8_t* redDiff = v.data() + static_cast<std::size_t>(row / 2) * (width / 2);
        std::uint8_t* out = output.data() + static_cast<std::size_t>(height - 1 - row) * rowBytes;
        for (int column = 0; column < width; ++column) {
            const std::uint32_t pixel = tables.rgb(luma[column], blueDiff[column / 2], redDiff[column / 2]);
            out[0] = static_cast<std::uint8_t>(pixel);
            out[1] = static_cast<std::uint8_t>(pixel >> 8);
            out[2] = static_cast<std::uint8_t>(pixel >> 16);
            out += 3;
        }
    }
    return true;
}

void convertYuv420ToRgb32Scaled(const YuvPlanes& planes, const ScaledTarget& target) {
    if (target.targetWidth <= 0 || target.targetHeight <= 0 || target.columns <= 0 || target.rows <= 0) {
        return;
    }
    const ConversionRows& rows = ConversionRows::best();
    const int chromaStride = planes.lumaStride / 2;
    const std::size_t columns = static_cast<std::size_t>(target.columns);
    // Per-thread scratch that only grows: the source column of every target column, and one
    // converted source row. Nothing is allocated per picture once the sizes have been seen.
    thread_local std::vector<int> columnMap;
    thread_local std::vector<std::uint32_t> sourceRow;
    if (columnMap.size() < columns) {
        columnMap.resize(columns);
    }
    SampleWalk columnWalk(planes.width, target.targetWidth, target.firstColumn);
    // Each converted row spans whole chroma pairs from the pair of the first sampled column to that
    // of the last, and the column map counts from its start.
    const int firstPair = columnWalk.index() / 2;
    for (std::size_t column = 0; column < columns; ++column, columnWalk.next()) {
        columnMap[column] = columnWalk.index() - 2 * firstPair;
    }
    const int pairs = columnMap[columns - 1] / 2 + 1;
    // Unscaled columns from an even start need no gather: the row is converted in place.
    const bool inPlace =
        target.targetWidth == planes.width && target.firstColumn % 2 == 0 && target.columns % 2 == 0;
    const std::size_t rowPixels = 2 * static_cast<std::size_t>(pairs) + ConversionRows::gatherSlack;
    if (!inPlace && sourceRow.size() < rowPixels) {
        sourceRow.resize(rowPixels);
    }
    SampleWalk rowWalk(planes.height, target.targetHeight, target.firstRow);
    std::uint32_t* outRow = target.out;
    const std::uint32_t* previousRow = nullptr;
    int previousSource = -1;
    for (int row = 0; row < target.rows; ++row, rowWalk.next(), outRow += target.outStride) {
        const int source = rowWalk.index();
        if (source == previousSource) {
            // An enlarged picture repeats rows: the row above is this one.
            std::copy_n(previousRow, columns, outRow);
            continue;
        }
        const std::size_t chromaOffset = static_cast<std::size_t>(source / 2) * chromaStride + firstPair;
        const std::uint8_t* luma =
            planes.y.data() + static_cast<std::size_t>(source) * planes.lumaStride + 2 * firstPair;
        if (inPlace) {
            rows.convert(luma, planes.u.data() + chromaOffset, planes.v.data() + chromaOffset, pairs, outRow);
        } else {
            rows.convert(luma, planes.u.data() + chromaOffset, planes.v.data() + chromaOffset, pairs,
                         sourceRow.data());
            rows.gather(sourceRow.data(), columnMap.data(), target.columns, outRow);
        }
        previousRow = outRow;
        previousSource = source;
    }
}

}  // namespace screen
