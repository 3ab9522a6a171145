/*
 * Keeps a desktop entry in the autostart folder in step with an on/off setting. For a setting,
 * apply() calls make() or remove() and turns their AutoRunException into a text to show, or into
 * silence for a repeated failure. make() puts contents() into a temporary file and renames it to
 * path(), which depends on the order write, mode, sync, close, rename. Only the two fields that
 * apply() uses to remember the last setting and failure change after construction.
 */
#include "notifier/AutoRunEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "foundation/UniqueFd.h"

namespace notifier {

namespace {

// The default for where is evaluated at the call, so the exception carries the place of the
// failing step. A code of 0 leaves out the reason.
[[noreturn]] void throwAutoRunError(int code, std::string_view what, const std::filesystem::path& path,
                                    std::source_location where = std::source_location::current()) {
    std::string message(what);
    message += " ";
    message += path.string();
    if (code != 0) {
        message += ": ";
        message += std::error_code(code, std::generic_category()).message();
    }
    throw AutoRunException(code, message, where);
}

// Owns a temporary file until it is renamed into place; removes it otherwise.
class AutoRunTempFile {
public:
    // mkstemp writes the final name into _path itself, so _path must be declared, and thus
    // initialised, before _fd.
    explicit AutoRunTempFile(std::string pattern) : _path(std::move(pattern)), _fd(::mkstemp(_path.data())) {}
    ~AutoRunTempFile() {
        if (!_kept) {
            ::unlink(_path.c_str());
        }
    }
    AutoRunTempFile(const AutoRunTempFile&) = delete;
    AutoRunTempFile& operator=(const AutoRunTempFile&) = delete;

    int fd() const { return _fd.get(); }
    const std::string& path() const { return _path; }
    // Closes the file; answers errno of a failed close, else 0.
    int close() { return ::close(_fd.release()) == 0 ? 0 : errno; }
    void keep() { _kept = true; }

private:
    std::string _path;
    // close() releases the descriptor from this member first; otherwise the destructor would close
    // the same number a second time.
    foundation::UniqueFd _fd;
    bool _kept = false;
};

}  // namespace

AutoRunException::AutoRunException(int code, std::string_view message, std::source_location where) noexcept
    : Exception("AutoRunException", code, message, where) {}

std::string desktopEntryString(std::string_view value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// Escapes for the Exec syntax only, so the result must still pass through desktopEntryString. The
// argument a$b becomes "a\$b" here and "a\\$b" in the file; 50% becomes "50%%" in both.
std::string desktopEntryQuotedArgument(std::string_view argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        } else if (c == '%') {
            out += '%';
        }
        out += c;
    }
    return out + "\"";
}

AutoRunEntry::AutoRunEntry(std::filesystem::path autostartFolder, std::string programName, std::string title,
                           std::filesystem::path executable, std::filesystem::path applicationFolder)
    : _folder(std::move(autostartFolder)),
      _programName(std::move(programName)),
      _title(std::move(title)),
      _executable(std::move(executable)),
      _applicationFolder(std::move(applicationFolder)) {}

std::filesystem::path AutoRunEntry::defaultAutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty value fails this test as well, since its first character is the terminating zero.
    if (config != nullptr && config[0] == '/') {
        return std::filesystem::path(config) / "autostart";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".config" / "autostart";
}

std::filesystem::path AutoRunEntry::ownExecutable() {
    // A failed read gives an empty path instead of an exception; make() refuses that path because
    // it is not absolute.
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored);
}

std::filesystem::path AutoRunEntry::path() const {
    return _folder / (_programName + ".desktop");
}

std::string AutoRunEntry::contents() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           desktopEntryString(_programName) +
           "\n"
           "Comment=" +
           desktopEntryString(_title) +
           "\n"
           "Exec=env " +
           desktopEntryString(desktopEntryQuotedArgument("TORVO_APP_DIR=" + _applicationFolder.string())) +
           " " + desktopEntryString(desktopEntryQuotedArgument(_executable.string())) +
           " /window:hide\n"
           "Path=" +
           desktopEntryString(_applicationFolder.string()) +
           "\n"
           "Terminal=false\n";
}

void AutoRunEntry::make() {
    // An entry without an absolute program would start nothing, or whatever PATH finds.
    if (!_executable.is_absolute()) {
        throwAutoRunError(ENOENT, "Our own program's path is not known for", path());
    }
    std::error_code error;
    std::filesystem::create_directories(_folder, error);
    if (error) {
        throwAutoRunError(error.value(), "Cannot make the folder", _folder);
    }
    const std::filesystem::path target = path();
    // Made beside the target because rename cannot cross file systems. From here on, every throw
    // removes the temporary file through the destructor and leaves an existing entry as it was.
    AutoRunTempFile temp(target.string() + ".XXXXXX");
    if (temp.fd() < 0) {
        throwAutoRunError(errno, "Cannot write", target);
    }
    const std::string text = contents();
    std::size_t written = 0;
    // One write may take only part of the text, so the next starts at the bytes not yet taken.
    // EINTR means that nothing was written, and the same piece is tried again.
    while (written < text.size()) {
        const ssize_t count = ::write(temp.fd(), text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwAutoRunError(errno, "Cannot write", target);
        }
        written += static_cast<std::size_t>(count);
    }
    // mkstemp makes 0600; a desktop entry is read by the session, as the shell link was.
    if (::fchmod(temp.fd(), 0644) != 0 || ::fsync(temp.fd()) != 0) {
        throwAutoRunError(errno, "Cannot write", target);
    }
    // Some file systems report a write error only at close, so the result is checked before the
    // rename replaces the old entry.
    if (const int code = temp.close(); code != 0) {
        throwAutoRunError(code, "Cannot write", target);
    }
    if (::rename(temp.path().c_str(), target.c_str()) != 0) {
        throwAutoRunError(errno, "Cannot write", target);
    }
    // The temporary name no longer exists after the rename, so the destructor must not unlink it.
    temp.keep();
}

void AutoRunEntry::remove() {
    const std::filesystem::path target = path();
    // ENOTDIR: the folder is not a folder, so no file of ours is in it either.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        throwAutoRunError(errno, "Cannot remove", target);
    }
}

std::optional<std::string> AutoRunEntry::apply(bool enabled) {
    // Before the first call _lastEnabled is empty and unequal to both values, so that call counts
    // as a change. The setting is stored before the attempt, so a failed attempt is remembered
    // too.
    const bool changed = _lastEnabled != enabled;
    _lastEnabled = enabled;
    try {
        if (enabled) {
            make();
        } else {
            remove();
        }
        _failureReported = false;
        return std::nullopt;
    } catch (const AutoRunException& error) {
        // If apply(true) fails twice, the first call answers the text and the second nothing. A
        // failing apply(false) after that answers again because the setting changed. Exceptions of
        // other types pass through to the caller.
        if (_failureReported && !changed) {
            return std::nullopt;
        }
        _failureReported = true;
        return std::string(error.getMessage());
    }
}

}  // namespace notifier
