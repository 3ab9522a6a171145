#pragma once

#include <string>
#include <string_view>

namespace foundation {

// A new version of a file, written beside it under a temporary name and put in its place only
// when whole: until commit the file of the target's name is untouched; after commit it holds
// the new bytes, and both they and the new name have reached the device.
//
// The temporary name lies in the target's folder (a rename does not cross file systems): "."
// + the target's name + "." + a tag no other replacement of this machine uses at the same time
// + kTemporarySuffix. Nothing is created here: the writer creates the temporary file itself,
// exclusively (File::kCreateNew), so an existing file is never taken over.
//
// Failures throw SystemException with the errno of the failing call. Used by one thread at a
// time.
class FileReplacement {
public:
    static constexpr std::string_view kTemporarySuffix = ".partial";

    explicit FileReplacement(std::string target);
    // Discards the temporary file unless it was committed.
    ~FileReplacement() { discard(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    const std::string& target() const { return _target; }
    const std::string& temporaryPath() const { return _temporary; }
    bool committed() const { return _committed; }

    // Syncs the temporary file, renames it over the target and syncs the folder. On a failure
    // before the rename the target is as it was and the temporary file is left for discard; a
    // failed sync of the folder after it leaves the new file in place (the rename cannot be
    // taken back) and throws all the same.
    void commit();
    // Removes the temporary file when it is there; nothing after a commit.
    void discard() noexcept;

private:
    std::string _target;
    std::string _temporary;
    bool _committed = false;
};

}  // namespace foundation
