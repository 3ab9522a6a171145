/*
 * Shows the four texts of a site in a painted box and, below it, a skinned list of text-in lines.
 * The panel keeps only the site texts itself; lines and mode changes go to a TextInIntake, which
 * drives the list through ITextInList, while the list reports clicks back through a callback.
 * create() makes the list first and then the intake that works on it, so a line or mode call that
 * comes earlier finds no intake and does nothing. Painting is buffered: paintEvent() hands over to
 * the base, and paint() draws the content.
 */
#include "monitor/qt/TextInPanel.h"

#include <QMouseEvent>
#include <QResizeEvent>

#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "monitor/qt/QtText.h"
#include "monitor/qt/ToolPanelLook.h"

namespace monitor {

namespace {

namespace lnfIds = app::lnf_ids;

constexpr std::array<std::string_view, 4> kTextInSiteKeys{"IDS_SITE", "IDS_ADDRESS", "IDS_DESCRIPTION",
                                                          "IDS_CAMERA"};

std::uint32_t listColor(const app::Lnf* lnf, int id) {
    return lnf != nullptr ? lnf->getColor(id) : 0;
}

}  // namespace

// An index past the end appends: 7 in a list of 3 rows is cut to 3, the place after the last row.
void TextInListBox::insert(int index, std::string_view text) {
    insertItem(std::min(index, itemCount()), qtText(text));
}

void TextInListBox::remove(int index) {
    deleteItem(index);
}

void TextInListBox::removeAll() {
    deleteAllItems();
}

void TextInListBox::unselectAll() {
    clearSelection();
}

void TextInListBox::showLastRow() {
    scrollToBottom();
}

void TextInListBox::showFirstRow() {
    scrollToTop();
}

void TextInListBox::scrollOneRowDown() {
    scroll(Qt::Vertical, app::ScrollAction::lineDown);
}

// The narrow column and the vertical scroll bar together fill the list's 287 pixels. The wide
// column, 490, reaches beyond the list to give long lines room.
void TextInListBox::setWide(bool wide) {
    setColumnWidth(0,
                   wide ? TextInPanel::kWideColumn : TextInPanel::kListRect.width() - bars().verticalWidth());
}

void TextInListBox::mousePressEvent(QMouseEvent* event) {
    app::ListBox::mousePressEvent(event);
    // A click on no row takes the selection away, as the recorder's list control does.
    if (itemAt(event->position().toPoint()) == nullptr) {
        clearSelection();
    }
    // Calling an empty std::function throws, hence the test. The callback runs last, so it sees
    // the selection as this click left it.
    if (_onClick) {
        _onClick();
    }
}

TextInPanel::TextInPanel(Parts parts) : _parts(std::move(parts)) {}

TextInPanel::~TextInPanel() = default;

void TextInPanel::create(int left, int width, int top, int height, QWidget* parent) {
    setObjectName(QStringLiteral("textInPanel"));
    createWindow(parent, kControlId, QRect(left, top, width, height));
    const app::Lnf* lnf = _parts.lnf;
    _listStyle.color(0) = listColor(lnf, lnfIds::colors::kTextInListBackground);
    _listStyle.color(1) = listColor(lnf, lnfIds::colors::kTextInListText);
    _listStyle.color(2) = listColor(lnf, lnfIds::colors::kTextInListSelection);
    _listStyle.color(3) = listColor(lnf, lnfIds::colors::kTextInListSelectionText);
    _listStyle.color(4) = listColor(lnf, lnfIds::colors::kTextInListBackground);
    _listStyle.color(5) = listColor(lnf, lnfIds::colors::kTextInListFrame);
    _listStyle.font(6) = panelFont();
    // Image n of each style is entry n of that bar's own table. Without a look every image is
    // null.
    for (int key = 0; key < lnfIds::images::kScrollBarCount; ++key) {
        const auto index = static_cast<std::size_t>(key);
        _verticalStyle.image(key) =
            lnf != nullptr ? lnf->getImage(lnfIds::images::kTreeVerticalScrollBar[index]) : nullptr;
        _horizontalStyle.image(key) =
            lnf != nullptr ? lnf->getImage(lnfIds::images::kTreeHorizontalScrollBar[index]) : nullptr;
    }
    // The callback looks _intake up at the time of the click, because the intake is made only
    // after the list it works on.
    _list = new TextInListBox([this] {
        if (_intake != nullptr) {
            _intake->onClick();
        }
    });  // a child of the panel once created
    _list->setObjectName(QStringLiteral("textInList"));
    _list->create(kListRect.x(), kListRect.y(), kListRect.width(), kListRect.height(), this, kListId, 0,
                  _listStyle, nullptr, &_verticalStyle, &_horizontalStyle);
    // The first width is the one setWide(false) gives, read after create() has been handed the
    // scroll bars' styles.
    _list->insertColumn(0, QString(), kListRect.width() - _list->bars().verticalWidth());
    _intake = std::make_unique<TextInIntake>(*_list, _parts.debugLine);
    clearSiteInfo();
}

// Only the address is reshaped, by textInAddress(). The texts are plain fields, so this works
// before create() too.
void TextInPanel::setSiteInfo(std::string_view siteName, std::string_view address,
                              std::string_view description, std::string_view cameraText) {
    _siteName = qtText(siteName);
    _address = qtText(textInAddress(address));
    _description = qtText(description);
    _camera = qtText(cameraText);
}

void TextInPanel::clearSiteInfo() {
    _siteName.clear();
    _address.clear();
    _description.clear();
    _camera.clear();
    if (_intake != nullptr) {
        _intake->clear();
    }
}

void TextInPanel::reset() {
    if (_intake != nullptr) {
        _intake->reset();
    }
}

void TextInPanel::setSuppressed(bool suppressed) {
    if (_intake != nullptr) {
        _intake->setSuppressed(suppressed);
    }
}

void TextInPanel::setJumpRequested(bool requested) {
    if (_intake != nullptr) {
        _intake->setJumpRequested(requested);
    }
}

void TextInPanel::setOrder(bool forward) {
    if (_intake != nullptr) {
        _intake->setOrder(forward);
    }
}

void TextInPanel::addLine(std::string_view text, bool before, bool after) {
    if (_intake != nullptr) {
        _intake->addLine(text, before, after);
    }
}

std::array<QString, 4> TextInPanel::siteTexts() const {
    // siteLines() pairs key i with value i, so the values must stand in the order of
    // kTextInSiteKeys.
    return siteLines(_parts.texts, kTextInSiteKeys, {_siteName, _address, _description, _camera});
}

void TextInPanel::paint(QPainter& painter) {
    const ToolPanelColors colors = ToolPanelColors::from(_parts.lnf);
    paintToolPanelBackground(painter, QRect(0, 0, width(), height()), colors);
    paintSiteLines(painter, siteTexts(), panelFont(), colors.text);
}

void TextInPanel::paintEvent(QPaintEvent* /*event*/) {
    paintBuffered();
}

// 0 without a look, which resizeEvent() takes as a sign to leave the list as it is.
int TextInPanel::designedHeight() const {
    return _parts.lnf != nullptr ? _parts.lnf->getLayout(lnfIds::layouts::kToolPanel).height : 0;
}

// The list takes up the whole difference between the panel's height and the designed one: with a
// design of 500, a panel 620 high gives a list of 336 + 120 = 456. Its width stays. A resize may
// come before create() has made the list, hence the null test.
void TextInPanel::resizeEvent(QResizeEvent* event) {
    app::PaintableWnd::resizeEvent(event);
    const int designed = designedHeight();
    if (_list != nullptr && designed > 0) {
        _list->setBoxGeometry(
            QRect(kListRect.topLeft(),
                  QSize(kListRect.width(), kListRect.height() + event->size().height() - designed)));
    }
}

}  // namespace monitor
