// mkupgrade: writes a firmware upgrade package for tests and demonstrations (never installed).
//   mkupgrade [--code TEXT] (--contents FILE | --size N) OUT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/Exception.h"
#include "tools/mkupgrade/PackageWriter.h"

namespace {

int usage() {
    std::fputs(
        "usage: mkupgrade [--code TEXT] (--contents FILE | --size N) OUT\n"
        "  --code TEXT      the package code, at most 11 bytes (default RECSIM-FW)\n"
        "  --contents FILE  the contents after the header\n"
        "  --size N         a whole package of N bytes (N >= 16) of generated contents\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    mkupgrade::PackageSpec spec;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // An option that comes last has no value, so it matches no branch below and ends in
        // usage().
        const bool hasValue = i + 1 < argc;
        if (argument == "--code" && hasValue) {
            spec.code = argv[++i];
        } else if (argument == "--contents" && hasValue) {
            spec.contentsFile = argv[++i];
        } else if (argument == "--size" && hasValue) {
            char* end = nullptr;
            const char* text = argv[++i];
            spec.size = std::strtoull(text, &end, 10);
            // strtoull stops at the first character it cannot use, so "12k" is caught by *end and
            // an empty text by end == text. It also takes a minus sign and wraps the value, which
            // is why "-1" is refused by its first character.
            if (end == text || *end != '\0' || text[0] == '-') {
                return usage();
            }
        } else if (!argument.starts_with("--") && out.empty()) {
            out = argument;
        } else {
            return usage();
        }
    }
    // The two has_value() results are equal when both options or neither were given; exactly one
    // is required.
    if (out.empty() || spec.contentsFile.has_value() == spec.size.has_value()) {
        return usage();
    }
    try {
        mkupgrade::writePackage(out, spec);
    } catch (const foundation::Exception& error) {
        std::fprintf(stderr, "mkupgrade: %s\n", error.getMessage());
        // Status 1 also covers values that parse but that writePackage rejects, such as --size 10;
        // a malformed command line gives 2.
        return 1;
    }
    return 0;
}
