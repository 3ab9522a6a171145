// strginspect IMAGE... [--offset N] [--json]: prints what a storage image holds and whether
// it is consistent. Exit status: 0 every image consistent, 1 one inconsistent, 2 one unreadable
// (the highest of the images).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/strgimage/Inspector.h"

namespace {

// Returns the exit status so that main can end with it directly. The text goes to stderr, which
// keeps stdout free for reports.
int usage() {
    std::fputs("usage: strginspect IMAGE... [--offset N] [--json]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> images;
    strgimage::InspectOptions options;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--json") {
            json = true;
        } else if (argument == "--offset") {
            if (i + 1 >= argc) {
                return usage();
            }
            char* end = nullptr;
            // Base 0 lets the prefix choose the base: 0x200 is 512 and 010 is 8. The increment
            // also steps over the value, so that the loop does not take it for an image name.
            const unsigned long long offset = std::strtoull(argv[++i], &end, 0);
            // Refuses a value with no digits, and one with anything after them, such as 12k.
            if (end == argv[i] || *end != '\0') {
                return usage();
            }
            options.offset = offset;
        } else if (argument.starts_with("--")) {
            return usage();
        } else {
            images.emplace_back(argument);
        }
    }
    if (images.empty()) {
        return usage();
    }
    int status = 0;
    std::string out;
    // Brackets and commas appear only with several images; a single report is printed bare.
    if (json && images.size() > 1) {
        out += "[";
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        const strgimage::Report report = strgimage::inspectFile(images[i], options);
        if (json) {
            out += (i > 0 ? "," : "") + strgimage::renderJson(report);
        } else {
            out += (i > 0 ? "\n" : "") + strgimage::renderText(report);
        }
        status = std::max(status, report.exitCode());
    }
    if (json) {
        out += images.size() > 1 ? "]\n" : "\n";
    }
    // Output is gathered first and written once, so stdout gets nothing until the last image has
    // been inspected.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return status;
}
