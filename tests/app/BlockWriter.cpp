// Writes drag blocks of kinds 0, 3 and 4 with known fields into a folder, for the python3
// decoder of site_block_decoder.py: kind0.bin, kind3.bin, kind4.bin.
#include <cstdio>
#include <fstream>
#include <string>

#include "app/ConnectionItem.h"

namespace {

// Gives the site values that show up separate decoding slips: the mask sets bits 0, 2 and 31, the
// level in slot 15 is negative, and the texts hold quotes and multi-byte UTF-8. The password is
// set although a block must not carry it.
void fill(app::Site& site) {
    site.setName("Depot 'east'");
    site.setAddress("192.0.2.7");
    site.setDescription("Ünïcode");
    site.setMac("00:11:22:33:44:55");
    site.setPorts(9000, 9001, 9002);
    site.setAccount("operator", "never-in-a-block", true);
    site.setLayout(4);
    site.setCounts(8, 4, 2, 1);
    site.setCameraName(2, "Gate");
    site._cameraMask.setValue(0x80000005);
    site._cameraStatus[1] = 7;
    site._covertLevel[15] = -3;
    site._ptzAvailable[0] = true;
    site._voiceAvailable[15] = true;
}

// A path that cannot be opened leaves the stream failed, so the write does nothing and the result
// is false.
bool save(const std::string& path, const app::ConnectionItem& item) {
    const std::vector<std::uint8_t> block = item.toBlock();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    return out.good();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const foundation::UniqueID id("00112233-4455-6677-8899-aabbccddeeff");
    app::ConnectionSiteItem stored;
    stored._site = app::Site(id);
    fill(stored._site);
    stored._dateTime = foundation::DateTime(2026, 12, 14, 21, 5, 9);
    app::ConnectionCallbackItem callback;
    // Copied after fill() has run, so the three files carry the same site and differ in kind and
    // extra fields.
    callback._site = stored._site;
    callback._dateTime = foundation::DateTime(2025, 2, 28, 23, 59, 58);
    app::ConnectionSiteCameraItem camera;
    camera._site = stored._site;
    camera._siteCamera = 11;
    camera._screenCamera = 42;
    // The first failed save stops the chain: later files are not written and the exit code is 1.
    const bool ok = save(folder + "/kind0.bin", stored) && save(folder + "/kind3.bin", callback) &&
                    save(folder + "/kind4.bin", camera);
    return ok ? 0 : 1;
}
