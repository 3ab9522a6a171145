// The connection dialog's backup and storage pages over the real screen control, made in this
// process over the headless services so that the drive list the test sets is the one the
// control's storage layer reads: the pages list what the control finds, in its order, and
// Connect hands over the path the control then opens. The storages are strgtool's fixtures,
// copied; listing them changes none of their bytes (sha256sum). The program's reading of the
// control's storage objects and its drive list, on objects made here.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/User.h"
#include "app/ui/Lists.h"
#include "control/DataObjects.h"
#include "control/HeadlessControl.h"
#include "control/Velmora.h"
#include "control/VelmoraCtrl.h"
#include "dialogs/qt/ConnectPages.h"
#include "dialogs/qt/ConnectionDialog.h"
#include "platform/HeadlessUiLoop.h"
#include "seams/LocalStorages.h"
#include "seams/MainMessages.h"
#include "storage/DiskStorage.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/support/StorageCopies.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

namespace fs = std::filesystem;
using support::testing::copyFixture;
using support::testing::copyStorageGroup;
using support::testing::folderDigests;

// The folder comes from the build as a macro. Tests copy from it into a temporary folder and never
// open a fixture in place.
const fs::path kFixtures = TORVO_FIXTURES_DIR;

using foundation::DateTime;

// An aggregate, so tests fill it with a brace list in this field order. The size is signed so that
// a negative one can be handed in.
struct StorageFields {
    std::int32_t type = velmora::vlmLocalStorageTypeFile;
    std::string path;
    std::string name;
    std::int64_t size = 0;
    DateTime from;
    DateTime to;
};

// A storage object as the control lists it.
velmora::Ref<velmora::ComObject> storageInfo(const StorageFields& fields) {
    // Built as the concrete class to reach its setters, then returned as a reference to the base
    // class, which is what the listing holds.
    auto info = velmora::makeRef<velmora::ComLocalStorageInfo>();
    info->setType(fields.type);
    info->setPath(fields.path);
    info->setName(fields.name);
    info->setSize(fields.size);
    info->setFrom(fields.from);
    info->setTo(fields.to);
    return velmora::Ref<velmora::ComObject>(info.get());
}

// ---- the control's listing as the pages read it

TEST(LocalStorageEntries, TheControlsObjectsBecomeEntriesAndADiskIsNumberedByItsPath) {
    const DateTime from(2012, 3, 14, 9, 0, 0);
    const DateTime to(2012, 3, 14, 10, 30, 15);
    // A disk's number is its position here: "/srv/disk.img" is at 1, and "/dev/sdq" is absent.
    const std::vector<std::string> drives{"/dev/sda", "/srv/disk.img", "/dev/sdc"};
    auto remote = velmora::makeRef<velmora::ComRemoteStorageInfo>();
    // The remote object sits second on purpose: once it is skipped, each later object is found one
    // place earlier, so the fifth one listed becomes entries[3].
    const std::vector<velmora::Ref<velmora::ComObject>> listed{
        storageInfo({velmora::vlmLocalStorageTypeFile, "/b/one.strg", "one.strg", 1'500'000'000, from, to}),
        velmora::Ref<velmora::ComObject>(remote.get()),
        storageInfo({velmora::vlmLocalStorageTypeDisk, "/srv/disk.img", "/srv/disk.img", 1000, from, to}),
        storageInfo({velmora::vlmLocalStorageTypeDisk, "/dev/sdq", "/dev/sdq", 5, from, DateTime::unset()}),
        storageInfo({velmora::vlmLocalStorageTypeFile, "/b/neg.strg", "neg.strg", -4, DateTime::unset(), to}),
    };
    const std::vector<LocalStorageEntry> entries = localStorageEntries(listed, drives);
    // An ASSERT, because the lines below index the entries and would read past a shorter vector.
    ASSERT_EQ(entries.size(), 4u) << "the object of another class is skipped";
    EXPECT_EQ(entries[0].name, "one.strg");
    EXPECT_EQ(entries[0].size, 1'500'000'000u);
    EXPECT_EQ(entries[0].from, from);
    EXPECT_EQ(entries[0].to, to);
    EXPECT_FALSE(entries[0].driveIndex) << "a file has no drive";
    EXPECT_EQ(entries[1].driveIndex, 1);
    EXPECT_FALSE(entries[2].driveIndex) << "a disk the drive list does not hold";
    EXPECT_TRUE(entries[2].to.isUnset()) << "the control's 0 for no date";
    // The control's size was -4; it becomes 0, as a plain conversion to an unsigned type would
    // show a huge storage.
    EXPECT_EQ(entries[3].size, 0u);
    EXPECT_TRUE(entries[3].from.isUnset());
}

// The folder stands in for the system's list of block devices, and only the entry names matter.
// Partitions (sda1, nvme0n1p1, mmcblk0p1), loop, mapper, optical and RAID devices fall out, and so
// does a bare "sd" with no letter.
TEST(LocalStorageEntries, TheMachinesDrivesAreItsWholeDisksSortedAndAtMostSixteen) {
    const foundation::testing::TemporaryFolder block("drives");
    for (const char* name : {"sdb", "sda", "sda1", "loop0", "nvme0n1", "nvme0n1p1", "mmcblk0", "mmcblk0p1",
                             "dm-0", "vdz", "hdc", "sr0", "sd", "md127"}) {
        std::filesystem::create_directory(block.path() / name);
    }
    // The folders were created out of order, so this order can only come from sorting. It matters
    // because a drive's place in the list is the number shown for it.
    EXPECT_EQ(machineDrives(block.path()),
              (std::vector<std::string>{"/dev/hdc", "/dev/mmcblk0", "/dev/nvme0n1", "/dev/sda", "/dev/sdb",
                                        "/dev/vdz"}));

    // Twenty drives, sda to sdt. The cap applies after sorting, so the first sixteen stay and the
    // last one is sdp.
    const foundation::testing::TemporaryFolder many("many-drives");
    for (char letter = 'a'; letter <= 't'; ++letter) {
        std::filesystem::create_directory(many.path() / (std::string("sd") + letter));
    }
    const std::vector<std::string> capped = machineDrives(many.path());
    ASSERT_EQ(capped.size(), kMaxDrives);
    EXPECT_EQ(capped.back(), "/dev/sdp");
    // A missing folder means no drives and must not throw.
    EXPECT_TRUE(machineDrives(many.path() / "missing").empty());
}

// The listing callback returns the same disk object for either pattern, so the pattern alone
// decides whether the entry gets a number.
TEST(LocalStorageEntries, TheSourceNumbersDisksOnlyForTheEmptyPattern) {
    int driveLists = 0;
    std::vector<std::string> asked;
    const LocalStorageSource source = localStorageSource(
        [&asked](std::string_view pattern, std::vector<velmora::Ref<velmora::ComObject>>& list) {
            asked.emplace_back(pattern);
            list.push_back(storageInfo({velmora::vlmLocalStorageTypeDisk, "/d/1", "/d/1", 1, {}, {}}));
        },
        [&driveLists] {
            ++driveLists;
            return std::vector<std::string>{"/d/0", "/d/1"};
        });
    // "/d/1" is second in the drive list, hence 1. With a file pattern the list is not even asked
    // for, which the count of one call at the end confirms.
    EXPECT_EQ(source("")[0].driveIndex, 1);
    EXPECT_FALSE(source("/b/*.strg")[0].driveIndex);
    EXPECT_EQ(asked, (std::vector<std::string>{"", "/b/*.strg"}));
    EXPECT_EQ(driveLists, 1);
}

// The main window's side of the hand-over: each message with its path text.
class PathWindow final : public platform::IUiMessageHandler {
public:
    struct Received {
        std::uint32_t id = 0;
        std::intptr_t lParam = 0;
        std::string path;
    };
    // The wParam carries a pointer to a string, not a value. The text is copied at once, since the
    // sender's string need not outlive the call. Any message arriving here must carry such a
    // pointer.
    void handleMessage(platform::UiMessage& message) override {
        received.push_back(
            {message.id, message.lParam, *reinterpret_cast<const std::string*>(message.wParam)});
    }
    std::vector<Received> received;
};

// The control works over the loop, so the loop is declared first and outlives it. The dialogs hold
// references to the members here, so a test keeps its dialog as a local, which is gone before the
// fixture is torn down.
class ConnectStorageControlTest : public testing::DialogsFixture {
protected:
    // The environment is set before the control exists, so that OpenAL Soft picks its null output
    // when it looks for a driver and the tests need no sound card.
    ConnectStorageControlTest() {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        tables.tables.openData();
        control = std::make_unique<velmora::VelmoraCtrl>(
            std::make_unique<velmora::HeadlessControlServices>(loop, QSize(640, 480)));
    }
    // The drive list is static and would leak into the next test, so it goes back to its default
    // here. The control goes first, while the loop it was given still exists.
    ~ConnectStorageControlTest() override {
        control.reset();
        storage::DiskStorage::setDriveList(std::nullopt);
    }

    // The source as the program builds it, over this control and its storage layer's drives.
    LocalStorageSource source() {
        // Both callbacks ask again on each call, so a drive list set before a page fills is the
        // one that page sees. The first one captures the fixture and must not be called after it.
        return localStorageSource(
            [this](std::string_view pattern, std::vector<velmora::Ref<velmora::ComObject>>& list) {
                appendLocalStorageObjects(control->GetLocalStorageInfo(pattern), list);
            },
            [] { return storage::DiskStorage::drives(); });
    }

    // All rights are granted, so in these tests the buttons depend only on the page, its rows and
    // the selection. The dialog is shown before it is returned because the tests click at
    // positions in laid-out widgets.
    std::unique_ptr<dialogs::ConnectionDialog> open(int mode) {
        auto dialog = std::make_unique<dialogs::ConnectionDialog>(
            mode, dialogs::ConnectionServices{tables.sites,
                                              tables.favorites,
                                              tables.texts(),
                                              tables.oem,
                                              boxes,
                                              files,
                                              window,
                                              nullptr,
                                              source(),
                                              [] { return app::User::kAllRights; },
                                              {},
                                              {}});
        dialog->show();
        return dialog;
    }

    static QStringList column(const dialogs::ConnectPage& page, int column) {
        QStringList texts;
        for (int row = 0; row < page.list()->itemCount(); ++row)
            texts << page.list()->itemText(row, column);
        return texts;
    }

    // A real click, so that selection runs through the same signals as for a user. Item views take
    // mouse events on the viewport, and visualItemRect is in its coordinates; the row must exist
    // and be in view.
    static void select(dialogs::ConnectPage& page, int row) {
        app::SortableListCtrl& list = *page.list();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualItemRect(list.topLevelItem(row)).center());
    }

    platform::HeadlessUiLoop loop;
    std::unique_ptr<velmora::VelmoraCtrl> control;
    foundation::testing::TemporaryFolder folder{"dialogs-storages"};
    testing::ScriptedMessageBoxes boxes;
    testing::ScriptedFileChooser files;
    PathWindow window;
};

// The whole path from folder choice to hand-over: the chooser's answer becomes a pattern, the
// control lists its matches, and the selected row becomes a path again. The folder's name would go
// wrong at either step if escaping were missing or leaked into the path.
TEST_F(ConnectStorageControlTest, TheBackupPageListsTheControlsContainerAndGroupOfAnAwkwardFolder) {
    const fs::path backups = folder.path() / "cam[1] *";
    copyFixture(kFixtures, "strg-backup.strg", backups / "backup.strg");
    copyStorageGroup(kFixtures, backups);
    // It has the right extension, so the pattern does match it; only its content keeps it off the
    // list.
    std::ofstream(backups / "stray.strg") << "not a storage";
    // Taken after the setup and compared at the end, so any byte written by listing or connecting
    // shows up.
    const auto before = folderDigests(folder.path());

    const auto dialog = open(1);
    // In mode 1 the tabs are site, autoSite, backup and storage, so backup is index 2.
    dialog->tabs()->setCurrentIndex(2);
    auto& page = static_cast<dialogs::ConnectBackupPage&>(*dialog->page(dialogs::ConnectPageKey::backup));
    // The answer has to be in place before the click, because the click itself opens the chooser
    // and fills the list.
    files.answer(testing::ScriptedFileChooser::Kind::chooseFolder, backups.string());
    QTest::mouseClick(page.browseButton(), Qt::LeftButton);
    ASSERT_EQ(column(page, 0), (QStringList{"backup.strg", "strg-group.strgx"}))
        << "the container, then the group, as the control lists them; the stray file is none";
    for (const QString& size : column(page, 1))
        EXPECT_TRUE(size.endsWith("KB") || size.endsWith("MB")) << size.toStdString();
    // A trailing dash would mean an unset end, so this checks that both storages report when they
    // stop.
    for (const QString& period : column(page, 2))
        EXPECT_FALSE(period.endsWith(" ~ -")) << period.toStdString();

    // Connect stays disabled until a row is selected, so the order of these two clicks matters.
    select(page, 0);
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].id, messageId(MainMessage::openBackupFile));
    EXPECT_EQ(window.received[0].path, (backups / "backup.strg").string());
    EXPECT_EQ(window.received[0].lParam, 1);
    EXPECT_EQ(folderDigests(folder.path()), before);
}

// The number must come from the drive list and not from the row: the recorder disk is the only row
// on the page, yet it is "Disk 1", because the plain image holds place 0.
TEST_F(ConnectStorageControlTest, TheStoragePageNumbersTheRecorderDiskByItsPlaceInTheDriveList) {
    const fs::path disk = copyFixture(kFixtures, "strg-disk.img", folder.path() / "disk.img");
    const fs::path plain = folder.path() / "plain.img";
    // 4096 bytes of filler: a readable drive that is no recorder disk, so it is left off the page
    // but still takes up a number.
    std::ofstream(plain) << std::string(4096, 'x');
    // Set before the dialog opens, so the page cannot have listed the machine's real drives first.
    storage::DiskStorage::setDriveList(std::vector<std::string>{plain.string(), disk.string()});
    const auto before = folderDigests(folder.path());

    const auto dialog = open(1);
    dialog->tabs()->setCurrentIndex(3);
    auto& page = static_cast<dialogs::ConnectStoragePage&>(*dialog->page(dialogs::ConnectPageKey::storage));
    ASSERT_EQ(column(page, 0), QStringList{"Disk 1"});
    // The storage page uses the whole form of the size, where the backup page shows one decimal.
    EXPECT_FALSE(column(page, 1)[0].contains('.')) << "whole units";

    select(page, 0);
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].id, messageId(MainMessage::openStorage));
    // What is handed over is a drive path built from the number, not the image's own path.
    EXPECT_EQ(window.received[0].path, "\\\\.\\PHYSICALDRIVE1");
    EXPECT_EQ(window.received[0].lParam, 1);
    // Closes the circle: the number is looked up in the same drive list that produced it, so the
    // list set above must still be in force. Were the two sides to count differently, this would
    // yield the plain image.
    EXPECT_EQ(storage::DiskStorage::resolveDrivePath(window.received[0].path), disk.string())
        << "the path handed over opens the listed disk";
    EXPECT_EQ(folderDigests(folder.path()), before);
}

}  // namespace
}  // namespace monitor
