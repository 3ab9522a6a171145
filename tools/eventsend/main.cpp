// eventsend: sends event datagrams to 127.0.0.1 the way a recorder announces its events.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"
#include "tools/eventsend/EventDatagram.h"
#include "tools/eventsend/EventSender.h"

namespace {

// The view covers a string literal, so data() ends in a NUL, which fputs and %s rely on in main.
constexpr std::string_view kUsage =
    "usage: eventsend --port P [--count N] [--rate R] [--sequence] [--size S] [--raw FILE]\n"
    "                 [--name T] [--type N] [--id N] [--title T] [--channel N] [--address T]\n"
    "                 [--site-port N] [--mac T] [--date N] [--time N]\n"
    "Sends N event datagrams (default 1) to 127.0.0.1:P, the way a recorder does. --rate R\n"
    "paces them at R per second (0, the default: as fast as the socket takes them).\n"
    "--sequence sends 1..N as the event number, so a receiver can check order and completeness.\n"
    "--size S lengthens the title so that each datagram is exactly S bytes. --raw FILE sends the\n"
    "file's bytes as each datagram instead. --date and --time give the packed numbers\n"
    "(year<<16|month<<8|day, hour<<16|minute<<8|second); the default is now.\n"
    "Prints each datagram sent (the first 20), then the count.\n";

// What the command line asked for. A port of -1 means none was given, a size of -1 means no
// padding, and an empty raw means the datagrams are formatted from fields.
struct Options {
    long port = -1;
    long count = 1;
    double rate = 0;
    bool sequence = false;
    long size = -1;
    std::string raw;
    eventsend::EventFields fields;
    bool help = false;
};

// Reads a whole decimal number within lowest and highest, both included. from_chars stops at the
// first character it can't use, so the end pointer is compared too: "12x" is refused rather than
// read as 12, and so are "+5" and " 5".
long number(std::string_view option, std::string_view text, long lowest, long highest) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < lowest ||
        value > highest) {
        throw std::invalid_argument(std::string(option) + " takes a number from " + std::to_string(lowest) +
                                    " to " + std::to_string(highest) + ", not '" + std::string(text) + "'");
    }
    return value;
}

Options parse(std::span<char*> arguments) {
    Options options;
    // The clock fills these before the loop, so a --date or --time given later replaces the
    // default.
    options.fields.date = eventsend::packedDateNow();
    options.fields.time = eventsend::packedTimeNow();
    constexpr long kIntMax = std::numeric_limits<std::int32_t>::max();
    constexpr long kIntMin = std::numeric_limits<std::int32_t>::min();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        // Moves the loop's own index on to the value, so the next pass starts after it. Whatever
        // follows is taken as it stands: "--title --rate" makes "--rate" the title.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= arguments.size()) {
                throw std::invalid_argument(std::string(option) + " needs a value");
            }
            return arguments[++i];
        };
        if (option == "--help") {
            options.help = true;
        } else if (option == "--port") {
            options.port = number(option, value(), 1, 65535);
        } else if (option == "--count") {
            options.count = number(option, value(), 0, 100000000);
        } else if (option == "--rate") {
            options.rate = static_cast<double>(number(option, value(), 0, 100000000));
        } else if (option == "--sequence") {
            options.sequence = true;
        } else if (option == "--size") {
            // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8
            // of UDP header.
            options.size = number(option, value(), 1, 65507);
        } else if (option == "--raw") {
            options.raw = value();
        } else if (option == "--name") {
            options.fields.name = value();
        } else if (option == "--type") {
            options.fields.type = static_cast<std::int32_t>(number(option, value(), kIntMin, kIntMax));
        } else if (option == "--id") {
            options.fields.id = static_cast<std::int32_t>(number(option, value(), kIntMin, kIntMax));
        } else if (option == "--title") {
            options.fields.title = value();
        } else if (option == "--channel") {
            options.fields.channel = static_cast<std::int32_t>(number(option, value(), kIntMin, kIntMax));
        } else if (option == "--address") {
            options.fields.address = value();
        } else if (option == "--site-port") {
            options.fields.sitePort = static_cast<std::int32_t>(number(option, value(), kIntMin, kIntMax));
        } else if (option == "--mac") {
            options.fields.mac = value();
        } else if (option == "--date") {
            // The number is taken already packed and only its range is checked. 3 May 2024 is
            // 2024<<16 | 5<<8 | 3 = 132646147.
            options.fields.date = static_cast<std::uint32_t>(number(option, value(), 0, 0xFFFFFFFFL));
        } else if (option == "--time") {
            options.fields.time = static_cast<std::uint32_t>(number(option, value(), 0, 0xFFFFFFFFL));
        } else {
            throw std::invalid_argument("unknown option '" + std::string(option) + "'");
        }
    }
    // The check waits for the end of the loop because options come in any order, and --help is
    // accepted without a port.
    if (!options.help && options.port < 0) {
        throw std::invalid_argument("--port is needed");
    }
    return options;
}

// Builds the whole run in memory before anything is sent, so formatting takes no time from the
// pacing, but memory grows with count times datagram size.
std::vector<std::string> datagramsOf(const Options& options) {
    std::string raw;
    if (!options.raw.empty()) {
        std::ifstream file(options.raw, std::ios::binary);
        if (!file) {
            throw std::invalid_argument("cannot read '" + options.raw + "'");
        }
        raw.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> datagrams;
    // The cast relies on parse having kept count at 0 or more; 0 gives an empty list.
    datagrams.reserve(static_cast<std::size_t>(options.count));
    eventsend::EventFields fields = options.fields;
    for (long i = 0; i < options.count; ++i) {
        // A raw file overrides the field options, --sequence and --size: each datagram is the same
        // copy of its bytes.
        if (!options.raw.empty()) {
            datagrams.push_back(raw);
            continue;
        }
        if (options.sequence) {
            // Replaces any --id. The count limit of 100000000 keeps i + 1 within 32 bits.
            fields.id = static_cast<std::int32_t>(i + 1);
        }
        // Padding is worked out for each datagram, so with --sequence the title loses one 'x' when
        // the number grows from 9 to 10 and the size stays the same. A size too small for the
        // fields throws invalid_argument, which main reports as a usage error.
        datagrams.push_back(options.size > 0 ? eventsend::formatEventDatagramOfSize(
                                                   fields, static_cast<std::size_t>(options.size))
                                             : eventsend::formatEventDatagram(fields));
    }
    return datagrams;
}

}  // namespace

// Exit status 2 means the options or the raw file were refused, before a socket is opened; 1 means
// that opening or sending failed.
int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> datagrams;
    try {
        options = parse(std::span<char*>(argv + 1, static_cast<std::size_t>(argc - 1)));
        if (options.help) {
            std::fputs(kUsage.data(), stdout);
            return 0;
        }
        datagrams = datagramsOf(options);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "eventsend: %s\n%s", error.what(), kUsage.data());
        return 2;
    }
    try {
        eventsend::EventSender sender(static_cast<std::uint16_t>(options.port));
        sender.sendPaced(datagrams, options.rate);
    } catch (const foundation::Exception& error) {
        std::fprintf(stderr, "eventsend: %s\n", error.getMessage());
        return 1;
    }
    // Listing starts only after sendPaced has returned, so printing can't slow the pacing, and a
    // run that throws lists nothing.
    for (std::size_t i = 0; i < datagrams.size() && i < 20; ++i) {
        std::printf("sent %zu bytes: %s\n", datagrams[i].size(), datagrams[i].c_str());
    }
    // UDP gives no receipt: this counts what was handed to the socket, not what the receiver got.
    std::printf("sent %zu datagrams to 127.0.0.1:%ld\n", datagrams.size(), options.port);
    return 0;
}
