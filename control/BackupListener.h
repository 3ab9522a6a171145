#pragma once

#include <cstdint>
#include <vector>

namespace codec {
class MediaFrame;
}

namespace velmora {

// Where a backup agent reports: the start on the caller's thread, progress and preview on the
// playback media thread, the result on the thread that delivers the stop notice.
class IBackupListener {
public:
    virtual ~IBackupListener() = default;
    virtual void onBackupStarted() = 0;
    // The value of the section the backup covers, of the recorder's section list.
    virtual std::uint32_t firstItemValue(const std::vector<std::uint32_t>& sections) = 0;
    virtual void onBackupSucceeded() = 0;
    virtual void onBackupFailed(int code) = 0;
    virtual void onBackupProgress(int percent) = 0;
    virtual bool onBackupPreview(const codec::MediaFrame& frame) = 0;
};

}  // namespace velmora
