/*
 * Reads a folder's Lnf.xml into maps keyed by id and answers lookups from them. The Lnf
 * constructor runs a temporary Reader, which loads the bytes, parses them into a DOM, copies the
 * root's attributes and then walks the five sections in turn, decoding image files as it meets
 * them. The attribute texts go through the small parsers of lnf_text, which answer a default for
 * bad text instead of failing. Nothing of Xerces outlives the read, and the maps are not changed
 * afterwards, so the lookups depend on the maps alone.
 */
#include "app/lnf/Lnf.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include <cctype>
#include <climits>
#include <optional>

#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/OutsideFile.h"
#include "foundation/Trace.h"

namespace app {

namespace {

namespace xml = xercesc;

// Past this a look-and-feel file or image is not one: it is refused rather than read whole.
constexpr std::size_t kMaxFileBytes = 64 << 20;

// Null and empty text both give an empty string, so an absent attribute and an empty one look the
// same to the callers.
std::string toUtf8(const XMLCh* text) {
    if (text == nullptr || *text == 0) {
        return {};
    }
    const xml::TranscodeToStr utf8(text, "UTF-8");
    return std::string(reinterpret_cast<const char*>(utf8.str()), utf8.length());
}

// XMLCh text of an ASCII name.
std::basic_string<XMLCh> xmlName(std::string_view ascii) {
    return std::basic_string<XMLCh>(ascii.begin(), ascii.end());
}

// Puts the file's path before the reason. Being noreturn, it lets callers use a pointer right
// after their null check without a further return.
[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
    throw foundation::Exception("Exception", 0, file.string() + ": " + reason);
}

// Xerces for the length of one read: started with the locale "en_US" and shut down again.
class XercesSession {
public:
    // Xerces counts its Initialize and Terminate calls, so each session must make exactly one of
    // both; that is why copying is deleted.
    XercesSession() { xml::XMLPlatformUtils::Initialize("en_US"); }
    ~XercesSession() { xml::XMLPlatformUtils::Terminate(); }
    XercesSession(const XercesSession&) = delete;
    XercesSession& operator=(const XercesSession&) = delete;
};

// Without a handler Xerces reports errors only by count, and a missing or malformed file would
// parse into nothing or half a document. The first error stops the parse.
class ThrowingErrorHandler : public xml::ErrorHandler {
public:
    // Warnings do not stop the read, unlike the two kinds of error below.
    void warning(const xml::SAXParseException&) override {}
    void error(const xml::SAXParseException& e) override { throw e; }
    void fatalError(const xml::SAXParseException& e) override { throw e; }
    void resetErrors() override {}
};

// Lnf.xml names no other file: a DOCTYPE's external entity or DTD is refused, so reading the
// file never opens another file or a socket.
class RefusingEntityResolver : public xml::XMLEntityResolver {
public:
    xml::InputSource* resolveEntity(xml::XMLResourceIdentifier* identifier) override {
        // Noted before the throw because the exception's own text does not say which entity was
        // asked for; read() adds it to the message.
        refused = toUtf8(identifier->getSystemId());
        throw xml::SAXException("external entity refused");
    }
    std::optional<std::string> refused;
};

}  // namespace

// ---- attribute texts

namespace lnf_text {

// Text without leading digits gives 0, so an empty attribute counts as 0. For example "  -12px"
// gives -12.
int toInt(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // The cap is one above INT_MAX because that is the magnitude of INT_MIN: "-2147483649" is
        // capped to 2147483648 and negated to INT_MIN. Capping at every digit also keeps the long
        // long from overflowing, however long the text is.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        return static_cast<int>(-value);
    }
    // Without a minus sign the capped value does not fit an int, so it becomes INT_MAX.
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The prefix must have a small x. "0xFF102030" gives that value, "0x80g" stops at the g and gives
// 0x80, and "0x102030" has alpha 0 because no alpha is filled in.
std::uint32_t toArgb(std::string_view text) {
    if (!text.starts_with("0x")) {
        return 0;
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (std::size_t at = 2; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); ++at) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
        // With more than 8 digits the upper ones are shifted out, which is harmless for an
        // unsigned value; the digit count then rejects the whole text.
        value = value << 4 | static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++digits;
    }
    return digits >= 1 && digits <= 8 ? value : 0;
}

// Looks for the words anywhere in the text, in either case: "TopCenter" gives horizontal 1 and
// vertical 0. The first word in the order tested wins, so "left right" is left, and an axis
// without a word stays 0.
LnfAlignment toAlignment(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto has = [&lower](const char* word) { return lower.find(word) != std::string::npos; };
    LnfAlignment alignment;
    alignment.horizontal = has("left") ? 0 : has("center") ? 1 : has("right") ? 2 : 0;
    alignment.vertical = has("top") ? 0 : has("middle") ? 1 : has("bottom") ? 2 : 0;
    return alignment;
}

}  // namespace lnf_text

// ---- reading

// One read of Lnf.xml into an Lnf: the Xerces session, the parser and its handlers live only
// as long as this object.
class Lnf::Reader {
public:
    // Keeps a reference to the Lnf still under construction and fills its private maps directly,
    // which it may do as a nested class.
    Reader(Lnf& lnf, const std::filesystem::path& folder)
        : _lnf(lnf), _folder(folder), _file(folder / "Lnf.xml") {}

    void read() {
        if (!foundation::File::exists(_file.c_str())) {
            fail(_file, "file not found");
        }
        // Declared before the parser and the other Xerces objects so that it is destroyed after
        // them, also when an exception leaves; they must be gone before Terminate runs.
        XercesSession session;
        xml::SecurityManager security;
        // Bounds the entities a document may expand, since entities declared inside the file
        // itself never reach the resolver.
        security.setEntityExpansionLimit(64);
        ThrowingErrorHandler errors;
        RefusingEntityResolver resolver;
        xml::XercesDOMParser parser;
        parser.setValidationScheme(xml::XercesDOMParser::Val_Never);
        parser.setDoNamespaces(false);
        parser.setDoSchema(false);
        parser.setLoadExternalDTD(false);
        // Keeps Xerces from opening an entity by itself where the resolver gives it no source.
        parser.setDisableDefaultEntityResolution(true);
        parser.setXMLEntityResolver(&resolver);
        parser.setSecurityManager(&security);
        parser.setErrorHandler(&errors);
        // Read by us, not by Xerces: a FIFO or a device in its place is refused without waiting.
        std::string text;
        // Passed on as Exception with the same code and text, the type that fail() throws too.
        try {
            text = foundation::readOutsideFile(_file.string(), kMaxFileBytes);
        } catch (const foundation::SystemException& failure) {
            throw foundation::Exception("Exception", failure.getCode(), failure.getMessage());
        }
        // The source refers to the bytes of text without copying them, so text must stay alive and
        // unchanged until the parse is over. The path serves as the document's name.
        const xml::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                            _file.c_str());
        try {
            parser.parse(source);
        } catch (const xml::SAXParseException& e) {
            fail(_file, std::to_string(e.getLineNumber()) + ": " + toUtf8(e.getMessage()));
        } catch (const xml::SAXException& e) {
            fail(_file, toUtf8(e.getMessage()) + (resolver.refused ? " (" + *resolver.refused + ")" : ""));
        } catch (const xml::XMLException& e) {
            fail(_file, std::to_string(e.getSrcLine()) + ": " + toUtf8(e.getMessage()));
        } catch (const xml::DOMException& e) {
            fail(_file, toUtf8(e.getMessage()));
        }
        if (parser.getErrorCount() > 0) {
            fail(_file, "parse errors");
        }
        // The parser owns the document, so the elements are valid only inside this method; the
        // readers below copy what they keep.
        const xml::DOMDocument* document = parser.getDocument();
        const xml::DOMElement* root = document != nullptr ? document->getDocumentElement() : nullptr;
        if (root == nullptr) {
            fail(_file, "no document element");
        }
        // A missing section throws part-way, after earlier maps have been filled. As this runs
        // within the Lnf constructor, no half-filled Lnf reaches a caller.
        readRoot(*root);
        readConstants(section(*root, "constants"));
        readColors(section(*root, "colors"));
        readLayouts(section(*root, "layouts"));
        loadImages(section(*root, "images"));
        loadImageLists(section(*root, "imageLists"));
    }

private:
    static std::string attribute(const xml::DOMElement& element, std::string_view name) {
        return toUtf8(element.getAttribute(xmlName(name).c_str()));
    }
    static int number(const xml::DOMElement& element, std::string_view name) {
        return lnf_text::toInt(attribute(element, name));
    }

    // The first element of the name anywhere below the document element.
    const xml::DOMElement& section(const xml::DOMElement& root, std::string_view name) const {
        // The list is in document order, so with several elements of the name the first one
        // counts. It holds nothing but elements, which makes the downcast below valid.
        const xml::DOMNodeList* found = root.getElementsByTagName(xmlName(name).c_str());
        const xml::DOMNode* node = found != nullptr ? found->item(0) : nullptr;
        if (node == nullptr) {
            fail(_file, "section \"" + std::string(name) + "\" missing");
        }
        return *static_cast<const xml::DOMElement*>(node);
    }

    // Calls visit with every child element of section, whatever its name.
    template <class Visit>
    static void forEachEntry(const xml::DOMElement& section, Visit visit) {
        for (const xml::DOMNode* node = section.getFirstChild(); node != nullptr;
             node = node->getNextSibling()) {
            // Skips the text nodes that white space between the entries makes, and comments.
            if (node->getNodeType() == xml::DOMNode::ELEMENT_NODE) {
                visit(*static_cast<const xml::DOMElement*>(node));
            }
        }
    }

    void readRoot(const xml::DOMElement& root) {
        _lnf._oem = attribute(root, "oem");
        _lnf._version = attribute(root, "version");
    }

    void readConstants(const xml::DOMElement& section) {
        forEachEntry(section, [this](const xml::DOMElement& entry) {
            // An id that occurs twice keeps its last value, and an entry without an id is filed
            // under 0. The same holds for the colours and layouts.
            _lnf._constants[number(entry, "id")] = number(entry, "value");
        });
    }

    void readColors(const xml::DOMElement& section) {
        forEachEntry(section, [this](const xml::DOMElement& entry) {
            // A malformed colour is stored as 0, fully transparent, and its id counts as present;
            // getColor's opaque black is only for ids that are absent.
            _lnf._colors[number(entry, "id")] = lnf_text::toArgb(attribute(entry, "argb"));
        });
    }

    void readLayouts(const xml::DOMElement& section) {
        forEachEntry(section, [this](const xml::DOMElement& entry) {
            const int id = number(entry, "id");
            _lnf._layouts[id] = {number(entry, "x"), number(entry, "y"), number(entry, "width"),
                                 number(entry, "height")};
            // Filled under the same id as the layout, so hasLayout also tells whether an alignment
            // exists.
            _lnf._alignments[id] = lnf_text::toAlignment(attribute(entry, "align"));
        });
    }

    // The decoded image of a file; null when it cannot be read (anything but a regular file is
    // refused without waiting, with a trace) or decoded. The content decides the format, else
    // the file's suffix.
    static QImage readImage(const std::filesystem::path& path) {
        std::string bytes;
        try {
            bytes = foundation::readOutsideFile(path.string(), kMaxFileBytes);
        } catch (const foundation::SystemException& failure) {
            foundation::traceObject("Lnf", &failure);
            return QImage();
        }
        // Wraps the bytes without copying them, so bytes has to outlive data. The decoded image
        // has its own memory and may be returned.
        const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QImage image = QImage::fromData(data);
        if (image.isNull() && path.has_extension()) {
            // A second try for content that is not recognised by itself. The substr drops the dot,
            // so ".bmp" is tried as "bmp"; has_extension makes sure there is a first character to
            // drop.
            image = QImage::fromData(data, path.extension().string().substr(1).c_str());
        }
        return image;
    }

    // The image file of an entry, or nothing when it does not exist.
    std::optional<std::filesystem::path> imageFile(const xml::DOMElement& entry) const {
        const std::filesystem::path path = _folder / attribute(entry, "file");
        if (!foundation::File::exists(path.c_str())) {
            return std::nullopt;
        }
        return path;
    }

    void loadImages(const xml::DOMElement& section) {
        forEachEntry(section, [this](const xml::DOMElement& entry) {
            const std::optional<std::filesystem::path> path = imageFile(entry);
            if (!path) {
                return;
            }
            QImage image = readImage(*path);
            if (image.isNull()) {
                foundation::tracePrint("Lnf: cannot decode %s\n", path->c_str());
            }
            // Stored even when null, so that getImage can tell a file that did not decode from one
            // that does not exist. A later entry with the same id replaces the image.
            _lnf._images[number(entry, "id")] = std::move(image);
        });
    }

    void loadImageLists(const xml::DOMElement& section) {
        forEachEntry(section, [this](const xml::DOMElement& entry) {
            const std::optional<std::filesystem::path> path = imageFile(entry);
            if (!path) {
                return;
            }
            const QImage strip = readImage(*path);
            if (strip.isNull()) {
                foundation::tracePrint("Lnf: cannot decode %s\n", path->c_str());
            }
            // A null strip still makes a list, with no frames but with the size asked for, so
            // getImageList answers non-null. The frames are copies, and the strip can go when this
            // entry is done.
            _lnf._imageLists[number(entry, "id")] = std::make_unique<ImageList>(
                strip, number(entry, "cx"), number(entry, "cy"), number(entry, "count"));
        });
    }

    Lnf& _lnf;
    std::filesystem::path _folder;
    std::filesystem::path _file;
};

Lnf::Lnf(const std::filesystem::path& folder) {
    // The Reader lives for this statement only. Its exceptions leave the constructor, so an Lnf
    // that exists has been read completely.
    Reader(*this, folder).read();
}

Lnf::~Lnf() = default;

int Lnf::getConstant(int id) const {
    const auto found = _constants.find(id);
    if (found == _constants.end()) {
        foundation::tracePrint("Lnf: No constant found. (ID=%d)", id);
        // A stored constant may be 0 as well; hasConstant tells the two apart, without a trace.
        return 0;
    }
    return found->second;
}

std::uint32_t Lnf::getColor(int id) const {
    const auto found = _colors.find(id);
    if (found == _colors.end()) {
        foundation::tracePrint("Lnf: No color found. (ID=%d)", id);
        return 0xFF000000;
    }
    return found->second;
}

LnfLayout Lnf::getLayout(int id) const {
    const auto found = _layouts.find(id);
    if (found == _layouts.end()) {
        foundation::tracePrint("Lnf: No layout found. (ID=%d)\n", id);
        return {};
    }
    return found->second;
}

LnfAlignment Lnf::getAlignment(int id) const {
    const auto found = _alignments.find(id);
    if (found == _alignments.end()) {
        foundation::tracePrint("Lnf: No alignment found. (ID=%d)\n", id);
        return {};
    }
    return found->second;
}

const QImage* Lnf::getImage(int id) const {
    const auto found = _images.find(id);
    if (found == _images.end()) {
        foundation::tracePrint("Lnf: No image found. (ID=%d)\n", id);
        return nullptr;
    }
    // Map elements do not move and the map is not changed after the constructor, so the address
    // holds for the life of the Lnf.
    return &found->second;
}

const ImageList* Lnf::getImageList(int id) const {
    const auto found = _imageLists.find(id);
    if (found == _imageLists.end()) {
        foundation::tracePrint("Lnf: No image list found. (ID=%d)\n", id);
        return nullptr;
    }
    // The map keeps ownership; the caller must not delete the list.
    return found->second.get();
}

qsizetype Lnf::decodedImageBytes() const {
    qsizetype bytes = 0;
    for (const auto& [id, image] : _images) {
        // A null image adds 0. The strips are not counted, as only their frames are kept.
        bytes += image.sizeInBytes();
    }
    for (const auto& [id, list] : _imageLists) {
        bytes += list->byteCount();
    }
    return bytes;
}

}  // namespace app
