#include "tools/demoseed/DemoSeed.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "app/FavoriteContainer.h"
#include "app/Sequence.h"
#include "app/SequenceContainer.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"

namespace demoseed {
namespace {

constexpr int kMostRecorders = 255;
constexpr int kHighestLivePort = 65533;  // its playback and setup ports follow it
constexpr int kScreenCameras = 16;
// The layout fields of a 4x4 and a 2x2 screen.
constexpr int kLayoutSixteen = 4;
constexpr int kLayoutFour = 2;
constexpr const char* kUser = "admin";
constexpr const char* kDataFile = "app.db";

int parseNumber(std::string_view text, int lowest, int highest, std::string_view what) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest) {
        throw DemoSeedException(std::string(what) + " '" + std::string(text) + "' is not " +
                                std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return value;
}

app::Site siteOf(const Recorder& recorder, int index, const std::string& password) {
    app::Site site(siteId(index));
    site.setName(recorder.name);
    site.setAddress(recorder.address);
    site.setPorts(recorder.livePort, recorder.livePort + 1, recorder.livePort + 2);
    site.setAccount(kUser, password.c_str(), true);
    site.setCounts(recorder.cameras, recorder.cameras, recorder.cameras, recorder.cameras);
    site.setLayout(recorder.cameras > 4 ? kLayoutSixteen : kLayoutFour);
    for (int camera = 0; camera < recorder.cameras; ++camera) {
        site.setCameraName(camera, "Camera " + std::to_string(camera + 1));
    }
    return site;
}

app::Favorite favoriteOf(const Recorder& first) {
    app::Favorite favorite(favoriteId());
    favorite.setName(first.name + " cameras");
    favorite.setLayout(kLayoutSixteen);
    for (int camera = 0; camera < std::min(first.cameras, kScreenCameras); ++camera) {
        favorite.setTile(camera, siteId(0), camera);
    }
    return favorite;
}

app::Favorite favoriteOfAll(const std::vector<Recorder>& recorders) {
    constexpr int kMostTiles = 64;
    app::Favorite favorite(favoriteId());
    favorite.setName("All cameras");
    int tile = 0;
    for (std::size_t r = 0; r < recorders.size(); ++r) {
        for (int camera = 0; camera < recorders[r].cameras && tile < kMostTiles; ++camera, ++tile) {
            favorite.setTile(tile, siteId(static_cast<int>(r)), camera);
        }
    }
    // The layout fields 1 to 8 are the grids of 1 to 8 tiles a side.
    int side = 1;
    while (side * side < tile) {
        ++side;
    }
    favorite.setLayout(side);
    return favorite;
}

// Updates the stored record of record's identifier, or adds it when there is none.
template <class Container, class Record>
void store(Container& container, const Record& record, const char* what) {
    bool stored = false;
    {
        foundation::MutexLock lock(container._cacheMutex);
        stored = container.find(record.getId()) != nullptr;
    }
    const bool written = stored ? container.update(record) : container.add(std::make_unique<Record>(record));
    if (!written) {
        throw DemoSeedException(std::string("cannot write the ") + what + " " + record.getId().text());
    }
}

}  // namespace

Recorder parseRecorder(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        throw DemoSeedException("a recorder is NAME=ADDRESS:LIVEPORT[:CAMERAS], not '" + std::string(text) +
                                "'");
    }
    Recorder recorder;
    recorder.name = text.substr(0, equals);
    std::string_view rest = text.substr(equals + 1);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        throw DemoSeedException("recorder " + recorder.name + " needs ADDRESS:LIVEPORT");
    }
    recorder.address = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
    const std::size_t second = rest.find(':');
    recorder.livePort = parseNumber(rest.substr(0, second), 1, kHighestLivePort, "the live port");
    if (second != std::string_view::npos) {
        recorder.cameras = parseNumber(rest.substr(second + 1), 1, kScreenCameras, "the camera count");
    }
    return recorder;
}

foundation::UniqueID siteId(int index) {
    if (index < 0 || index >= kMostRecorders) {
        throw DemoSeedException("at most " + std::to_string(kMostRecorders) + " recorders");
    }
    char text[foundation::UniqueID::kTextLength + 1];
    std::snprintf(text, sizeof text, "5eed51de-0000-4000-8000-0000000000%02x", index + 1);
    return foundation::UniqueID(text);
}

foundation::UniqueID favoriteId() {
    return foundation::UniqueID(std::string_view("5eedfa70-0000-4000-8000-000000000001"));
}

void writeSeed(const std::filesystem::path& folder, const Seed& seed) {
    if (seed.recorders.empty()) {
        throw DemoSeedException("no recorder to seed");
    }
    const std::string data = (folder / kDataFile).string();
    app::SiteSecrets secrets;
    app::SiteContainer sites(secrets);
    app::FavoriteContainer favorites;
    app::SequenceContainer sequences;
    if (!sites.open(data) || !favorites.open(data) || !sequences.open(data)) {
        throw DemoSeedException("cannot open " + data);
    }
    std::vector<app::Sequence> steps;
    for (std::size_t i = 0; i < seed.recorders.size(); ++i) {
        const app::Site site = siteOf(seed.recorders[i], static_cast<int>(i), seed.password);
        store(sites, site, "site");
        steps.emplace_back(app::Sequence::kSite, site.getId());
    }
    store(favorites, seed.favoriteOfAll ? favoriteOfAll(seed.recorders) : favoriteOf(seed.recorders.front()),
          "favorite");
    if (!sequences.setAll(steps)) {
        throw DemoSeedException("cannot write the sequence");
    }
    sequences.close();
    favorites.close();
    sites.close();
}

}  // namespace demoseed
