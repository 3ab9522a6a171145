/*
 * Maps sites to rows of their table and keeps the password clear in memory but sealed in the
 * database. bindRow seals on the way out, afterLoad opens on the way in, and migrate seals rows
 * that still hold clear text. The column order is shared by siteColumns, bindRow and Site::load,
 * so the three must change together, and createTable must declare the same names.
 */
#include "app/SiteContainer.h"

#include <string>
#include <utility>
#include <vector>

#include "app/SiteSecrets.h"
#include "app/SqlTransaction.h"

namespace app {

namespace {

// Gives 32 names: id is entry 0, password entry 9, and cam1 to cam16 are entries 16 to 31.
std::vector<std::string> siteColumns() {
    std::vector<std::string> columns = {"id",           "name",        "address",       "description",
                                        "mac",          "live_port",   "playback_port", "setup_port",
                                        "user",         "password",    "auto_login",    "layout",
                                        "camera_count", "audio_count", "sensor_count",  "alarm_count"};
    for (int camera = 1; camera <= Site::kCameras; ++camera) {
        columns.push_back("cam" + std::to_string(camera));
    }
    return columns;
}

}  // namespace

SiteContainer::SiteContainer() : SiteContainer(SiteSecrets::getInstance()) {}

// Only a reference to secrets is kept, so that object must outlive the container.
SiteContainer::SiteContainer(SiteSecrets& secrets, int maxCount)
    : RecordContainer("sites", maxCount, siteColumns()), _secrets(secrets) {}

SiteContainer& SiteContainer::getInstance() {
    return foundation::getInstance<SiteContainer>();
}

void SiteContainer::createTable() {
    std::string create =
        "CREATE TABLE %w (id TEXT PRIMARY KEY,name TEXT,address TEXT,description TEXT,mac TEXT,"
        "live_port INTEGER NOT NULL,playback_port INTEGER NOT NULL,setup_port INTEGER NOT NULL,"
        "user TEXT,password TEXT,auto_login INTEGER NOT NULL,layout INTEGER NOT NULL,"
        "camera_count INTEGER NOT NULL,audio_count INTEGER NOT NULL,sensor_count INTEGER NOT NULL,"
        "alarm_count INTEGER NOT NULL,";
    for (int camera = 1; camera <= Site::kCameras; ++camera) {
        // cam1 to cam15 end in a comma; cam16 closes the column list and the statement.
        create += "cam" + std::to_string(camera) + (camera < Site::kCameras ? " TEXT," : " TEXT);");
    }
    execute(create.c_str());
    execute("CREATE UNIQUE INDEX sites_idx ON %w(id);");
}

// SQL parameters count from 1, so each number is one above the column's place in siteColumns:
// password, entry 9, is parameter 10, and the cameras take 17 to 32. Sealing a non-empty password
// throws SiteSecretsException when there is no usable key, and the binding then stops half-way.
void SiteContainer::bindRow(foundation::Statement& statement, const Site& site) {
    statement.bindText(1, site.getId().text());
    statement.bindText(2, site.getName());
    statement.bindText(3, site.getAddress());
    statement.bindText(4, site.getDescription());
    statement.bindText(5, site.getMac());
    statement.bindInt(6, site.getLivePort());
    statement.bindInt(7, site.getPlaybackPort());
    statement.bindInt(8, site.getSetupPort());
    statement.bindText(9, site.getUser());
    // A password this key cannot open is written back as it was stored, not as the empty one
    // the site holds meanwhile.
    statement.bindText(
        10, site.isPasswordUnreadable() ? site.unreadableEnvelope() : _secrets.seal(site.getPassword()));
    statement.bindInt(11, site.isAutoLogin() ? 1 : 0);
    statement.bindInt(12, site.getLayout());
    statement.bindInt(13, site.getCameraCount());
    statement.bindInt(14, site.getAudioCount());
    statement.bindInt(15, site.getSensorCount());
    statement.bindInt(16, site.getAlarmCount());
    for (int i = 0; i < Site::kCameras; ++i) {
        statement.bindText(17 + i, site.getCameraName(i));
    }
}

void SiteContainer::afterLoad(Site& site) {
    // A copy, because setAccount replaces the password it came from while the envelope is still
    // needed below.
    const std::string stored = site.getPassword();
    if (!SiteSecrets::isSealed(stored)) {
        return;  // empty, or a clear value the migration could not seal without a key
    }
    std::optional<std::string> clear = _secrets.open(stored);
    site.setAccount(site.getUser().c_str(), clear ? clear->c_str() : "", site.isAutoLogin());
    if (!clear) {
        // The connect roads say so and ask for it when the site is used.
        foundation::tracePrint("sites: a stored password cannot be opened; it loads empty");
        // Must come after setAccount, which forgets any envelope. In the other order bindRow would
        // take the empty password for the real one and overwrite the stored value.
        site.setUnreadableEnvelope(stored);
    }
}

// Holds the container's mutex throughout and takes the one in SiteSecrets inside it through seal;
// SiteSecrets never calls back, so the two are not taken in the opposite order there.
void SiteContainer::migrate() {
    foundation::MutexLock lock(_mutex);
    std::vector<std::pair<std::string, std::string>> clearRows;
    {
        // The rows are copied out and the query object is gone before the transaction starts, so
        // the table is not updated while it is being walked.
        foundation::RowSet rows(_database);
        // The mark must equal the prefix SiteSecrets::seal writes, or sealed rows would be sealed
        // a second time. A NULL password makes the comparison NULL, so its row is skipped like an
        // empty one.
        prepare(rows,
                "SELECT id, password FROM %w WHERE password <> '' AND substr(password, 1, 5) <> 'enc1:';");
        while (rows.next()) {
            clearRows.emplace_back(rows.getText(0), rows.getText(1));
        }
    }
    // With nothing to seal, neither a key nor a write transaction is needed.
    if (clearRows.empty()) {
        return;
    }
    // Only SiteSecretsException is absorbed; other failures pass on to the caller.
    try {
        SqlTransaction transaction(_database);
        foundation::Statement seal(_database);
        prepare(seal, "UPDATE %w SET password = ?1 WHERE id = ?2 AND password = ?3;");
        for (const auto& [id, clear] : clearRows) {
            seal.bindText(1, _secrets.seal(clear));
            seal.bindText(2, id);
            seal.bindText(3, clear);
            seal.execute();
        }
        transaction.commit();
    } catch (const SiteSecretsException& failure) {
        // Without a key the rows stay as they are, and load as they are.
        foundation::tracePrint("sites: clear passwords cannot be sealed: %s", failure.getMessage());
    }
}

}  // namespace app
