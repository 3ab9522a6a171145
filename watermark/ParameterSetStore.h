#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "watermark/NalUnits.h"
#include "watermark/SyntaxTypes.h"

namespace watermark {

// The sequence and picture parameter sets of a stream, kept by id as the decoder keeps them: a
// set that reads correctly replaces the one of its id, a broken one is dropped and the old one
// stays. Owns its records; the pointers it hands out stay valid until a set of that id is
// stored again.
class ParameterSetStore final : public IParameterSets {
public:
    ParameterSetStore();

    // Reads the unit's set; answers whether it was kept. The sink sees every field read.
    bool storeSequenceSet(const NalUnit& unit, IFieldSink* sink = nullptr);
    bool storePictureSet(const NalUnit& unit, IFieldSink* sink = nullptr);

    const SequenceParameterSet* sequenceSet(std::uint32_t id) const override;
    const PictureParameterSet* pictureSet(std::uint32_t id) const override;

    static constexpr std::size_t bytesHeld() { return sizeof(Sequences) + sizeof(Pictures); }

private:
    using Sequences = std::array<std::optional<SequenceParameterSet>, kMaxSequenceParameterSets>;
    using Pictures = std::array<std::optional<PictureParameterSet>, kMaxPictureParameterSets>;
    std::unique_ptr<Sequences> _sequences;
    std::unique_ptr<Pictures> _pictures;
};

}  // namespace watermark
