// strgtool: the storage engine by hand, for tests and for trying it out.
//   strgtool format --container F --size N | --disk IMG [--page-size P] [--desc D]
//   strgtool open [--read-only] [--mode 0|1|2] PATH
//   strgtool drives [--drives PATH[,PATH...]]
//   strgtool backup IN.264 OUT.strg [...]   (Backup.cpp)
//   strgtool info PATH                     (Info.cpp)
//   strgtool dump PATH --camera N --out F  (Dump.cpp)
//   strgtool record ...                    (Record.cpp)
//   strgtool crash --workload W --list | --at K OUT.img  (Crash.cpp)
// Later storage subcommands join this one tool.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/Formatable.h"
#include "foundation/Trace.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/StorageValidator.h"
#include "tools/strgtool/Commands.h"

namespace {

// Dispatches the first argument to a command and turns its outcome into the exit code: 0 for
// success, 1 for a failure and 2 for bad usage. The commands format, open and drives are carried
// out here on the storage classes, while the rest are passed on to functions in the strgtool
// namespace. Each command gets only the words after its name and parses them itself. Foundation
// exceptions that a command lets through are caught in main(), so a command catches one itself
// only where it has more to print or another answer to give.
constexpr const char* kHelp =
    "usage: strgtool COMMAND [OPTIONS]\n"
    "commands:\n"
    "  format --container FILE --size BYTES | --disk IMAGE [--page-size P] [--desc TEXT]\n"
    "      formats a container file (made or resized to BYTES) or the recorder partition of a disk\n"
    "  open [--read-only] [--mode 0|1|2] PATH\n"
    "      opens a container or a recorder disk, prints the storage log (the journal's, the\n"
    "      repair's and the migration's lines among it), the verdict, the validator's verdict and\n"
    "      the track list after the open\n"
    "  drives [--drives PATH[,PATH...]]\n"
    "      lists the drives (or the given paths) and whether each is a recorder disk\n"
    "  backup IN.264 OUT.strg [--camera N] [--fps R] [--add-audio] [--add-text-in N]\n"
    "         [--counts V,A,O,S,L] [--manifest FILE]\n"
    "      writes an Annex-B stream (cut at its access unit delimiters, camera N from 0) into a\n"
    "      new backup container (video frames with the stream's picture size, the camera's\n"
    "      title and the codec codes \"T.I.\" \"816x\"), with 320-byte audio every 40 ms (the\n"
    "      same recorder's voice codes \"apcm\" behind it) and N text-in lines if asked;\n"
    "      the counts are the recorder's video, audio in, audio out, sensors and alarms\n"
    "  info PATH\n"
    "      opens a container, a recorder disk or a .strgx document only to look, and prints its\n"
    "      recorder type, geometry, INFO pairs, recorded interval, calendar and sections\n"
    "  dump PATH --camera N --out F [--audio F2] [--text-in F3]\n"
    "      opens a container, a disk or a .strgx document (its members as one group) only to\n"
    "      look, plays it forward through the player from the camera's first key frame, and\n"
    "      writes each payload's data part (video to F, audio to F2) and the text-in lines (ID,\n"
    "      masks, time, text) to F3\n"
    "  record (--container F --size BYTES | --disk IMAGE) [--page-size P] [--cameras C]\n"
    "         [--frames N | --wraps W] [--flush-every K] [--clock-step-back] [--seed S]\n"
    "         [--group M DOC.strgx] [--manifest FILE] [--h264 FILE]\n"
    "      formats the storage as format does (a disk image needs its MBR already) and records\n"
    "      the seeded stream of C cameras (default 4) through the recorder: video with key frames,\n"
    "      audio, a text-in line a second, an event every 10 s met by the camera's next frame;\n"
    "      N frames (video, audio, text-in), or until the payload written reaches W times the\n"
    "      capacity, or one minute of stream; Storage::flush every K frames; one backward clock\n"
    "      step halfway (a new section); --h264 takes the video payloads from an Annex-B stream,\n"
    "      looped, key frames at its IDRs, each frame with the stream's picture size and the\n"
    "      codec codes \"T.I.\" \"816x\" a recorder sends (its audio with the voice codes \"apcm\");\n"
    "      --group records into M containers of BYTES each,\n"
    "      DOC-1.strg..DOC-M.strg beside the document, through one storage group (sections rise\n"
    "      across members), then writes the document\n"
    "  crash --workload default|eio|container --list | --at K OUT.img\n"
    "      runs a crash-replay workload and lists its campaign's write points, or writes the image a\n"
    "      crash after write K leaves (the format's image plus the workload's first K writes)\n"
    "manifests (--manifest of backup and record): one record a line, fields split by one tab,\n"
    "first line \"# strgtool manifest 1\"; every frame in write order, then the events, then\n"
    "the text-in lines:\n"
    "  video|audio  CAMERA ID TIME SECTION HASH SIZE FRAMEINDEX   (FRAMEINDEX 0: key frame)\n"
    "  event        CAMERA ID TIME SECTION TYPE                   (ID: the frame it points at)\n"
    "  text-in      CAMERA ID TIME SECTION TEXT\n"
    "  CAMERA from 0; ID the storage's timeline ID; TIME \"YYYY-MM-DD hh:mm:ss\"; HASH the\n"
    "  FNV-1a 64-bit hash of the payload's data part in 16 hex digits; SIZE its bytes\n";

// Prints the storage log lines of the trace.
class LogPrinter final : public foundation::ITraceSink {
public:
    // Passes on only trace lines wrapped as log entries and drops the others. "<ONDREL LOG:
    // started>" is printed as "log: started".
    void write(std::string_view line) override {
        static constexpr std::string_view kOpen = "<ONDREL LOG: ";
        if (line.starts_with(kOpen) && line.ends_with(">")) {
            // Cuts off the opening mark and the one closing bracket. The mark itself ends in a
            // space, so it can't share a character with the bracket and the length never goes
            // below zero.
            const std::string_view text = line.substr(kOpen.size(), line.size() - kOpen.size() - 1);
            // A string_view need not end in a zero byte, so the length is passed along with the
            // pointer.
            std::printf("log: %.*s\n", static_cast<int>(text.size()), text.data());
        }
    }
};

// Prints the help to stderr and returns the exit code for bad usage, so that callers can write
// "return usage()". Help that was asked for goes to stdout with code 0 instead.
int usage() {
    std::fputs(kHelp, stderr);
    return 2;
}

// Splits at commas and leaves out empty items, so "a,,b," gives "a" and "b", and an empty text
// gives an empty list.
std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // The start may equal the size after a trailing comma. The search then finds nothing, the
    // empty rest is skipped and the loop ends at the break.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        if (end > start) {
            items.emplace_back(text.substr(start, end - start));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return items;
}

// Accepts a text only if strtoull used it up completely, so "12k" and an empty text give no value.
// Base 0 also allows hexadecimal with 0x and octal with a leading zero.
std::optional<std::uint64_t> number(const char* text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (end == text || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

// Answers no, instead of failing, when the path can't be examined as a drive. That lets open() go
// on to treat such a path as a container, and drives() finish its list.
bool isRecorderDisk(const std::string& path) {
    try {
        return storage::DiskStorage::isStorageDrive(path);
    } catch (const foundation::Exception&) {
        return false;
    }
}

// Formats either a container or a disk, never both in one call. The page size and the description
// go into the format parameters, which keep their defaults for options not given.
int format(int argc, char** argv) {
    std::string container;
    std::string disk;
    std::optional<std::uint64_t> size;
    storage::FormatParameters parameters;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Every option of this command takes a value, so a name in last place is bad usage
        // whichever it is.
        if (i + 1 >= argc) {
            return usage();
        }
        const char* value = argv[++i];
        if (argument == "--container") {
            container = value;
        } else if (argument == "--disk") {
            disk = value;
        } else if (argument == "--size") {
            // A text that is no number leaves the size empty, and the check after the loop then
            // refuses it for a container.
            size = number(value);
        } else if (argument == "--page-size") {
            const auto pageSize = number(value);
            if (!pageSize) {
                return usage();
            }
            parameters.pageSize = static_cast<std::uint32_t>(*pageSize);
        } else if (argument == "--desc") {
            parameters.description = value;
        } else {
            return usage();
        }
    }
    // The two flags are equal when both or neither of the targets were named, and both cases are
    // refused. Only a container needs a size.
    if (container.empty() == disk.empty() || (!container.empty() && !size)) {
        return usage();
    }
    if (!container.empty()) {
        // A missing container is created as an empty file first. The File object's scope ends with
        // this block, before the storage opens the same path. An existing file is kept and brought
        // to the new size.
        if (!foundation::File::exists(container.c_str())) {
            foundation::File file(container.c_str(), foundation::File::kRead | foundation::File::kWrite |
                                                         foundation::File::kCreateNew);
        }
        storage::FileStorage storage;
        // The size has to be known before the file is opened and formatted, since it decides how
        // many pages there will be.
        storage.setStorageSize(*size);
        storage.openForWriting(container);
        storage.format(parameters);
        // The result of the close is kept for the exit code, so a failed close returns 1 although
        // the summary line is still printed.
        const bool closed = storage.close(true);
        std::printf("formatted %s: %u pages of %u bytes\n", container.c_str(), storage.pageCount(),
                    parameters.pageSize);
        return closed ? 0 : 1;
    }
    storage::DiskStorage storage(disk);
    // Checked before anything is formatted, so a disk that is not a recorder's is left as it was.
    if (!storage.isRecorderDisk()) {
        std::fprintf(stderr, "%s is not a recorder disk\n", disk.c_str());
        return 1;
    }
    storage.format(parameters);
    const std::uint32_t pages = storage.pageCount();
    const bool closed = storage.close(true);
    std::printf("formatted %s: %u pages of %u bytes\n", disk.c_str(), pages, parameters.pageSize);
    return closed ? 0 : 1;
}

// Opens the storage and prints what came of it; the exit code is 0 only if the open succeeded.
// Without options it asks for write access where possible and uses mode 2, the mode the repair
// hint below names, so a plain "open PATH" may change the storage.
int open(int argc, char** argv) {
    bool readOnly = false;
    int mode = 2;
    std::string path;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--read-only") {
            readOnly = true;
        } else if (argument == "--mode") {
            if (i + 1 >= argc) {
                return usage();
            }
            const auto value = number(argv[++i]);
            // The comparison is made on the 64-bit value, before the cast to int, so a huge number
            // can't shrink into the valid range 0 to 2.
            if (!value || *value > 2) {
                return usage();
            }
            // Catches unknown options and a second path alike; exactly one path is allowed, before
            // or after the options.
            mode = static_cast<int>(*value);
        } else if (argument.starts_with("--") || !path.empty()) {
            return usage();
        } else {
            path = argument;
        }
    }
    if (path.empty()) {
        return usage();
    }
    LogPrinter printer;
    // Installed before the storage is opened, because the lines worth seeing are traced during the
    // open. The sink is a pointer to a local object, so it has to be taken out again before this
    // function returns.
    foundation::setTraceSink(&printer);
    const storage::StorageAccess access =
        readOnly ? storage::StorageAccess::ReadOnly : storage::StorageAccess::WritableIfPossible;
    std::unique_ptr<storage::Storage> storage;
    // The kind is found from the path itself, so the user does not have to say whether it is a
    // disk or a container.
    if (isRecorderDisk(path)) {
        storage = std::make_unique<storage::DiskStorage>(path);
    } else {
        // No size, as info opens it: a container grows as it is written, so the pages its
        // superblock counts may reach past the file's end, and the file's size would fail them.
        storage = std::make_unique<storage::FileStorage>();
    }
    bool opened = false;
    // An exception is printed and then treated as a failed open: opened stays false, and the
    // verdict and the close below still follow.
    try {
        opened = storage->open(path, access, mode);
    } catch (const foundation::Exception& e) {
        foundation::FormatableString text;
        e.toString(text);
        std::printf("error: %s\n", text.text());
    }
    if (opened) {
        std::printf("verdict: open (version %u, %u pages of %u bytes, %u free)\n",
                    storage->superBlock().version(), storage->pageCount(), storage->pageSize(),
                    storage->freePageCount());
        // A storage can open and still be marked as needing repair, so this is asked apart from
        // the verdict.
        if (storage->needsRepair()) {
            std::printf("state: %s\n", strgtool::needsRepairNote(path).c_str());
        }
        // After a repair this is the validator's word on what the repair left.
        std::printf("validator: %s\n", storage::StorageValidator(*storage).isValid() ? "valid" : "invalid");
        storage::SuperBlock& superBlock = storage->superBlock();
        // Goes through the superblock's track entries by index. An entry that can't be read is
        // left out and the rest are still listed, so there may be fewer lines than trackCount().
        for (std::uint32_t index = 0; index < superBlock.trackCount(); ++index) {
            storage::TrackListItem entry;
            if (superBlock.readTrack(index, entry)) {
                std::printf("track %s first %u last %u\n", entry.type().text().c_str(), entry.firstPage(),
                            entry.lastPage());
            }
        }
    } else {
        // With --read-only or --mode 0 a failed open also gets a validator line, so the output has
        // one in both outcomes. In modes 1 and 2 with write access only the verdict is printed.
        if (readOnly || mode == 0) {
            std::printf("validator: invalid\n");
        }
        // A storage that needs repair gets the command to run next; any other failure says at most
        // that it is corrupted.
        if (storage->needsRepair()) {
            std::printf("verdict: not opened (needs repair: strgtool open --mode 2 %s)\n", path.c_str());
        } else {
            std::printf("verdict: not opened%s\n", storage->isCorrupted() ? " (corrupted)" : "");
        }
    }
    // Closed while the printer is still installed, so log lines traced during the close are
    // printed too.
    storage->close(false);
    foundation::setTraceSink(nullptr);
    return opened ? 0 : 1;
}

// Any given list has to be set before drives() is asked, as the list is held by the DiskStorage
// class and not by an object.
int drives(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--drives" && i + 1 < argc) {
            storage::DiskStorage::setDriveList(splitList(argv[++i]));
        } else {
            return usage();
        }
    }
    const std::vector<std::string> list = storage::DiskStorage::drives();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The number is the position in the list. With "--drives a.img,b.img" the two files are
        // shown as drives 0 and 1.
        std::printf("\\\\.\\PHYSICALDRIVE%zu %s: %s\n", i, list[i].c_str(),
                    isRecorderDisk(list[i]) ? "recorder disk" : "not a recorder disk");
    }
    return 0;
}

}  // namespace

// Commands are given argc - 2 and argv + 2, so their index 0 is the first word after the command
// name. For "strgtool record --cameras 2", argc is 4 and record() sees the two words "--cameras"
// and "2".
int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string_view command = argv[1];
    // Handled before the commands and outside the try block, as it needs no storage.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    try {
        if (command == "format") {
            return format(argc - 2, argv + 2);
        }
        if (command == "open") {
            return open(argc - 2, argv + 2);
        }
        if (command == "drives") {
            return drives(argc - 2, argv + 2);
        }
        if (command == "backup") {
            return strgtool::backup(argc - 2, argv + 2);
        }
        if (command == "dump") {
            return strgtool::dump(argc - 2, argv + 2);
        }
        if (command == "crash") {
            return strgtool::crash(argc - 2, argv + 2);
        }
        if (command == "info") {
            return strgtool::info(argc - 2, argv + 2);
        }
        if (command == "record") {
            return strgtool::record(argc - 2, argv + 2);
        }
    } catch (const foundation::Exception& e) {
        // Reached by foundation exceptions from any of the commands above, for example from a
        // storage that could not be formatted. The message goes to stderr and the exit code is 1,
        // which keeps it apart from bad usage.
        foundation::FormatableString text;
        e.toString(text);
        std::fprintf(stderr, "strgtool: %s\n", text.text());
        return 1;
    }
    // Only a command name that matched nothing above gets here, since every match returns.
    return usage();
}
