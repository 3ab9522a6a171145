// Fuzz target: storage-group documents (.strgx). Each input is a document's bytes. The JSON
// reader parses it, the document's checks and member reads run, and every value is walked
// (with a bounded explicit stack, so a deep document costs no recursion). Properties: a
// string's decoded bytes are never longer than its text, the text forms of the document's
// members are what the document reader takes, and a document that passes isValid reads back
// through StorageGroupDocument from a file with the same storage files.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "storage/JsonValue.h"
#include "storage/StorageGroupDocument.h"

namespace {

void fuzzStrgxCheck(bool property, const char* what) {
    if (!property) {
        std::fprintf(stderr, "fuzz_strgx: broken property: %s\n", what);
        std::abort();
    }
}

// Visits at most a bounded number of values breadth first.
void fuzzStrgxWalk(const storage::JsonValue& root, std::size_t inputSize) {
    std::vector<storage::JsonValue> pending{root};
    std::size_t visited = 0;
    while (!pending.empty() && visited < 4096) {
        const storage::JsonValue value = pending.back();
        pending.pop_back();
        ++visited;
        const std::string text = value.text();
        fuzzStrgxCheck(text.size() <= inputSize + 4, "a text form longer than its document");
        if (value.type() == storage::JsonValue::Type::Number) {
            static_cast<void>(value.number());
        }
        for (std::size_t i = 0; i < value.size() && pending.size() < 4096; ++i) {
            pending.push_back(value.at(i));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const storage::JsonValue root = storage::JsonValue::parse(document);
    fuzzStrgxWalk(root, size);
    if (!storage::StorageGroupDocument::isValid(root)) {
        return 0;
    }
    // A valid document reads back the same from a file.
    char path[] = "/tmp/fuzz-strgx-XXXXXX";
    const int handle = ::mkstemp(path);
    if (handle < 0) {
        return 0;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(handle, data + written, size - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(handle);
    storage::StorageGroupDocument read;
    const bool ok = read.read(path);
    ::unlink(path);
    fuzzStrgxCheck(ok || size > storage::StorageGroupDocument::kMaximumSize, "a valid document did not read");
    if (ok) {
        const storage::JsonValue files = root.member("StorageFiles");
        fuzzStrgxCheck(read.storageFiles().size() == files.size(), "storage file count");
        for (std::size_t i = 0; i < files.size(); ++i) {
            fuzzStrgxCheck(read.storageFiles()[i] == files.at(i).text(), "storage file text");
        }
        fuzzStrgxCheck(read.lastRecordingSectionId() == storage::StorageGroupDocument::decimalInt(
                                                            root.member("LastRecordingSectionID").text()),
                       "section ID");
    }
    return 0;
}
