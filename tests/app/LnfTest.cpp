/*
 * Runs the look-and-feel reader against files written into scratch folders and checks what it
 * hands back. lnfXml() wraps one fixed block of constants, colours and layouts around the image
 * entries a test supplies, so a test alters just the piece it is about. The LnfFolder fixture adds
 * real, absent and damaged pictures beside that XML; the plain tests build their own folders for
 * input that must be refused. Reading happens in the Lnf constructor, so a refusal shows as an
 * exception there, while a bad picture leaves the object usable. The last test goes one layer up,
 * to LnfIdentifier, which reads the same XML and passes its oem text on to an OemIdentifier.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <climits>
#include <filesystem>
#include <string>

#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIdentifier.h"
#include "foundation/Exception.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SpecialFiles.h"

namespace app {
namespace {

using testing::ScratchFolder;
using testing::writeFile;

// Each entry stands for one parsing rule, and the tables in
// ReadsNumbersColoursAndLayoutsAsTheFileRulesSay hold the answers by id. Changing a value here
// means changing its row there. Id 8 appears twice among the colours on purpose, to settle which
// of two duplicates counts.
constexpr const char* kSections =
    "<constants>\n"
    "  <constant id='1' value='42'/>\n"
    "  <constant id=' 2' value=' 12px'/>\n"
    "  <constant id='3' value='-3'/>\n"
    "  <constant id='4' value='99999999999'/>\n"
    "  <constant id='5' value='-99999999999'/>\n"
    "  <!-- a comment is not an entry -->\n"
    "  <anything id='6'/>\n"
    "</constants>\n"
    "<colors>\n"
    "  <color id='1' argb='0xFF102030'/>\n"
    "  <color id='2' argb='0XFF102030'/>\n"
    "  <color id='3' argb='ff00ff00'/>\n"
    "  <color id='4' argb='0xZZ'/>\n"
    "  <color id='5' argb='0x1f'/>\n"
    "  <color id='6' argb='0x80ff00ffjunk'/>\n"
    "  <color id='7' argb='0x123456789'/>\n"
    "  <color id='8' argb='0x11111111'/>\n"
    "  <color id='8' argb='0x22222222'/>\n"
    "</colors>\n"
    "<layouts>\n"
    "  <layout id='1' x='1' y='2' width='30' height='40' align='center middle'/>\n"
    "  <layout id='2' x='5' y='6' height='7' align=''/>\n"
    "  <layout id='3' align='Right Bottom'/>\n"
    "  <layout id='4' align='middle'/>\n"
    "</layouts>\n";

// Both arguments go in as raw XML and may be empty, which leaves the two sections present but
// without entries. Other tests search the result for texts such as "<colors>", "<lnf " and
// "oem='BLANK11'", so these must keep their exact spelling.
std::string lnfXml(const std::string& images, const std::string& imageLists) {
    return "<?xml version='1.0' encoding='UTF-8'?>\n<lnf oem='BLANK11' version='1.2'>\n" +
           std::string(kSections) + "<images>\n" + images + "</images>\n<imageLists>\n" + imageLists +
           "</imageLists>\n</lnf>\n";
}

// Fully opaque, because a pixel of a Format_RGB32 image reads back with alpha 0xFF.
constexpr QRgb kMagenta = 0xFFFF00FF;

// A strip of frames of 4 × 3: frame i filled with colour (i + 1) * 40 in red, its top-left pixel
// magenta.
QImage strip(int frames) {
    // Three frames make a picture 12 pixels wide and 3 high, with red at 40, 80 and 120. qRgb
    // keeps the low eight bits of a channel, so beyond six frames the red would wrap (7 * 40 =
    // 280).
    QImage image(4 * frames, 3, QImage::Format_RGB32);
    for (int i = 0; i < frames; ++i) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                image.setPixel(i * 4 + x, y, qRgb((i + 1) * 40, 10, 20));
            }
        }
        // Must follow the fill, which would otherwise paint over the marked corner.
        image.setPixel(i * 4, 0, kMagenta);
    }
    return image;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own folder and
// freshly written files.
class LnfFolder : public ::testing::Test {
protected:
    void SetUp() override {
        QImage picture(5, 6, QImage::Format_RGB32);
        picture.fill(Qt::green);
        ASSERT_TRUE(picture.save(QString::fromStdString(_folder.file("picture.png")), "PNG"));
        ASSERT_TRUE(strip(3).save(QString::fromStdString(_folder.file("strip.bmp")), "BMP"));
        // A correct PNG signature followed by text: the file is recognisable as PNG, yet there is
        // no image to decode.
        writeFile(_folder.file("broken.png"), "\x89PNG\r\n\x1a\nnot really");
        // The three images are in turn good, absent and undecodable. Image list 2 asks for 5
        // frames of 4 pixels, 20 in all, from a strip that is only 12 wide.
        writeFile(_folder.file("Lnf.xml"),
                  lnfXml("  <image id='1' file='picture.png'/>\n"
                         "  <image id='2' file='absent.png'/>\n"
                         "  <image id='3' file='broken.png'/>\n",
                         "  <imageList id='1' file='strip.bmp' cx='4' cy='3' count='3'/>\n"
                         "  <imageList id='2' file='strip.bmp' cx='4' cy='3' count='5'/>\n"
                         "  <imageList id='3' file='absent.bmp' cx='4' cy='3' count='1'/>\n"));
    }

    ScratchFolder _folder;
};

TEST_F(LnfFolder, ReadsNumbersColoursAndLayoutsAsTheFileRulesSay) {
    const Lnf lnf(_folder.path());
    EXPECT_EQ(lnf.getOem(), "BLANK11");
    EXPECT_EQ(lnf.getVersion(), "1.2");

    // Leading blanks and trailing text are tolerated (' 12px' gives 12), and numbers too large for
    // an int stop at its limits. Entry 6 has no value and reads as 0, the same answer as for the
    // unknown id 99.
    const struct {
        int id;
        int value;
    } constants[] = {{1, 42}, {2, 12}, {3, -3}, {4, INT_MAX}, {5, INT_MIN}, {6, 0}, {99, 0}};
    for (const auto& c : constants) {
        EXPECT_EQ(lnf.getConstant(c.id), c.value) << "constant " << c.id;
    }
    // Since both read as 0, only hasConstant() tells an entry without a value from an id that is
    // not there. It also shows that the element's name does not matter, as entry 6 is written
    // <anything>.
    EXPECT_TRUE(lnf.hasConstant(6));

    // The prefix has to be a lower-case 0x: '0XFF102030' and 'ff00ff00' both give 0. Fewer than
    // eight digits are accepted (0x1f), nine give 0, and text after the eighth digit is dropped
    // when it is no digit. Of the duplicate id 8 the later entry wins. An unknown id answers
    // opaque black, not the 0 of an unreadable value.
    const struct {
        int id;
        std::uint32_t argb;
    } colours[] = {{1, 0xFF102030}, {2, 0}, {3, 0},          {4, 0},          {5, 0x1F},
                   {6, 0x80FF00FF}, {7, 0}, {8, 0x22222222}, {99, 0xFF000000}};
    for (const auto& c : colours) {
        EXPECT_EQ(lnf.getColor(c.id), c.argb) << "colour " << c.id;
    }

    // Alignment counts 0, 1, 2 from left to right and from top to bottom, without regard to case:
    // 'Right Bottom' is {2, 2}. A lone 'middle' sets just the vertical part, giving {0, 1}.
    // Missing numbers are 0, as the width of layout 2 shows.
    const struct {
        int id;
        LnfLayout layout;
        LnfAlignment alignment;
    } layouts[] = {{1, {1, 2, 30, 40}, {1, 1}},
                   {2, {5, 6, 0, 7}, {0, 0}},
                   {3, {0, 0, 0, 0}, {2, 2}},
                   {4, {0, 0, 0, 0}, {0, 1}},
                   {99, {0, 0, 0, 0}, {0, 0}}};
    for (const auto& c : layouts) {
        const LnfLayout layout = lnf.getLayout(c.id);
        EXPECT_EQ(layout.x, c.layout.x) << "layout " << c.id;
        EXPECT_EQ(layout.y, c.layout.y) << "layout " << c.id;
        EXPECT_EQ(layout.width, c.layout.width) << "layout " << c.id;
        EXPECT_EQ(layout.height, c.layout.height) << "layout " << c.id;
        EXPECT_EQ(lnf.getAlignment(c.id).horizontal, c.alignment.horizontal) << "layout " << c.id;
        EXPECT_EQ(lnf.getAlignment(c.id).vertical, c.alignment.vertical) << "layout " << c.id;
    }
}

// Two kinds of nothing are kept apart: a null pointer when the file is absent, and a pointer to a
// null QImage when the file is there but cannot be decoded. Callers need both checks.
TEST_F(LnfFolder, LoadsImagesSkipsMissingFilesAndKeepsUndecodableOnesNull) {
    const Lnf lnf(_folder.path());
    ASSERT_NE(lnf.getImage(1), nullptr);
    EXPECT_EQ(lnf.getImage(1)->size(), QSize(5, 6));
    EXPECT_EQ(lnf.getImage(1)->pixel(0, 0), QColor(Qt::green).rgb());
    EXPECT_EQ(lnf.getImage(2), nullptr);
    ASSERT_NE(lnf.getImage(3), nullptr);
    EXPECT_TRUE(lnf.getImage(3)->isNull());
    EXPECT_EQ(lnf.getImageList(3), nullptr);
    EXPECT_EQ(lnf.getImageList(99), nullptr);
    EXPECT_GT(lnf.decodedImageBytes(), 0);
}

TEST_F(LnfFolder, ImageListsCutFramesAndMakeMagentaTransparent) {
    const Lnf lnf(_folder.path());
    // Points into lnf, so it may be used only while that object lives.
    const ImageList* list = lnf.getImageList(1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->size(), QSize(4, 3));
    EXPECT_EQ(list->image(0).size(), QSize(4, 3));
    for (int i = 0; i < list->count(); ++i) {
        const QImage& frame = list->image(i);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                // The marked corner must become 0 as a whole, colour as well as alpha, and the
                // other pixels must stay opaque. In frame 2 they are (120, 10, 20, 255).
                const QRgb expected = x == 0 && y == 0 ? 0u : qRgba((i + 1) * 40, 10, 20, 255);
                EXPECT_EQ(frame.pixel(x, y), expected) << "frame " << i << " at " << x << "," << y;
            }
        }
    }
    // An index past either end yields a null image instead of an error.
    EXPECT_TRUE(list->image(3).isNull());
    EXPECT_TRUE(list->image(-1).isNull());

    // A strip narrower than cx × count gives the frames it holds.
    const ImageList* shorter = lnf.getImageList(2);
    ASSERT_NE(shorter, nullptr);
    // 12 pixels of strip divided by 4 per frame leave 3 frames, not the 5 the entry claims.
    EXPECT_EQ(shorter->count(), 3);
}

struct BrokenCase {
    const char* name;
    std::string content;  // empty: no file at all
    // A bare ":" asks only that the message has a colon, which leaves the parser's own wording
    // open.
    const char* reason;   // part of the message
};

TEST(Lnf, BrokenFilesThrowWithTheFileAndTheReason) {
    const std::string whole = lnfXml("", "");
    std::string random(2048, '\0');
    for (std::size_t i = 0; i < random.size(); ++i) {
        // Computed from the index, so the bytes look random but are the same on each run and a
        // failure can be repeated.
        random[i] = static_cast<char>((i * 2654435761u) >> 11);
    }
    std::string noColors = whole;
    // Cuts from the opening tag through the closing one; 9 is the length of "</colors>". The rest
    // stays well-formed, so the reader must notice the missing section itself.
    noColors.replace(noColors.find("<colors>"), noColors.find("</colors>") + 9 - noColors.find("<colors>"),
                     "");
    // "empty document" still holds an XML declaration, because empty content would mean that no
    // file is written.
    const BrokenCase cases[] = {
        {"missing file", "", "not found"},
        {"truncated file", whole.substr(0, whole.size() / 2), ":"},
        {"random bytes", random, ":"},
        {"missing section", noColors, "section \"colors\" missing"},
        {"empty document", "<?xml version='1.0'?>\n", ":"},
    };
    for (const BrokenCase& c : cases) {
        ScratchFolder folder;
        if (!c.content.empty()) {
            writeFile(folder.file("Lnf.xml"), c.content);
        }
        try {
            const Lnf lnf(folder.path());
            // Reached only when the constructor did not throw; without it a file wrongly accepted
            // would pass the test silently.
            ADD_FAILURE() << c.name << " was read";
        } catch (const foundation::Exception& e) {
            const std::string message = e.getMessage();
            EXPECT_NE(message.find(folder.file("Lnf.xml")), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
        }
    }
}

// Lnf.xml, or an image it names, that is not a regular file: refused at once (a FIFO would hold
// the start-up for ever), Lnf.xml with the path and what it is, an image as one that cannot be
// decoded.
TEST(Lnf, ASpecialFileIsRefusedAtOnceNamingIt) {
    // Declared outside the loop so that the special files stay in place while the links made below
    // point at them.
    ScratchFolder specials;
    for (const foundation::testing::SpecialFile& file :
         foundation::testing::makeSpecialFiles(specials.path())) {
        ScratchFolder folder;
        // The link gives the special file the name the reader looks for. The message must then
        // name this path, not the link's target.
        std::filesystem::create_symlink(file.path, folder.file("Lnf.xml"));
        try {
            const Lnf lnf(folder.path());
            ADD_FAILURE() << file.what << " was read";
        } catch (const foundation::Exception& e) {
            const std::string message = e.getMessage();
            EXPECT_NE(message.find(folder.file("Lnf.xml")), std::string::npos)
                << file.what << ": " << message;
            EXPECT_NE(message.find(file.named), std::string::npos) << file.what << ": " << message;
        }

        ScratchFolder images;
        std::filesystem::create_symlink(file.path, images.file("picture.png"));
        std::filesystem::create_symlink(file.path, images.file("strip.bmp"));
        writeFile(images.file("Lnf.xml"),
                  lnfXml("  <image id='1' file='picture.png'/>\n",
                         "  <imageList id='1' file='strip.bmp' cx='4' cy='3' count='3'/>\n"));
        // No try here: an image that is refused must not stop the rest from being read, so a throw
        // would fail the test.
        const Lnf lnf(images.path());
        ASSERT_NE(lnf.getImage(1), nullptr) << file.what;
        EXPECT_TRUE(lnf.getImage(1)->isNull()) << file.what;
    }
}

TEST(Lnf, AnExternalEntityIsRefusedAndItsFileNeverRead) {
    // In an attribute the XML rules forbid it; in content the resolver refuses it.
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } placements[] = {{"attribute", "oem='BLANK11'", "oem='&secret;'"},
                      {"content", "<constants>", "<constants>&secret;"}};
    for (const auto& placement : placements) {
        ScratchFolder folder;
        // Written as a valid constant, so if the text were ever expanded, constant 9 would read 7
        // and the failure message would show it.
        writeFile(folder.file("secret.txt"), "<constant id='9' value='7'/>SECRET-TEXT");
        std::string xml = lnfXml("", "");
        xml.replace(xml.find(placement.from), std::string_view(placement.from).size(), placement.to);
        // The document type has to stand between the XML declaration and the root element. It
        // declares the entity, so the reference is not refused merely for being undefined.
        xml.insert(xml.find("<lnf "), "<!DOCTYPE lnf [<!ENTITY secret SYSTEM 'secret.txt'>]>\n");
        writeFile(folder.file("Lnf.xml"), xml);
        try {
            const Lnf lnf(folder.path());
            ADD_FAILURE() << placement.name << ": read with oem " << lnf.getOem() << ", constant 9 "
                          << lnf.getConstant(9);
        } catch (const foundation::Exception& e) {
            const std::string message = e.getMessage();
            EXPECT_NE(message.find(folder.file("Lnf.xml")), std::string::npos)
                << placement.name << ": " << message;
            EXPECT_EQ(message.find("SECRET-TEXT"), std::string::npos) << placement.name << ": " << message;
        }
    }
}

// The look and feel is kept even though init() throws, so a caller that catches the exception can
// still use getLnf(). The OEM part stays unset, with code 0.
TEST(LnfIdentifier, KeepsTheLnfAlsoWhenTheOemTextIsRefused) {
    ScratchFolder folder;
    std::string xml = lnfXml("", "");
    xml.replace(xml.find("BLANK11"), 7, "BLANK13");
    writeFile(folder.file("Lnf.xml"), xml);
    OemIdentifier oems;
    LnfIdentifier identifier(oems);
    SetupDefaults defaults;
    OemFactory factory(Program::Monitoring, defaults);
    EXPECT_THROW(identifier.init(factory, folder.path()), foundation::Exception);
    ASSERT_NE(identifier.getLnf(), nullptr);
    EXPECT_EQ(identifier.getLnf()->getOem(), "BLANK13");
    EXPECT_EQ(oems.getCode(), 0u);

    // init() may be called again after a failure and reads the folder afresh.
    writeFile(folder.file("Lnf.xml"), lnfXml("", ""));
    identifier.init(factory, folder.path());
    EXPECT_EQ(oems.getCode(), static_cast<std::uint32_t>(kOemBLANK11));
    // Clears the OemIdentifier handed in at construction too, not just the identifier's own Lnf.
    identifier.reset();
    EXPECT_EQ(identifier.getLnf(), nullptr);
    EXPECT_EQ(oems.getOem(), nullptr);
}

}  // namespace
}  // namespace app
