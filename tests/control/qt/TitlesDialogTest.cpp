/*
 * Drives the titles dialog without showing it: a test builds it from a TitleInfo and a text
 * lookup, fills its edits, clicks a button and reads titles() back. Two limits shape the
 * expectations: an edit holds 16 UTF-16 units, while a stored title holds at most 32 bytes of
 * UTF-8. Received bytes must become valid text on the way in, and typed text must be cut between
 * characters on the way out. click() runs the connected slots before it returns, so the outcome
 * can be checked on the next line.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <set>
#include <string>

#include "control/qt/TitlesDialog.h"
#include "tests/screen/WidgetsTestEnvironment.h"

namespace velmora {
namespace {

using network::TitleInfo;

// The French table's three strings; asking any other id is a fault.
class FrenchTexts {
public:
    QString operator()(int id) {
        asked.insert(id);
        switch (id) {
            case 1004:
                return QStringLiteral("Titre");
            case 1000:
                return QStringLiteral("OK");
            case 1001:
                return QStringLiteral("Annuler");
            default:
                // Does not stop the test: the dialog gets a null string and the remaining checks
                // still run.
                ADD_FAILURE() << "string " << id << " asked";
                return {};
        }
    }
    std::set<int> asked;
};

TitleInfo titlesOf(int count) {
    TitleInfo titles;
    titles.setCount(count);
    // Every slot gets a title, those past the count too, so an edit that stays empty shows that
    // the dialog goes by the count and not by what the slot holds.
    for (int i = 0; i < TitleInfo::kTitles; ++i) {
        titles.setTitle(i, "CAM" + std::to_string(i + 1));
    }
    return titles;
}

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

QString qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

TEST(TitlesDialog, ACountOfFourEnablesTheFirstFourEditsOnly) {
    FrenchTexts texts;
    // std::ref makes the dialog ask this very object; a copy would keep the asked ids to itself.
    TitlesDialog dialog(titlesOf(4), std::ref(texts));
    for (int i = 0; i < TitlesDialog::kEdits; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dialog.edit(i).isEnabled(), i < 4);
        EXPECT_EQ(dialog.edit(i).maxLength(), 16);
        EXPECT_EQ(dialog.edit(i).text(), i < 4 ? QStringLiteral("CAM%1").arg(i + 1) : QString());
    }
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Titre"));
    EXPECT_EQ(dialog.okButton().text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.cancelButton().text(), QStringLiteral("Annuler"));
    EXPECT_TRUE(dialog.okButton().isDefault());
    // Exactly these ids and no others; a set does not tell how often each was asked.
    EXPECT_EQ(texts.asked, (std::set<int>{1000, 1001, 1004}));
    EXPECT_TRUE(dialog.isModal());

    // Each edit has its number beside it, right-aligned.
    for (int i = 0; i < TitlesDialog::kEdits; ++i) {
        const QLabel* label = nullptr;
        // A label is recognised by its buddy, the edit it is tied to, so the check does not depend
        // on the order of the children.
        for (const QLabel* candidate : dialog.findChildren<QLabel*>()) {
            if (candidate->buddy() == &dialog.edit(i)) {
                label = candidate;
            }
        }
        ASSERT_NE(label, nullptr) << i;
        EXPECT_EQ(label->text(), QStringLiteral("%1.").arg(i + 1));
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    }
}

TEST(TitlesDialog, CountsOfNoneAndAboveSixteen) {
    FrenchTexts texts;
    {
        TitlesDialog dialog(titlesOf(0), std::ref(texts));
        for (int i = 0; i < TitlesDialog::kEdits; ++i) {
            EXPECT_FALSE(dialog.edit(i).isEnabled()) << i;
        }
        dialog.okButton().click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const TitleInfo received = titlesOf(0);
        // Compares the whole record, count and slots alike: with no edit enabled, OK must change
        // nothing.
        EXPECT_EQ(std::memcmp(&dialog.titles(), &received, sizeof(TitleInfo)), 0);
    }
    {
        // A count larger than the number of edits enables them all, and the last one must still be
        // written back.
        TitlesDialog dialog(titlesOf(200), std::ref(texts));
        for (int i = 0; i < TitlesDialog::kEdits; ++i) {
            EXPECT_TRUE(dialog.edit(i).isEnabled()) << i;
        }
        dialog.edit(15).setText("Last");
        dialog.okButton().click();
        EXPECT_EQ(dialog.titles().count(), 200);  // kept as the recorder sent it
        EXPECT_EQ(dialog.titles().title(15), "Last");
    }
}

TEST(TitlesDialog, OkWritesWholeCharactersOfAtMost32Bytes) {
    struct Case {
        const char* name;
        std::string typed;
        std::string stored;
    };
    const std::string han = "\xE6\x97\xA5";       // 3 bytes, 1 unit
    const std::string eAcute = "\xC3\xA9";        // 2 bytes, 1 unit
    const std::string euro = "\xE2\x82\xAC";      // 3 bytes, 1 unit
    const std::string grin = "\xF0\x9F\x98\x80";  // 4 bytes, 2 units
    // The edit's limit applies first, then the slot's. Sixteen three-byte characters fit the edit
    // but need 48 bytes: ten take 30 and an eleventh would reach 33, so ten stay. Fifteen two-byte
    // characters and a euro also come to 33, so the euro goes. Eight pairs fill both limits
    // exactly, 16 units and 32 bytes. With an "a" in front they make 17 units, the edit cuts the
    // last pair in half, and the half left over must not be stored.
    const Case cases[] = {
        {"plain", "Gate 2", "Gate 2"},
        {"sixteen ASCII", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {"sixteen three-byte characters", repeat(han, 16), repeat(han, 10)},
        {"cut before a character that would pass 32", repeat(eAcute, 15) + euro, repeat(eAcute, 15)},
        {"exactly 32 bytes", repeat(eAcute, 16), repeat(eAcute, 16)},
        {"pairs kept whole", repeat(grin, 8), repeat(grin, 8)},
        {"a pair split by the edit's limit", "a" + repeat(grin, 8), "a" + repeat(grin, 7)},
        {"emptied", "", ""},
    };
    FrenchTexts texts;
    TitleInfo received = titlesOf(std::size(cases));
    // No byte of the slot is zero, so even clearing it or writing a terminator would show.
    received.titles[15].fill('\x7f');  // past the count: never touched
    TitlesDialog dialog(received, std::ref(texts));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        dialog.edit(static_cast<int>(i)).setText(qs(cases[i].typed));
    }
    dialog.okButton().click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const TitleInfo& out = dialog.titles();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(out.title(static_cast<int>(i)), cases[i].stored);
        // The rest of the slot is zero, its terminator included.
        const auto& slot = out.titles[i];
        // An old title must not shine through behind a shorter one: the emptied edit's slot held
        // "CAM8" and must now be zero from byte 0.
        for (std::size_t b = cases[i].stored.size(); b < slot.size(); ++b) {
            EXPECT_EQ(slot[b], '\0') << b;
        }
    }
    for (int i = static_cast<int>(std::size(cases)); i < TitleInfo::kTitles; ++i) {
        EXPECT_EQ(out.titles[static_cast<std::size_t>(i)], received.titles[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(TitlesDialog, CancelKeepsTheTitlesAsReceived) {
    FrenchTexts texts;
    const TitleInfo received = titlesOf(4);
    TitlesDialog dialog(received, std::ref(texts));
    // Without this change, a Cancel that wrote the edits back would leave the same bytes and go
    // unnoticed.
    dialog.edit(0).setText("changed");
    dialog.cancelButton().click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(std::memcmp(&dialog.titles(), &received, sizeof(TitleInfo)), 0);
}

TEST(TitlesDialog, RecorderTitlesAreMendedBeforeTheyAreShown) {
    struct Case {
        const char* name;
        // Raw bytes as they fill the slot. Some literals below are split in two because a hex
        // escape would otherwise take the following "1" or "B" as another digit.
        std::string received;
        QString shown;
    };
    // Ten whole characters take 30 of the 32 bytes; the two left over begin an eleventh and become
    // one U+FFFD together. The encoded surrogate gives one for each of its three bytes. "abc" and
    // seven pairs make 17 units; a cut at 16 would split the last pair, so six pairs stay, 15
    // units in all.
    const Case cases[] = {
        {"a stray byte",
         "Cam\xFF"
         "1",
         QStringLiteral("Cam\uFFFD1")},
        // 32 bytes of three-byte characters end inside the eleventh.
        {"cut inside a character", repeat("\xE6\x97\xA5", 11).substr(0, 32),
         QString(10, QChar(0x65E5)) + QChar(0xFFFD)},
        {"an encoded surrogate",
         "A\xED\xA0\x80"
         "B",
         QStringLiteral("A\uFFFD\uFFFD\uFFFDB")},
        // Longer than an edit holds: cut before the pair that would not fit.
        {"seventeen units", "abc" + repeat("\xF0\x9F\x98\x80", 7),
         QStringLiteral("abc") + QString::fromStdString(repeat("\xF0\x9F\x98\x80", 6))},
    };
    FrenchTexts texts;
    TitleInfo received = titlesOf(static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        received.setTitle(static_cast<int>(i), cases[i].received);
    }
    TitlesDialog dialog(received, std::ref(texts));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(dialog.edit(static_cast<int>(i)).text(), cases[i].shown);
    }
    // Sent back mended, and still valid UTF-8 within 32 bytes.
    dialog.okButton().click();
    // Nothing was typed, yet the bytes change: OK stores the text shown, in which the single stray
    // byte has become the three of U+FFFD, so the title grows from 5 bytes to 7.
    EXPECT_EQ(dialog.titles().title(0),
              "Cam\xEF\xBF\xBD"
              "1");
}

}  // namespace
}  // namespace velmora
