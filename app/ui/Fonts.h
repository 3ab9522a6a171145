#pragma once

#include <QFont>
#include <QString>
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>

#include "foundation/thread/Mutex.h"

namespace app {

// One language group's seven fonts, sizes in pixels: 0-3 the face at 12 (Japanese 11) regular,
// bold, italic, bold italic; 4 and 5 the pixel font "PF Tempesta Seven" at 8 from the
// folder's pf_tempesta_seven.ttf, two separate objects; 6 the face at 18 bold. A face or a font
// file that is missing gives the system's generic sans family instead. Made on the UI thread;
// the fonts stay as made.
class Fonts {
public:
    static constexpr int count = 7;
    static constexpr const char* pixelFamily = "PF Tempesta Seven";
    static constexpr const char* pixelFile = "pf_tempesta_seven.ttf";

    virtual ~Fonts() = default;
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // Index 0 to 6; null for any other.
    const QFont* font(int index) const;

protected:
    Fonts(const std::filesystem::path& folder, const QString& face, int size);

private:
    std::array<std::unique_ptr<QFont>, count> _font;
};

class WesternFonts final : public Fonts {
public:
    explicit WesternFonts(const std::filesystem::path& folder)
        : Fonts(folder, QStringLiteral("Segoe UI"), 12) {}
};

class KoreanFonts final : public Fonts {
public:
    explicit KoreanFonts(const std::filesystem::path& folder)
        : Fonts(folder, QStringLiteral("Malgun Gothic"), 12) {}
};

class JapaneseFonts final : public Fonts {
public:
    explicit JapaneseFonts(const std::filesystem::path& folder)
        : Fonts(folder, QStringLiteral("Meiryo"), 11) {}
};

class ChineseTraditionalFonts final : public Fonts {
public:
    explicit ChineseTraditionalFonts(const std::filesystem::path& folder)
        : Fonts(folder, QStringLiteral("JhengHei"), 12) {}
};

class ChineseSimplifiedFonts final : public Fonts {
public:
    explicit ChineseSimplifiedFonts(const std::filesystem::path& folder)
        : Fonts(folder, QStringLiteral("YaHei"), 12) {}
};

// The process's font sets, one slot per display language (16), slot 0 the Western set that
// init makes. setLanguage makes a slot's set on its first use and selects it, under the
// factory's mutex; readers take currentFonts without the lock, from the UI thread. Sets are
// never remade. They are released when the application object goes, as QFont must not outlive
// it; fonts handed out are valid until then.
class FontFactory {
public:
    static constexpr int slotCount = 16;

    static FontFactory& getInstance();

    FontFactory() = default;
    ~FontFactory();
    FontFactory(const FontFactory&) = delete;
    FontFactory& operator=(const FontFactory&) = delete;

    void init(const std::filesystem::path& folder);
    void setLanguage(int lcid);
    // The set of the current slot; never null once init ran.
    const Fonts* currentFonts() const;
    int currentSlot() const { return _current.load(std::memory_order_acquire); }
    // The slot a language's set lives in; 0 for a language without one of its own.
    static int slotOf(int lcid);
    // Drops every set; the application object's end calls it.
    void release();

private:
    static std::unique_ptr<Fonts> makeSet(int slot, const std::filesystem::path& folder);

    // Held while a set is made or dropped (making one builds Qt fonts, so not a leaf lock).
    // currentFonts reads the sets without it: a set is made before _current names its slot.
    mutable foundation::Mutex _mutex;
    std::array<std::unique_ptr<Fonts>, slotCount> _sets;
    std::atomic<int> _current{0};
    std::filesystem::path _folder GUARDED_BY(_mutex);
};

}  // namespace app
