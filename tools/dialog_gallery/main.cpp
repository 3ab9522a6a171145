// dialog_gallery --list | NAME [--app DIR] [--mode N] [--tab N] [--out FILE]: opens one window of the dialogs
// alone, in an application folder (a copy of the kit when --app is absent), in a named state. With
// --out the window is grabbed to a PNG and the program ends with 0; otherwise it stays open.
// The later dialogs add their windows to the table below.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/LanguageIdentifier.h"
#include "app/SequenceContainer.h"
#include "app/Setup.h"
#include "app/SetupDefaults.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/StartupFiles.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "app/User.h"
#include "app/UserContainer.h"
#include "app/lnf/Lnf.h"
#include "app/oem/Editions.h"
#include "app/ui/DisplayServices.h"
#include "app/ui/Fonts.h"
#include "app/ui/Lists.h"
#include "dialogs/DialogClock.h"
#include "dialogs/ProductInfo.h"
#include "dialogs/qt/AuthoritySetupPage.h"
#include "dialogs/qt/CalendarSearchPanel.h"
#include "dialogs/qt/CameraMaskSelector.h"
#include "dialogs/qt/ConnectPages.h"
#include "dialogs/qt/ConnectionDialog.h"
#include "dialogs/qt/DebugDialog.h"
#include "dialogs/qt/DisplaySetupPage.h"
#include "dialogs/qt/EventSearchPanel.h"
#include "dialogs/qt/FavoriteSetupDialog.h"
#include "dialogs/qt/FavoriteSetupListCtrl.h"
#include "dialogs/qt/GotoTimeDialog.h"
#include "dialogs/qt/LabelFit.h"
#include "dialogs/qt/SaveBackupDialog.h"
#include "dialogs/qt/SavingDialog.h"
#include "dialogs/qt/SequenceSetupPage.h"
#include "dialogs/qt/SetupDialog.h"
#include "dialogs/qt/SiteSetupDialog.h"
#include "dialogs/qt/SystemLogDialog.h"
#include "dialogs/qt/SystemSetupPage.h"
#include "dialogs/qt/TextInSearchPanel.h"
#include "dialogs/qt/UserSetupDialog.h"
#include "foundation/Database.h"
#include "foundation/Exception.h"
#include "platform/HeadlessUiLoop.h"
#include "platform/qt/WindowAlphaBlender.h"
#include "tools/dialog_gallery/QuietSeams.h"

namespace {

namespace fs = std::filesystem;
using foundation::BitMask32;
using foundation::Date;
using foundation::DateTime;
using foundation::Interval;
using foundation::Time;
using gallery::QuietSeams;
using monitor::TimeSliceEntry;

// What a window needs around it: the folder's look, texts and settings, and the UI loop it posts to.
struct Services {
    // The references point to objects of main that are declared before the window and so outlive
    // it. The struct itself is a temporary of the call to make: a builder may hand its members on,
    // but must not keep a reference to the struct.
    const app::Lnf& lnf;
    const app::StringTable& texts;
    app::Setup& setup;
    platform::IUiLoop& loop;
    fs::path appFolder;
    int mode = 0;  // --mode
    int tab = 0;   // --tab
};

// The monitoring program's section of app.ini: the gallery shows that program's dialogs.
constexpr std::string_view kStartupSection = "TORVO2";

// The day every state shows, and "now" for the windows that start from the clock.
const Date kShownDay(2026, 11, 12);

// Both ends lie on kShownDay, so a slice cannot cross midnight. The cameras are a bit mask counted
// from bit 0: 0b1010 sets bits 1 and 3.
TimeSliceEntry slice(std::uint32_t section, Time from, Time to, std::uint32_t cameras) {
    return {section, Interval(DateTime(kShownDay, from), DateTime(kShownDay, to)), BitMask32(cameras)};
}

// "calendar-day": marked days, one day's slices with two overlapping sections, zoom 2, cursor set.
std::unique_ptr<QWidget> calendarDay(const Services& services) {
    auto panel = std::make_unique<dialogs::CalendarSearchPanel>(services.loop, &services.lnf, services.texts,
                                                                services.setup);
    panel->create(0, 0, 720, 270, nullptr, dialogs::CalendarSearchPanel::kPanelId);
    std::set<Date> days;
    for (int day : {2, 3, 5, 9, 10, 11, 12, 17, 23})
        days.insert(Date(2026, 11, day));
    panel->setRecordedDays(days, kShownDay);
    // Sections 1 and 2 overlap from 8:45 to 9:30 with different cameras, bits 0 to 3 against bits
    // 4 to 7. Section 4 stops at 23:59:59, the last second that still belongs to the shown day.
    panel->timeTable().setTimeSlices({slice(1, Time(6, 0, 0), Time(9, 30, 0), 0b0000000000001111),
                                      slice(2, Time(8, 45, 0), Time(12, 15, 0), 0b0000000011110000),
                                      slice(3, Time(13, 0, 0), Time(18, 20, 0), 0b0000101010101010),
                                      slice(4, Time(19, 5, 0), Time(23, 59, 59), 0b1111000000000001)},
                                     kShownDay);
    panel->enableGoToTime(true);
    panel->enableReload();
    dialogs::TimeTable& table = panel->table();
    // 9:00 lies inside both section 1 (6:00 to 9:30) and section 2 (8:45 to 12:15), so the cursor
    // alone does not tell which is meant; the selected section below names the second.
    table.model().setCursor(Time(9, 0, 0));
    table.setZoom(2);
    table.model().setSelectedSection(2);
    return panel;
}

// "event-panel": the event search panel with a day, cameras 1 and 2, motion and sensor, and a
// page of results.
std::unique_ptr<QWidget> eventPanel(const Services& services) {
    auto panel = std::make_unique<dialogs::EventSearchPanel>(services.loop, &services.lnf, services.texts,
                                                             services.setup, true);
    panel->create(0, 0, 720, 270, nullptr, dialogs::EventSearchPanel::kPanelId);
    panel->setCameraCount(8);
    panel->setDates({Date(2026, 11, 10), kShownDay});
    for (int camera : {1, 2}) {
        panel->cameraBox(camera).setChecked(true);
    }
    panel->typeBox(dialogs::EventType::motion).setChecked(true);
    panel->typeBox(dialogs::EventType::sensor).setChecked(true);
    std::vector<monitor::EventEntry> page;
    // The entries are made up, not the answer to a search, so their types run through 1 to 6
    // whatever boxes are ticked. Entry 7 gets type 1 + 7 % 6 = 2 and the time 8:14:05. With two
    // minutes a step, more than 30 entries would push the minute past 59.
    for (std::uint32_t id = 0; id < 20; ++id) {
        page.push_back({static_cast<std::uint8_t>(1 + id % 6),
                        DateTime(kShownDay, Time(8, static_cast<int>(id * 2), 5)), id});
    }
    panel->setEvents(std::move(page), true, false);
    return panel;
}

// "textin-panel": the text-in search panel with a day, two search texts and a page of results.
std::unique_ptr<QWidget> textInPanel(const Services& services) {
    auto panel = std::make_unique<dialogs::TextInSearchPanel>(services.loop, &services.lnf, services.texts,
                                                              services.setup);
    panel->create(0, 0, 720, 270, nullptr, dialogs::TextInSearchPanel::kPanelId);
    panel->setDates({Date(2026, 11, 10), kShownDay});
    for (const char* text : {"TOTAL", "AB 123"}) {
        // Inserting at the current count appends, so the texts keep the order written here.
        panel->textList().insertItem(panel->textList().itemCount(), QString::fromLatin1(text));
    }
    std::vector<monitor::TextInEntry> page;
    // Even rows contain the first search text and odd rows the second, six of each. Row 5 is
    // "PLATE AB 123" at 9:15:10; three minutes a step keep the minute below 60 for up to 20 rows.
    for (int row = 0; row < 12; ++row) {
        page.push_back({BitMask32(1), DateTime(kShownDay, Time(9, row * 3, 10)),
                        row % 2 == 0 ? "TOTAL 12.50" : "PLATE AB 123"});
    }
    panel->setTextIns(std::move(page), true, true);
    return panel;
}

// "goto-time": the go-to-time dialog at 14:15:07.
std::unique_ptr<QWidget> gotoTime(const Services& services) {
    // The constructor below is given the day but no time; 14:15:07 comes from this replaced clock,
    // which therefore has to be in place before the dialog is built.
    dialogs::setDialogClock([] { return DateTime(kShownDay, Time(14, 15, 7)); });
    return std::make_unique<dialogs::GotoTimeDialog>(kShownDay, services.texts);
}

// One object serves as message boxes and as file chooser, since QuietSeams implements both. It is
// static because the dialogs that receive it live on after their builder has returned; sharing it
// does no harm, as it has no state.
QuietSeams& unanswered() {
    static QuietSeams nobody;
    return nobody;
}

const DateTime kBackupStart(kShownDay, Time(9, 0, 0));

// "save-mp4": the MP4 dialog with CAM2 chosen.
std::unique_ptr<QWidget> saveMp4(const Services& services) {
    auto dialog = std::make_unique<dialogs::SaveMP4Dialog>(
        kBackupStart, 4, dialogs::BackupDialogSeams{unanswered(), unanswered(), services.texts});
    // The index counts from 0, so 1 is the second camera.
    dialog->cameraList()->setCurrentIndex(1);
    return dialog;
}

// "save-backup": the storage-format dialog with cameras 1 and 2 ticked and its selector open.
std::unique_ptr<QWidget> saveBackup(const Services& services) {
    // Static, so that it is still there for the returned dialog after this function has ended.
    static const app::OemBLANK11 oem(app::Program::Monitoring);
    auto dialog = std::make_unique<dialogs::SaveOndrelDialog>(
        16, kBackupStart, oem, dialogs::BackupDialogSeams{unanswered(), unanswered(), services.texts});
    // The window is shown here already, so that the selector opens over a visible dialog; main's
    // later show() then changes nothing.
    dialog->show();
    dialog->openSelector();
    // The boxes are clicked rather than set, so that the dialog reacts as it would to a user's
    // choice.
    dialog->selector()->item(1)->click();
    dialog->selector()->item(2)->click();
    return dialog;
}

// "saving": the saving dialog of an MP4 backup at 37 %. The dialog keeps its window until the
// window goes, which the gallery owns.
std::unique_ptr<QWidget> saving(const Services& services) {
    // Static because only the window is returned: a local SavingDialog would be destroyed at the
    // end of this function while its window is still to be shown.
    static std::unique_ptr<dialogs::SavingDialog> dialog;
    dialog = std::make_unique<dialogs::SavingDialog>(nullptr, services.loop, unanswered(), services.texts,
                                                     platform::WindowAlphaBlender::getInstance());
    dialog->setKind(0);
    QWidget* window = dialog->open();
    dialog->setProgress(37);
    // From here the caller's pointer owns the window and deletes it at the end of main's try
    // block, before the static dialog is destroyed at program exit.
    return std::unique_ptr<QWidget>(window);
}

// The application folder's system log file with count entries of every level and a few types,
// written in one transaction.
void writeSystemLog(const fs::path& path, int count) {
    // The database is local to this function and gone when it returns, before the caller opens the
    // logger on the same file.
    foundation::Database database;
    database.open(path.c_str(), 5000);
    // The rows are generated inside SQLite by a recursive query counting i from 1 to count. The
    // DELETE makes a second run on the same folder start afresh; without it the ids would collide
    // with the primary key. Entry 2500 gets level 2, 26 November 2026, 17:40:40, type 4 and the
    // message "Administrator". The day is 1 + i / 100, so count has to stay below 3000 to remain
    // within November.
    const std::string sql =
        "BEGIN;CREATE TABLE IF NOT EXISTS log (id INTEGER PRIMARY KEY,level INTEGER NOT NULL,date INTEGER "
        "NOT "
        "NULL,time INTEGER NOT NULL, type INTEGER NOT NULL,message TEXT);DELETE FROM log;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(count) +
        ") INSERT INTO log SELECT i, 1 + i % 3, (2026 << 16) | (11 << 8) | (1 + i / 100), "
        "((i / 60 % 24) << 16) | ((i % 60) << 8) | (i * 7 % 60), "
        "CASE i % 5 WHEN 0 THEN 4 WHEN 1 THEN 75 WHEN 2 THEN 74 WHEN 3 THEN 67 ELSE 6 END, "
        "CASE i % 5 WHEN 0 THEN 'Administrator' WHEN 1 THEN 'Site ' || (i % 7) ELSE '' END FROM n;COMMIT;";
    database.execute(sql.c_str());
}

// "system-log": the system log dialog on the last page of 2500 entries.
std::unique_ptr<QWidget> systemLog(const Services& services) {
    // Static, as the dialog works with this logger after the function has returned.
    static app::SystemLogger logger;
    const fs::path path = services.appFolder / "gallery-system.log";
    // The file is filled before the logger opens it, and under a name of its own, so that a
    // system.log already in the folder keeps its entries.
    writeSystemLog(path, 2500);
    if (!logger.open(path.string())) {
        throw foundation::Exception("the gallery's system log cannot be opened");
    }
    auto dialog =
        std::make_unique<dialogs::SystemLogDialog>(logger, services.texts, unanswered(), unanswered());
    // A click on the end button brings the dialog from the page it starts with to the last one, by
    // the same way a user takes.
    dialog->button(dialogs::SystemLogDialog::kEnd)->click();
    return dialog;
}

// "debug": the debug dialog's system page, with a few debug lines on the other.
std::unique_ptr<QWidget> debug(const Services& services) {
    // Logger, edition and product information are static because the dialog uses them after this
    // function has returned.
    static app::DebugLogger logger;
    if (!logger.open((services.appFolder / "gallery-debug.log").string())) {
        throw foundation::Exception("the gallery's debug log cannot be opened");
    }
    // The lines go in after open() and before the dialog is built, so that they are in the log
    // when the dialog first looks at it.
    for (const char* line :
         {"MONITOR: start", "CONTROL: connected to 127.0.0.1:10101", "MONITOR: login Administrator"}) {
        logger.log(line);
    }
    // Declared before info, which is built from it: statics are destroyed in reverse order, so the
    // edition also outlives the information.
    static const app::OemBLANK11 oem(app::Program::Monitoring);
    static const dialogs::ProductInfo info(oem, dialogs::ProductInfo::processInputs());
    return std::make_unique<dialogs::DebugDialog>(info, logger, services.texts);
}

// The folder's data file with 30 sites and 5 favorites, for the windows that list them; made
// once and kept to the end of the program.
struct GalleryTables {
    // Throws when a table cannot be opened, which main reports and turns into exit code 1. The
    // three containers share app.db, and the first failure stops the opening of the rest.
    explicit GalleryTables(const fs::path& folder) : secrets((folder / "site.key").string()) {
        if (!sites.open((folder / "app.db").string()) || !favorites.open((folder / "app.db").string()) ||
            !sequences.open((folder / "app.db").string()))
            throw std::runtime_error("the gallery's tables cannot be opened in " + folder.string());
        // Samples are added to an empty table only. A folder given with --app thus keeps its own
        // sites, and a second run on the same folder does not add another thirty.
        if (sites._cache.empty()) {
            for (int n = 1; n <= 30; ++n) {
                auto site = std::make_unique<app::Site>();
                site->setName("Recorder " + std::to_string(n));
                // The addresses come from the range reserved for documentation, so no sample site
                // names a real recorder.
                site->setAddress("192.0.2." + std::to_string(n));
                site->setPorts(10101, 10102, 10103);
                // Sites 3, 6, 9 and so on are loading bays, ten of the thirty, which gives the
                // lists two different descriptions to show.
                site->setDescription(n % 3 == 0 ? "Loading bay" : "Entrance");
                sites.add(std::move(site));
            }
        }
        // Tested apart from the sites, since a folder can have sites but no favorites yet.
        if (favorites._cache.empty()) {
            for (int n = 1; n <= 5; ++n) {
                auto favorite = std::make_unique<app::Favorite>();
                favorite->setName("Favorite " + std::to_string(n));
                favorite->setDescription("Four cameras");
                favorites.add(std::move(favorite));
            }
        }
    }

    // The tables are built on the first call, and the folder of a later call is ignored; this
    // works because the builders all pass the one application folder of the run. If the
    // constructor throws, nothing is kept and the next call tries again.
    static GalleryTables& of(const fs::path& folder) {
        static GalleryTables tables(folder);
        return tables;
    }

    // Must stay above sites: members are constructed in the order of declaration, and sites is
    // handed this object when it is built.
    app::SiteSecrets secrets;
    app::SiteContainer sites{secrets};
    app::FavoriteContainer favorites;
    app::SequenceContainer sequences;
    app::OemBLANK11 oem{app::Program::Monitoring};
    QuietSeams seams;
};

// "site": the site dialog editing a stored site with auto-login.
std::unique_ptr<QWidget> siteSetup(const Services& services) {
    GalleryTables& tables = GalleryTables::of(services.appFolder);
    // Filled in here and not added to tables.sites, so the sample list stays at its thirty. It is
    // static because the dialog edits it after this function has returned.
    static app::Site site;
    site.setName("Recorder 31");
    site.setAddress("192.0.2.31");
    site.setAccount("Admin", "gallery", true);
    site.setLayout(4);
    return std::make_unique<dialogs::SiteSetupDialog>(
        site, true, dialogs::SiteDialogServices{tables.sites, services.texts, tables.oem, tables.seams});
}

// "favorite": the favorite dialog, its first slots on stored sites and the site list open on row 3.
std::unique_ptr<QWidget> favoriteSetup(const Services& services) {
    GalleryTables& tables = GalleryTables::of(services.appFolder);
    // Static for the same reason as the site in siteSetup: the dialog outlives this function.
    static app::Favorite favorite;
    favorite.setName("Entrances");
    int slot = 0;
    // Takes the first four sites in the order of the cache, whatever they are called, because a
    // folder given with --app may hold other sites than the samples. With fewer than four, the
    // remaining slots stay unset.
    for (const auto& [id, site] : tables.sites._cache) {
        if (slot == 4)
            break;
        favorite.setTile(slot, id, slot);
        ++slot;
    }
    auto dialog = std::make_unique<dialogs::FavoriteSetupDialog>(
        favorite, false,
        dialogs::FavoriteDialogServices{tables.sites, tables.favorites, services.texts, tables.seams});
    // Rows count from 0, so 2 opens the list on the third row.
    dialog->slotList()->showSiteCombo(2);
    return dialog;
}

// "connection": the connection dialog of --mode; in playback mode on the backup tab with three
// listed files.
std::unique_ptr<QWidget> connection(const Services& services) {
    GalleryTables& tables = GalleryTables::of(services.appFolder);
    // Stands in for the search for backup files: it does not look at the disk, and returns the
    // same three entries for whatever pattern is not empty. An empty pattern gives an empty list.
    const auto storages = [](std::string_view pattern) {
        std::vector<monitor::LocalStorageEntry> listed;
        if (pattern.empty())
            return listed;
        const DateTime from(kShownDay, Time(6, 0, 0));
        // The sizes run from 73,400,320 bytes, exactly 70 MiB, to 4.2 TB, which no longer fits
        // into 32 bits. The third entry has a start but no end time, so the list also shows that
        // case.
        listed.push_back({"entrance.strg", 1'500'000'000, from, DateTime(kShownDay, Time(18, 0, 0)), {}});
        listed.push_back({"bay.strg", 73'400'320, from, DateTime(kShownDay, Time(7, 30, 0)), {}});
        listed.push_back({"night.strgx", 4'200'000'000'000, from, DateTime::unset(), {}});
        return listed;
    };
    // tables.seams is passed three times because one object fills three roles. Nobody logs in
    // here, so the rights callback grants everything; with fewer rights the dialog might hold back
    // some of its parts.
    auto dialog = std::make_unique<dialogs::ConnectionDialog>(
        services.mode, dialogs::ConnectionServices{tables.sites,
                                                   tables.favorites,
                                                   services.texts,
                                                   tables.oem,
                                                   tables.seams,
                                                   tables.seams,
                                                   tables.seams,
                                                   nullptr,
                                                   storages,
                                                   [] { return app::User::kAllRights; },
                                                   {},
                                                   {}});
    // The cast gives null when the dialog of this mode has no backup page; the dialog is then
    // returned on the tab it starts with.
    if (auto* backup =
            dynamic_cast<dialogs::ConnectBackupPage*>(dialog->page(dialogs::ConnectPageKey::backup))) {
        // The folder need not exist, as the files come from the storages function above. It is
        // entered before fill(), so that the page is filled with a folder already set.
        backup->folderEdit()->setText(QStringLiteral("/media/backup"));
        backup->fill();
        dialog->tabs()->setCurrentWidget(backup);
    }
    return dialog;
}

// The folder's users (the administrator and three others) and system log, for the setup
// dialog's user page; made once and kept to the end of the program.
struct GalleryUsers {
    // Opens app.db a second time, apart from GalleryTables, so the two can be made in either
    // order. As there, samples are added only when the table is empty.
    explicit GalleryUsers(const fs::path& folder) {
        if (!users.open((folder / "app.db").string()) || !systemLog.open((folder / "system.log").string()))
            throw std::runtime_error("the gallery's users cannot be opened in " + folder.string());
        if (users._cache.empty()) {
            users.addDefaultAdministrator("Administrator");
            // The authority is a set of bits joined with |. The three samples cover many rights,
            // two rights and none at all, the 0 of "Visitor".
            const std::pair<const char*, std::uint32_t> others[] = {
                {"Operator", app::User::kSetup | app::User::kRemoteLive | app::User::kRemotePtz |
                                 app::User::kRemotePlayback | app::User::kRemoteBackup},
                {"Night Shift", app::User::kRemoteLive | app::User::kRemoteAlarm},
                {"Visitor", 0},
            };
            for (const auto& [name, authority] : others) {
                auto user = std::make_unique<app::User>();
                user->setName(name);
                user->setDescription("Gallery user");
                user->setAuthority(authority);
                users.add(std::move(user));
            }
        }
    }

    // Built on the first call like GalleryTables::of, so the first folder counts for the rest of
    // the run.
    static GalleryUsers& of(const fs::path& folder) {
        static GalleryUsers made(folder);
        return made;
    }

    app::UserContainer users{app::PasswordCost::minimum()};
    app::SystemLogger systemLog;
};

// "setup": the setup dialog on --tab N; the user page with "Operator" selected.
std::unique_ptr<QWidget> setupDialog(const Services& services) {
    GalleryTables& tables = GalleryTables::of(services.appFolder);
    GalleryUsers& users = GalleryUsers::of(services.appFolder);
    // No other builder opens a settings file; the other windows work on the defaults that main
    // gave to setup.
    services.setup.open((services.appFolder / "setup.db").string());
    const dialogs::UserDialogServices userServices{users.users, services.texts, tables.oem, tables.seams};
    // Built ahead of the dialog, so that a user can be selected before the page is handed over.
    // Moving the pointer later does not move the page, so the reference to its list stays valid.
    auto userPage = std::make_unique<dialogs::AuthoritySetupPage>(userServices);
    app::SortableListCtrl& list = *userPage->list();
    // The row is looked up by name because its position depends on the users in the folder and the
    // order of the list. When there is no "Operator", nothing is selected here.
    for (int row = 0; row < list.itemCount(); ++row) {
        if (list.itemText(row, 0) == QLatin1String("Operator"))
            list.selectRow(row);
    }
    // Built after tables, whose edition it takes; being static too, it is destroyed before them.
    static const dialogs::ProductInfo product(tables.oem, dialogs::ProductInfo::processInputs());
    const dialogs::SetupPageServices settings{services.setup,
                                              services.texts,
                                              tables.seams,
                                              app::MultiMonitor::getInstance(),
                                              product,
                                              app::LanguageIdentifier::getInstance(),
                                              app::FontFactory::getInstance(),
                                              tables.sites,
                                              tables.favorites,
                                              tables.sequences};
    // The order of the pages matches the numbers of --tab: 0 system, 1 display, 2 sequence, 3
    // users. A page put in between would shift the numbers, and the text in entries() with them.
    auto dialog = std::make_unique<dialogs::SetupDialog>(
        dialogs::SetupPages{std::make_unique<dialogs::SystemSetupPage>(settings),
                            std::make_unique<dialogs::DisplaySetupPage>(settings),
                            std::make_unique<dialogs::SequenceSetupPage>(settings), std::move(userPage)},
        dialogs::SetupDialogServices{services.setup, users.systemLog, services.texts, tables.seams,
                                     tables.seams});
    // QTabBar ignores an index it does not have, so a --tab that is too large leaves the first
    // choice of the dialog.
    dialog->tabBar()->setCurrentIndex(services.tab);
    return dialog;
}

// "user": the user dialog editing "Operator", Remote Live and Remote Playback with some of theirs.
std::unique_ptr<QWidget> userSetup(const Services& services) {
    GalleryTables& tables = GalleryTables::of(services.appFolder);
    GalleryUsers& users = GalleryUsers::of(services.appFolder);
    // A copy, so that edits in the dialog do not touch the cached user directly. If the folder has
    // users but no "Operator", it stays a default-constructed user.
    static app::User user;
    {
        // The lock covers the walk through the cache and the copy. The inner braces release it
        // before the dialog is built on the same container, which may want to lock it as well.
        foundation::MutexLock lock(users.users._cacheMutex);
        for (const auto& [id, cached] : users.users._cache) {
            if (cached->getName() == "Operator")
                user = *cached;
        }
    }
    return std::make_unique<dialogs::UserSetupDialog>(
        user, false, dialogs::UserDialogServices{users.users, services.texts, tables.oem, tables.seams});
}

// One row of the gallery: name is typed on the command line and becomes the window title, what is
// the text of --list, and make builds the window and passes its ownership to the caller.
struct Entry {
    const char* name;
    const char* what;
    std::function<std::unique_ptr<QWidget>(const Services&)> make;
};

// The table is static, so the iterator main takes from it stays valid. Names have to be unique,
// because the search stops at the first match. A new window needs its builder above and a row
// here; --list prints the rows in this order.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> table{
        {"calendar-day", "the calendar search panel: marked days, a day's slices, zoom 2, cursor",
         calendarDay},
        {"connection", "the connection dialog of --mode N (playback: the backup tab)", connection},
        {"event-panel", "the event search panel with a page of results", eventPanel},
        {"favorite", "the favorite dialog with the site list open", favoriteSetup},
        {"goto-time", "the go-to-time dialog at 14:15:07", gotoTime},
        {"save-backup", "the storage-format backup dialog, cameras 1 and 2, its selector open", saveBackup},
        {"save-mp4", "the MP4 backup dialog with CAM2", saveMp4},
        {"saving", "the saving dialog of an MP4 file at 37 %", saving},
        {"site", "the site dialog with auto-login", siteSetup},
        {"textin-panel", "the text-in search panel with two texts and a page of results", textInPanel},
        {"system-log", "the system log dialog on the last page of 2500 entries", systemLog},
        {"debug", "the debug dialog's system page", debug},
        {"setup", "the setup dialog on --tab N (3: the user page with a user selected)", setupDialog},
        {"user", "the user dialog editing a user with some rights", userSetup},
    };
    return table;
}

// Returns 2, apart from the 1 that stands for a failure or a clipped label, so that a script can
// tell them apart.
int usage() {
    std::fprintf(stderr,
                 "usage: dialog_gallery --list | NAME [--app DIR] [--mode N] [--tab N] [--language LCID]\n"
                 "                      [--out FILE] [--check-labels]\n"
                 "  --check-labels: lists every label and button whose text is wider than its control\n"
                 "                  in the font really used, and exits 1 when there is one\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first because widgets need it. It also takes Qt's own options, such as -platform, out
    // of the command line, so the parser below does not reject them.
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Accepted only on its own: with a further argument, --list is taken for a window name and the
    // parser below decides.
    if (arguments.size() == 2 && arguments[1] == QLatin1String("--list")) {
        for (const Entry& entry : entries())
            std::printf("%s\t%s\n", entry.name, entry.what);
        return 0;
    }
    if (arguments.size() < 2) {
        return usage();
    }
    const std::string name = arguments[1].toStdString();
    fs::path appFolder;
    QString out;
    int mode = 0;
    int tab = 0;
    std::uint32_t language = 0;
    bool checkLabels = false;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        // An option that lacks its value fails the size test here, passes the other branches and
        // ends in usage().
        if (arguments[i] == QLatin1String("--app") && i + 1 < arguments.size()) {
            appFolder = arguments[++i].toStdString();
        } else if (arguments[i] == QLatin1String("--mode") && i + 1 < arguments.size()) {
            // Text that is no number becomes 0, the same as leaving the option out; --tab does
            // likewise.
            mode = arguments[++i].toInt();
        } else if (arguments[i] == QLatin1String("--tab") && i + 1 < arguments.size()) {
            tab = arguments[++i].toInt();
        } else if (arguments[i] == QLatin1String("--language") && i + 1 < arguments.size()) {
            // Base 0 lets the prefix decide, so 0x409 and 1033 mean the same language. Text that
            // is no number gives 0, which selects the default language below.
            language = arguments[++i].toUInt(nullptr, 0);
        } else if (arguments[i] == QLatin1String("--check-labels")) {
            checkLabels = true;
        } else if (arguments[i] == QLatin1String("--out") && i + 1 < arguments.size()) {
            out = arguments[++i];
        } else {
            return usage();
        }
    }
    // Looked up before the kit is copied, so a mistyped name costs no temporary folder.
    const auto entry = std::find_if(entries().begin(), entries().end(),
                                    [&](const Entry& each) { return name == each.name; });
    if (entry == entries().end()) {
        std::fprintf(stderr, "dialog_gallery: no window named %s (see --list)\n", name.c_str());
        return 2;
    }
    try {
        // Without --app, a private copy of the kit, so that nothing the window stores lands in it.
        std::unique_ptr<fs::path, void (*)(fs::path*)> scratch(nullptr, [](fs::path* path) {
            std::error_code ignored;
            fs::remove_all(*path, ignored);
            delete path;
        });
        if (appFolder.empty()) {
            if (!fs::is_directory(TORVO_KIT_DIR)) {
                std::fprintf(stderr,
                             "dialog_gallery: no kit at %s; make it first:\n"
                             "    bash tools/fixtures/make-fixtures.sh "
                             "--lnfkit=build/default/tools/lnfkit/lnfkit kit\n",
                             TORVO_KIT_DIR);
                return 2;
            }
            // mkdtemp writes the final name over the X characters, so this has to be an array that
            // can be changed.
            char pattern[] = "/tmp/dialog-gallery-XXXXXX";
            if (mkdtemp(pattern) == nullptr) {
                std::perror("dialog_gallery: mkdtemp");
                return 1;
            }
            // Taken over before the copy starts, so that a copy that fails halfway is removed as
            // well.
            scratch.reset(new fs::path(pattern));
            fs::copy(TORVO_KIT_DIR, *scratch, fs::copy_options::recursive);
            appFolder = *scratch;
        }
        // The folders of app.ini and the languages as the monitoring program opens them, so that
        // the setup dialog offers the folder's languages; the texts are those of the language a
        // new settings file starts with.
        const app::StartupFolders folders = app::readStartupFolders(appFolder, kStartupSection);
        const fs::path lnfFolder = appFolder / folders.lnf;
        const app::Lnf lnf(lnfFolder);
        app::FontFactory::getInstance().init(lnfFolder);
        // Declared before setup, which is constructed from it and has to be destroyed first.
        app::SetupDefaults defaults;
        app::Setup setup(defaults);
        app::LanguageIdentifier& languages = app::LanguageIdentifier::getInstance();
        languages.init((appFolder / folders.language).string());
        // 0 means that no language was asked for. The call comes before getStringTable(), so that
        // the texts fetched next are those of the chosen language.
        languages.setLanguage(language != 0 ? language : static_cast<std::uint32_t>(defaults.language));
        const app::StringTable& texts = languages.getStringTable();
        // Given to the panels that need a loop to post to; main itself runs Qt's event loop, not
        // this one.
        platform::HeadlessUiLoop loop;
        // Declared after what the window refers to, so it is destroyed before the look, the
        // settings and the loop.
        std::unique_ptr<QWidget> window =
            entry->make(Services{lnf, texts, setup, loop, appFolder, mode, tab});
        window->setWindowTitle(QString::fromUtf8(entry->name));
        window->show();
        if (checkLabels) {
            // Lets Qt deliver the events that show() has queued, so that the controls have their
            // final sizes before the texts are measured.
            QCoreApplication::processEvents();
            int clipped = 0;
            // The window and every pop-up it opened (a selector, a list).
            for (QWidget* shown : QApplication::topLevelWidgets()) {
                // Qt also lists top-level widgets that are hidden; their labels are not on screen
                // and are left out.
                if (!shown->isVisible())
                    continue;
                for (const QString& line : dialogs::clippedTexts(*shown)) {
                    std::printf("%s: %s\n", entry->name, line.toUtf8().constData());
                    ++clipped;
                }
            }
            // Ends before the picture is written, so --check-labels with --out leaves no file when
            // a text is clipped. Without clipped texts the program goes on to --out, or ends with
            // 0.
            if (clipped > 0)
                return 1;
        }
        if (out.isEmpty() && !checkLabels) {
            return QApplication::exec();
        }
        // Pending layout and paint events are handled first, so that the picture shows the
        // finished window.
        QCoreApplication::processEvents();
        if (out.isEmpty())
            return 0;
        // The format is named, so the ending of the file name does not matter. The picture holds
        // the window and its child widgets; a pop-up that is a window of its own is not in it.
        if (!window->grab().save(out, "PNG")) {
            std::fprintf(stderr, "dialog_gallery: cannot write %s\n", out.toLocal8Bit().constData());
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        // Catches the runtime_error of the sample tables and the errors of std::filesystem, for
        // instance from a copy that fails.
        std::fprintf(stderr, "dialog_gallery: %s\n", error.what());
        return 1;
    } catch (const foundation::Exception& error) {
        // This type is read through getMessage() instead of what(), hence a handler of its own;
        // the log builders throw it.
        std::fprintf(stderr, "dialog_gallery: %s\n", error.getMessage());
        return 1;
    }
}
