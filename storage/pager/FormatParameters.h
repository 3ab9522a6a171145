#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/UniqueID.h"
#include "storage/pager/FourCharacterCode.h"

namespace storage {

// What formatting a storage takes. Copied and assigned field by field.
struct FormatParameters {
    static constexpr std::uint32_t kDefaultPageSize = 0x80000;

    FormatParameters() = default;
    explicit FormatParameters(const foundation::UniqueID& repository) : repositoryId(repository) {}

    foundation::UniqueID repositoryId = foundation::UniqueID::zero();
    std::uint32_t pageSize = kDefaultPageSize;
    std::string description;
    RecorderType recorderType = RecorderType::None;
    std::uint32_t flags = 0;
    // Written into the INFO track at format.
    std::map<std::string, std::string> recorderDescription;
    // Read by no operation; kept for the recorders that pass them.
    bool option1 = false;
    bool option2 = false;
    bool option3 = false;
    // Read only by the raw-drive storage's format.
    std::string driveText;
};

}  // namespace storage
