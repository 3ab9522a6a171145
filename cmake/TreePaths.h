#pragma once
// Paths of this checkout for the test, benchmark and tool programs, found at run time.
//
// The build gives such a program the files it reads and runs (fixtures, golden files, other
// programs of the build) as compile definitions. Written as absolute paths they would differ
// between two clones of the checkout, and so would every object that uses them, and the compiler
// cache could not hand one clone what another compiled. So a definition names its file relative
// to the build tree, and the program finds its build tree from where it lies: the nearest folder
// above it that holds a CMakeCache.txt (cmake/ProjectTargets.cmake, torvo_path_definitions).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace torvo_tree {

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "cannot find this program's build tree: %s\n", what.c_str());
    std::abort();
}

inline std::string findBuildTree() {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        fail("/proc/self/exe cannot be read");
    }
    const std::string program(self, static_cast<std::size_t>(length));
    std::string folder = program;
    while (true) {
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            fail(program + " lies in no folder with a CMakeCache.txt");
        }
        folder.resize(slash);
        if (::access((folder + "/CMakeCache.txt").c_str(), F_OK) == 0) {
            return folder;
        }
    }
}

// The file at a path relative to the build tree, kept for the life of the process so that
// callers may hold its characters.
inline const char* inBuildTree(const char* relative) {
    static const std::string tree = findBuildTree();
    static std::mutex mutex;
    static std::set<std::string> kept;
    const std::lock_guard lock(mutex);
    return kept.insert(tree + "/" + relative).first->c_str();
}

}  // namespace torvo_tree
