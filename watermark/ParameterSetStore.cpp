/*
 * Keeps parsed H.264 parameter sets in two heap arrays indexed by id, with every slot empty at
 * first. A store call parses into a local record and copies it into its slot only on success, and
 * a lookup answers a pointer into the slot or null.
 */
#include "watermark/ParameterSetStore.h"

#include "watermark/HeaderParser.h"
#include "watermark/RbspReader.h"

namespace watermark {

ParameterSetStore::ParameterSetStore()
    : _sequences(std::make_unique<Sequences>()), _pictures(std::make_unique<Pictures>()) {}

bool ParameterSetStore::storeSequenceSet(const NalUnit& unit, IFieldSink* sink) {
    RbspReader reader(unit.rbsp.data(), unit.rbspBits);
    SequenceParameterSet sps;
    if (!parseSequenceParameterSet(reader, sps, sink)) {
        return false;
    }
    (*_sequences)[sps.id] = sps;
    return true;
}

bool ParameterSetStore::storePictureSet(const NalUnit& unit, IFieldSink* sink) {
    RbspReader reader(unit.rbsp.data(), unit.rbspBits);
    PictureParameterSet pps;
    // The store itself serves as the parser's source of parameter sets, so the call sees what
    // earlier store calls kept.
    if (!parsePictureParameterSet(reader, *this, pps, sink)) {
        return false;
    }
    (*_pictures)[pps.id] = pps;
    return true;
}

const SequenceParameterSet* ParameterSetStore::sequenceSet(std::uint32_t id) const {
    if (id >= _sequences->size() || !(*_sequences)[id]) {
        return nullptr;
    }
    return &*(*_sequences)[id];
}

const PictureParameterSet* ParameterSetStore::pictureSet(std::uint32_t id) const {
    if (id >= _pictures->size() || !(*_pictures)[id]) {
        return nullptr;
    }
    return &*(*_pictures)[id];
}

}  // namespace watermark
