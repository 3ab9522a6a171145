// h264mark: writes the marked, tampered and edited H.264 streams of the tests (see Marker.h).
//
//   h264mark [options] INPUT OUTPUT
//   h264mark [--mark M] --pcm-picture WxH OUTPUT
//
//   --mark M             mark parameter 0..7, carried by a type-25 unit before each access unit
//   --tamper PIC[:X,Y]   in picture PIC, the first grid macroblock from (X,Y) on (raster order)
//                        whose mark both checks examine gets the wrong sign (repeatable)
//   --partial LIST       pictures (comma-separated) left alone; the type-25 units stay
//   --drop-slice PIC:K   leave out slice K of picture PIC (repeatable)
//   --switch PIC:K:M     from slice K of picture PIC on, the parameter is M (repeatable)
//   --profile77          sequence parameter sets say profile_idc 77
//   --slice-type-2       I slices say slice_type 2 instead of 7
//   --no-sps             leave the sequence parameter sets out
//   --pcm-picture WxH    write one I picture of I_PCM macroblocks instead of reading INPUT
//   --second-pps PIC:FIELD=V[,FIELD=V]
//                        from picture PIC on, slices name picture parameter set 1, a copy of
//                        set 0 with the fields changed (see SecondPictureSet.h)
//   --sidecar PATH       the CSV sidecar (default: OUTPUT.csv)
//
// Pictures count from 0 in decoding order, slices from 0 within their picture.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"
#include "tools/h264kit/AccessUnits.h"
#include "tools/h264mark/Marker.h"
#include "tools/h264mark/SecondPictureSet.h"

namespace {

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr,
                 "h264mark: %s\nusage: h264mark [options] INPUT OUTPUT | h264mark [--mark M] --pcm-picture "
                 "WxH OUTPUT\n",
                 problem.c_str());
    std::exit(2);
}

int number(std::string_view text, const char* what) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos || text.size() > 7) {
        usage(std::string("bad ") + what + " '" + std::string(text) + "'");
    }
    return std::stoi(std::string(text));
}

std::vector<std::string_view> fields(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    h264mark::MarkerOptions options;
    std::vector<std::string> paths;
    std::string sidecar;
    std::optional<h264mark::SecondPictureSet> secondSet;
    int pcmWidth = 0;
    int pcmHeight = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) {
                usage(std::string(argument) + " needs a value");
            }
            return argv[++i];
        };
        if (argument == "--mark") {
            const int mark = number(value(), "mark parameter");
            if (mark > 7) {
                usage("the mark parameter is 0..7");
            }
            options.mark = mark;
        } else if (argument == "--tamper") {
            const auto parts = fields(value(), ':');
            h264mark::MarkerOptions::Tamper tamper{number(parts[0], "picture")};
            if (parts.size() == 2) {
                const auto at = fields(parts[1], ',');
                if (at.size() != 2) {
                    usage("--tamper PIC[:X,Y]");
                }
                tamper.x = static_cast<std::uint32_t>(number(at[0], "column"));
                tamper.y = static_cast<std::uint32_t>(number(at[1], "row"));
            } else if (parts.size() != 1) {
                usage("--tamper PIC[:X,Y]");
            }
            options.tampers.push_back(tamper);
        } else if (argument == "--partial") {
            for (const auto part : fields(value(), ',')) {
                options.leftAlone.insert(number(part, "picture"));
            }
        } else if (argument == "--drop-slice") {
            const auto parts = fields(value(), ':');
            if (parts.size() != 2) {
                usage("--drop-slice PIC:K");
            }
            options.droppedSlices.insert({number(parts[0], "picture"), number(parts[1], "slice")});
        } else if (argument == "--switch") {
            const auto parts = fields(value(), ':');
            if (parts.size() != 3) {
                usage("--switch PIC:K:M");
            }
            const int mark = number(parts[2], "mark parameter");
            if (mark > 7) {
                usage("the mark parameter is 0..7");
            }
            options.switches.push_back({number(parts[0], "picture"), number(parts[1], "slice"), mark});
        } else if (argument == "--profile77") {
            options.profile77 = true;
        } else if (argument == "--slice-type-2") {
            options.sliceType2 = true;
        } else if (argument == "--no-sps") {
            options.noSps = true;
        } else if (argument == "--pcm-picture") {
            const auto parts = fields(value(), 'x');
            if (parts.size() != 2) {
                usage("--pcm-picture WxH");
            }
            pcmWidth = number(parts[0], "width");
            pcmHeight = number(parts[1], "height");
        } else if (argument == "--second-pps") {
            const auto parts = fields(value(), ':');
            if (parts.size() != 2) {
                usage("--second-pps PIC:FIELD=V[,FIELD=V]");
            }
            h264mark::SecondPictureSet second{number(parts[0], "picture"), {}};
            for (const auto change : fields(parts[1], ',')) {
                const auto pair = fields(change, '=');
                const bool negative = pair.size() == 2 && pair[1].starts_with('-');
                if (pair.size() != 2) {
                    usage("--second-pps PIC:FIELD=V[,FIELD=V]");
                }
                const int magnitude = number(negative ? pair[1].substr(1) : pair[1], "field value");
                second.changes.push_back({std::string(pair[0]), negative ? -magnitude : magnitude});
            }
            secondSet = second;
        } else if (argument == "--sidecar") {
            sidecar = std::string(value());
        } else if (argument.starts_with("--")) {
            usage("unknown option " + std::string(argument));
        } else {
            paths.emplace_back(argument);
        }
    }
    const bool pcm = pcmWidth > 0;
    if (paths.size() != (pcm ? 1u : 2u)) {
        usage("wrong number of files");
    }
    const std::string& output = paths.back();
    if (sidecar.empty()) {
        sidecar = output + ".csv";
    }
    try {
        h264mark::Marker marker(options);
        std::vector<std::uint8_t> stream;
        if (pcm) {
            stream = marker.pcmPicture(pcmWidth, pcmHeight);
        } else {
            const std::vector<std::uint8_t> input = h264kit::readFile(paths.front());
            stream = marker.markStream(input);
            if (secondSet) {
                stream = h264mark::pointSlicesAtSecondSet(stream, *secondSet);
            }
        }
        h264kit::writeFile(output, stream);
        const std::string text = marker.sidecar();
        h264kit::writeFile(sidecar,
                           std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const foundation::Exception& error) {
        std::fprintf(stderr, "h264mark: %s\n", error.getMessage());
        return 1;
    }
    return 0;
}
