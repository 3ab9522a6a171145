#pragma once

#include <functional>
#include <map>
#include <string>

#include "control/BackupAgent.h"
#include "network/protocol/CommonRecords.h"
#include "storage/FileStorage.h"
#include "storage/Recorder.h"

namespace velmora {

// The backup output that writes a container of the recorders' storage format: a new file
// formatted as a "BKUP" storage of 512 KiB pages whose INFO track names the recorder's five
// counts, written through a Recorder with no pre-event queue and the audio rule on, so audio
// before the first video of its cameras is dropped.
//
// Every answer is the truth: write and writeTextIn answer the recorder's result (false on a
// valid container means no room, failureCode kStorageFull for text-in), finish answers false
// when the container's close fails, and an exception of the storage never leaves an operation
// (it is traced and the answer is false with kWriteFail, or kStorageFull for a file error of a
// full disk, BackupAgent::fileErrorCode). A failed open removes the file it created. Used on
// one thread at a time.
class OndrelBackupAgent final : public BackupAgent {
public:
    static constexpr std::uint32_t kPageSize = 0x80000;

    // How many bytes a backup may take at a path; capacity() unless a test says otherwise.
    using CapacityProbe = std::function<std::uint64_t(const std::string&)>;

    explicit OndrelBackupAgent(CapacityProbe capacityProbe = &BackupAgent::capacity)
        : _capacityProbe(std::move(capacityProbe)) {}
    ~OndrelBackupAgent() override;

    // The counts of the recorder whose playback is backed up; read by the next open.
    void setSystemInfo(const network::RemoteSystemInfo& info) { _systemInfo = info; }
    // The INFO pairs of a backup of that recorder, each count as signed decimal text.
    static std::map<std::string, std::string> recorderDescription(const network::RemoteSystemInfo& info);

    bool open(const std::string& path) override;
    bool write(const codec::MediaFrame& frame) override;
    bool writeTextIn(const codec::TextInFrame& frame) override;
    bool finish() override;
    void abort() override;

    // The container, for tests that swap its handles.
    storage::FileStorage& container() { return _container; }

private:
    bool writeElement(storage::MediaElement& element, int noRoomCode);

    CapacityProbe _capacityProbe;
    storage::FileStorage _container;
    storage::Recorder _recorder;
    network::RemoteSystemInfo _systemInfo;
};

}  // namespace velmora
