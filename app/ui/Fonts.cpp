/*
 * Builds the interface's font sets and hands out the one for the current language. init() keeps
 * the folder and makes slot 0; setLanguage() maps a language number to a slot, fills an empty slot
 * and then publishes its number in _current, which currentFonts() reads without the lock. A
 * missing face or an unreadable pixel font file ends in the system's general family, so a set
 * still gets its seven fonts. Sets last until release(), which the end of the application object
 * triggers.
 */
#include "app/ui/Fonts.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QStringList>
#include <cassert>
#include <cerrno>
#include <string>

#include "foundation/OutsideFile.h"
#include "foundation/Trace.h"

namespace app {
namespace {

QString genericFamily() {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QString installedOr(const QString& face, const QStringList& families) {
    return families.contains(face) ? face : genericFamily();
}

// Each set adds the file again, as each set has its own private collection; Qt answers the
// families the file holds.
QString pixelFamilyFrom(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / Fonts::pixelFile;
    // Read by us: a FIFO or a device in its place is refused without waiting.
    int id = -1;
    try {
        constexpr std::size_t kMaxFontBytes = 64 << 20;
        // The limit passed is 64 MiB (64 << 20 bytes). A failure leaves id at -1, which gives no
        // families and so the generic one.
        const std::string bytes = foundation::readOutsideFile(file.string(), kMaxFontBytes);
        id = QFontDatabase::addApplicationFontFromData(
            QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    } catch (const foundation::SystemException& failure) {
        // A missing file is an expected case and goes untraced; other read failures are traced.
        if (failure.getCode() != ENOENT) {
            foundation::traceObject("Fonts", &failure);
        }
    }
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
    return families.contains(QLatin1String(Fonts::pixelFamily)) ? QString::fromLatin1(Fonts::pixelFamily)
                                                                : genericFamily();
}

std::unique_ptr<QFont> makeFont(const QString& family, int pixels, bool bold, bool italic) {
    auto font = std::make_unique<QFont>(family);
    // Pixels, not points, so the size does not depend on the screen's DPI.
    font->setPixelSize(pixels);
    font->setBold(bold);
    font->setItalic(italic);
    return font;
}

}  // namespace

Fonts::Fonts(const std::filesystem::path& folder, const QString& face, int size) {
    const QString pixel = pixelFamilyFrom(folder);
    const QString family = installedOr(face, QFontDatabase::families());
    _font[0] = makeFont(family, size, false, false);
    _font[1] = makeFont(family, size, true, false);
    _font[2] = makeFont(family, size, false, true);
    _font[3] = makeFont(family, size, true, true);
    _font[4] = makeFont(pixel, 8, false, false);
    _font[5] = makeFont(pixel, 8, false, false);
    _font[6] = makeFont(family, 18, true, false);
}

const QFont* Fonts::font(int index) const {
    return index >= 0 && index < count ? _font[static_cast<std::size_t>(index)].get() : nullptr;
}

FontFactory& FontFactory::getInstance() {
    static FontFactory factory;
    return factory;
}

FontFactory::~FontFactory() {
    release();
}

// Slots 5 to 15 have no face of their own: 1045 gives slot 5, for which makeSet() builds a
// separate Western set. An unlisted number shares slot 0.
int FontFactory::slotOf(int lcid) {
    switch (lcid) {
        case 1042:
            return 1;
        case 1041:
            return 2;
        case 1028:
            return 3;
        case 2052:
            return 4;
        case 1045:
            return 5;
        case 1040:
            return 6;
        case 1049:
            return 7;
        case 1055:
            return 8;
        case 3082:
            return 9;
        case 1031:
            return 10;
        case 1048:
            return 11;
        case 1032:
            return 12;
        case 1054:
            return 13;
        case 1035:
            return 14;
        case 1036:
            return 15;
        default:
            return 0;
    }
}

std::unique_ptr<Fonts> FontFactory::makeSet(int slot, const std::filesystem::path& folder) {
    switch (slot) {
        case 1:
            return std::make_unique<KoreanFonts>(folder);
        case 2:
            return std::make_unique<JapaneseFonts>(folder);
        case 3:
            return std::make_unique<ChineseTraditionalFonts>(folder);
        case 4:
            return std::make_unique<ChineseSimplifiedFonts>(folder);
        default:
            return std::make_unique<WesternFonts>(folder);
    }
}

void FontFactory::init(const std::filesystem::path& folder) {
    {
        // init() goes before setLanguage(), because later sets are made from the folder kept here.
        foundation::MutexLock lock(_mutex);
        _folder = folder;
        _sets[0] = std::make_unique<WesternFonts>(folder);
    }
    // QFont must not outlive the application object, which ends before static objects do.
    static bool releaseRegistered = false;
    // Registered once and for the shared instance alone, since the routine reaches its factory
    // through getInstance().
    if (this == &getInstance() && !releaseRegistered) {
        releaseRegistered = true;
        qAddPostRoutine([] { FontFactory::getInstance().release(); });
    }
}

void FontFactory::setLanguage(int lcid) {
    foundation::MutexLock lock(_mutex);
    const int slot = slotOf(lcid);
    auto& set = _sets[static_cast<std::size_t>(slot)];
    // Slot 0 is left to init(), so a call before it makes no Western set here.
    if (set == nullptr && slot != 0) {
        set = makeSet(slot, _folder);
    }
    // Stored last: the release here pairs with the acquire in currentFonts(), so a reader that
    // sees the new number also sees the finished set.
    _current.store(slot, std::memory_order_release);
}

const Fonts* FontFactory::currentFonts() const {
    const Fonts* set = _sets[static_cast<std::size_t>(_current.load(std::memory_order_acquire))].get();
    // Null is accepted just while slot 0 is empty, which is before init() and after release().
    assert(set != nullptr || _sets[0] == nullptr);
    return set;
}

void FontFactory::release() {
    foundation::MutexLock lock(_mutex);
    // _current keeps its number, so currentFonts() answers null from here on.
    for (auto& set : _sets) {
        set.reset();
    }
}

}  // namespace app
