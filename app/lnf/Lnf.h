#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/lnf/ImageList.h"

namespace app {

// A rectangle of the look-and-feel file's layouts.
struct LnfLayout {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Horizontal 0 left, 1 center, 2 right; vertical 0 top, 1 middle, 2 bottom.
struct LnfAlignment {
    int horizontal = 0;
    int vertical = 0;
};

// The programs' look: constants, colours, layouts, images and image lists of Lnf.xml in one
// folder, keyed by the ids of LnfIds.h, and the edition's "oem" and "version" texts.
//
// The file is read once, in the constructor, with Xerces-C's DOM parser, validation off; it
// never opens another file or a socket (external entities are refused). A missing, unreadable
// or malformed file, a missing document element or a missing section throws Exception naming the
// file and the line or the section. Images are QImages (no display needed); a missing image file
// leaves its id absent, one that does not decode is kept as a null image.
//
// Lookups of missing ids trace and answer a default. Pointers answered stay valid and owned by
// the Lnf for its life. UI thread only.
class Lnf {
public:
    explicit Lnf(const std::filesystem::path& folder);
    ~Lnf();
    Lnf(const Lnf&) = delete;
    Lnf& operator=(const Lnf&) = delete;

    const std::string& getOem() const { return _oem; }
    const std::string& getVersion() const { return _version; }

    // 0 when missing.
    int getConstant(int id) const;
    // ARGB; opaque black when missing.
    std::uint32_t getColor(int id) const;
    // All 0 when missing.
    LnfLayout getLayout(int id) const;
    // (0, 0) when missing.
    LnfAlignment getAlignment(int id) const;
    // Null when missing; a null QImage when the file did not decode.
    const QImage* getImage(int id) const;
    // Null when missing.
    const ImageList* getImageList(int id) const;

    bool hasConstant(int id) const { return _constants.contains(id); }
    bool hasColor(int id) const { return _colors.contains(id); }
    bool hasLayout(int id) const { return _layouts.contains(id); }
    bool hasImage(int id) const { return _images.contains(id); }
    bool hasImageList(int id) const { return _imageLists.contains(id); }

    // Bytes of every decoded image and image-list frame.
    qsizetype decodedImageBytes() const;

private:
    class Reader;

    std::string _oem;
    std::string _version;
    std::map<int, int> _constants;
    std::map<int, std::uint32_t> _colors;
    std::map<int, LnfLayout> _layouts;
    std::map<int, LnfAlignment> _alignments;
    std::map<int, QImage> _images;
    std::map<int, std::unique_ptr<ImageList>> _imageLists;
};

// The colour of the id in the look, or 0 without a look (a window made before the look is read,
// or in a test without one).
inline std::uint32_t lookColor(const Lnf* lnf, int id) {
    return lnf != nullptr ? lnf->getColor(id) : 0;
}

// Parsing rules of the file's attribute texts, exposed for their tests.
namespace lnf_text {
// As atoi reads: leading white space, a sign, digits up to the first other character; saturated
// to 32 bits instead of overflowing.
int toInt(std::string_view text);
// "0x" and 1 to 8 hexadecimal digits, read up to the first other character; anything else 0.
std::uint32_t toArgb(std::string_view text);
LnfAlignment toAlignment(std::string_view text);
}  // namespace lnf_text

}  // namespace app
