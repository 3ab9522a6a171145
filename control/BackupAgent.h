#pragma once

#include <cstdint>
#include <string>

namespace codec {
class MediaFrame;
class TextInFrame;
}  // namespace codec

namespace velmora {

// The base of the control's backup outputs. An output receives, in this order, open with the
// output path, write for each media frame and writeTextIn for each text-in line of the
// played-back stretch, then finish at the end or abort on failure.
//
// An output answers false when it cannot go on, and leaves the cause in failureCode(): the
// backup reports that code once. The outputs never let an exception reach the caller, which
// is the playback client's frame thread.
class BackupAgent {
public:
    // Causes of a failed backup as the backup's listener hears them.
    static constexpr int kNoData = 1;
    static constexpr int kStorageFull = 2;
    static constexpr int kOverwritten = 3;
    static constexpr int kWriteFail = 4;
    static constexpr int kCanceled = 5;
    // The output's format cannot describe a file this large.
    static constexpr int kOverLimit = 6;

    BackupAgent() = default;
    virtual ~BackupAgent() = default;
    BackupAgent(const BackupAgent&) = delete;
    BackupAgent& operator=(const BackupAgent&) = delete;

    virtual bool open(const std::string& path) = 0;
    virtual bool write(const codec::MediaFrame& frame) = 0;
    virtual bool writeTextIn(const codec::TextInFrame& frame) = 0;
    virtual bool finish() = 0;
    virtual void abort() = 0;

    // Why the last output operation answered false: kStorageFull when no room was left,
    // kWriteFail otherwise; 0 before any failure.
    int failureCode() const { return _failureCode; }

    // Bytes a backup may take at path: the smaller of the space free to the user on its file
    // system and the largest file the file system holds (2^FILESIZEBITS below 64 bits, no
    // limit at 64; 2 GiB when the file system does not say). Throws SystemException when the
    // folder of path cannot be examined.
    static std::uint64_t capacity(const std::string& path);
    // The file-size limit alone, from the file system's FILESIZEBITS answer (negative: none).
    static std::uint64_t fileSizeLimit(long fileSizeBits);

protected:
    void setFailureCode(int code) { _failureCode = code; }

private:
    int _failureCode = 0;
};

}  // namespace velmora
