#pragma once

#include <cstdint>
#include <string>

namespace app {

// The one version a program of ours says of itself, wherever it says it: the four numbers of its
// executable's version note, which the build writes from the project's version and
// TORVO_BUILD_NUMBER (cmake/VersionNote.cmake). Each place only formats them: the start line of
// the debug log and --version the four numbers, the setup and debug dialogs three of them with
// the screen control's revision as the fourth, the debug dialog and --version the build label.
// A plain value; any thread.
struct ProgramVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;

    // The executable's version; all four 0 when it has none that can be read.
    static ProgramVersion of(const std::string& executable);
    // The running program's own.
    static ProgramVersion running() { return of("/proc/self/exe"); }

    // "major.minor.build.revision".
    std::string numbers() const { return numbers(revision); }
    // "major.minor.build.fourth": a window that shows another number in the revision's place.
    std::string numbers(int fourth) const;
    // "b%02d%02d%02d%d" of the fixed 11, 9 and 16 and the revision: "b1109163" for revision 3.
    std::string buildLabel() const;
};

}  // namespace app
