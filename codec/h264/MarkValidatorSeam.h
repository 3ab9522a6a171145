#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "watermark/H264MarkValidator.h"

namespace codec::h264 {

// How the decoder wrapper reaches the mark validation beside FFmpeg: exactly the members of
// watermark::H264MarkValidator, with its signatures and its call order (see that class). The
// product always plugs in that validator (MarkValidatorSeam); a test plugs in a double that
// answers a chosen verdict.
class IMarkValidator {
public:
    virtual ~IMarkValidator() = default;
    virtual void setDecodeMode(int nMode, int nMark) = 0;
    virtual void scanAccessUnit(std::span<const std::uint8_t> bytes) = 0;
    virtual void settle() = 0;
    virtual int validationResult() const = 0;
};

// The product's validator behind the seam.
class MarkValidatorSeam final : public IMarkValidator {
public:
    void setDecodeMode(int nMode, int nMark) override { _validator.setDecodeMode(nMode, nMark); }
    void scanAccessUnit(std::span<const std::uint8_t> bytes) override { _validator.scanAccessUnit(bytes); }
    void settle() override { _validator.settle(); }
    int validationResult() const override { return _validator.validationResult(); }

private:
    watermark::H264MarkValidator _validator;
};

// Makes the validator of a decoder object, afresh at each opening.
using MarkValidatorMaker = std::unique_ptr<IMarkValidator> (*)();

inline std::unique_ptr<IMarkValidator> makeMarkValidator() {
    return std::make_unique<MarkValidatorSeam>();
}

}  // namespace codec::h264
