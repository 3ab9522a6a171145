// control_gallery [--grow] [--out FILE] [--lnf DIR]: one window with one of every owner-drawn
// control, styled from a look-and-feel folder (by default the kit's). With --grow every list
// is emptied and filled again a row at a time, the window painted after each row, and every
// scroll bar is moved by its arrows. With --out the window is grabbed to a PNG and the program
// ends; otherwise it stays open.
#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/ControlEvents.h"
#include "app/ui/DialogBases.h"
#include "app/ui/DisplayServices.h"
#include "app/ui/DropBox.h"
#include "app/ui/Fonts.h"
#include "app/ui/ImageBox.h"
#include "app/ui/LevelBar.h"
#include "app/ui/Lists.h"
#include "app/ui/PopupMenu.h"
#include "app/ui/ScrollBar.h"
#include "app/ui/TextBox.h"
#include "foundation/Exception.h"
#include "foundation/Formatable.h"

namespace {

using namespace app;
namespace ids = app::lnf_ids;

// The controls stand at fixed pixel positions that fill this size: the dialog at the bottom ends
// at 608 + 112 = 720, and the sortable list at the right ends at 446 + 142 = 588. A smaller window
// would cut them off.
constexpr int windowWidth = 600;
constexpr int windowHeight = 720;
// event() knows the Menu button by this id alone, so it has to differ from the ids given to the
// other controls, which lie in the hundreds from 100 to 600 and from 800 to 804.
constexpr int menuButtonId = 700;
// The scrolled list at the right of the check boxes and colour buttons, which end before it.
constexpr QRect scrolledListArea(330, 48, 250, 300);

// An empty out means that no picture is wanted and the window stays open.
struct Options {
    bool grow = false;
    QString out;
    std::string lnf = TORVO_KIT_LNF;
};

// The gallery's window: every control of the application's control set, in its states.
class Gallery final : public QWidget {
public:
    // _scrollTarget can take _list here because _list is declared before it and so already exists.
    // The add functions create the controls that grow() later uses without checking, so grow()
    // must not run before all of them have.
    Gallery(const Lnf& lnf, const Fonts& fonts) : _scrollTarget(_list) {
        setFixedSize(windowWidth, windowHeight);
        QPalette background = palette();
        background.setColor(QPalette::Window, QColor::fromRgba(lnf.getColor(ids::colors::kWindowBackground)));
        setPalette(background);
        setAutoFillBackground(true);
        addButtons(lnf, fonts);
        addRadioRing(lnf);
        addCheckBoxes(lnf, fonts);
        addColorButtons(lnf, fonts);
        addLevelBar(lnf);
        addScrolledList(lnf);
        addLists(lnf, fonts);
        addBoxes(lnf, fonts);
        addDialog(lnf);
    }

    // The lists filled again row by row, each list's rows painted at once after each row, with
    // the views' layouts still pending, so that the paint that first needs a scroll bar is among
    // them; then every bar moved a line down and back by its arrows.
    void grow() {
        constexpr int rows = 40;
        _report->deleteAllItems();
        _sortable->deleteAllItems();
        _tree->clear();
        _list.clear();
        // Each deletion moves the remaining items up by one, so deleting item 0 until the count is
        // zero empties the list.
        while (_drop->list()->itemCount() > 0) {
            _drop->list()->deleteItem(0);
        }
        for (int row = 0; row < rows; ++row) {
            _report->insertItem(row, QStringLiteral("Recorder %1").arg(row + 1));
            _report->setItemText(row, 1, QStringLiteral("10.0.0.%1").arg(row + 10));
            // The names go in backwards, "user 40" first and "user 1" last, so the sort after the
            // loop has an order to change.
            _sortable->insertItem(row, QStringLiteral("user %1").arg(rows - row));
            _tree->insertItem(QStringLiteral("Site %1").arg(row + 1), nullptr, 0, 0);
            _list.addItem(
                QStringLiteral("Row %1 of a list wider than its window, so that both bars scroll").arg(row));
            _drop->insertItem(row, QStringLiteral("Choice %1").arg(row + 1), row);
            for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{
                     _report.get(), _sortable.get(), _tree.get(), &_list, _drop->list()}) {
                view->viewport()->repaint();
            }
            // Posted events run only here: the layouts still pending and the refresh that
            // refreshBars() queued when the list's ranges changed. Running them before the
            // painting above would take away the case this loop is meant to reach.
            QCoreApplication::processEvents();
        }
        _sortable->sort(0, true);
        const std::array<ScrollBar*, 6> scrollBars{_report->bars().vertical(),
                                                   _report->bars().horizontal(),
                                                   _tree->bars().vertical(),
                                                   _tree->bars().horizontal(),
                                                   &_vertical,
                                                   &_horizontal};
        for (ScrollBar* bar : scrollBars) {
            // A list may have no bar for a direction. The last two entries are addresses of
            // members and are never null.
            if (bar == nullptr) {
                continue;
            }
            // The second arrow comes first: on a bar that stands at its start, the first arrow
            // would have nothing to move. The id sent has to name the same arrow as the sender,
            // hence the comparison in the call.
            for (ImageButton* arrow : {bar->secondArrow(), bar->firstArrow()}) {
                sendCommand(arrow,
                            arrow == bar->firstArrow() ? ScrollBar::firstArrowId : ScrollBar::secondArrowId);
                repaint();
                QCoreApplication::processEvents();
            }
        }
    }

protected:
    bool event(QEvent* event) override {
        // The type has to be checked before the cast, since other events have no id to read.
        // Commands from the other controls go on to QWidget::event() like everything else.
        if (event->type() == CommandEvent::eventType() &&
            static_cast<CommandEvent*>(event)->id() == menuButtonId) {
            // The lower left corner of the button in screen coordinates, so the menu is placed
            // from just under the button wherever the window stands.
            const QPoint below = _menuButton->mapToGlobal(QPoint(0, _menuButton->height()));
            _menu->track(below.x(), below.y(), 0);
            return true;
        }
        return QWidget::event(event);
    }

private:
    static LnfStyle scrollStyle(const Lnf& lnf) {
        LnfStyle style;
        // Style key 0 takes the image kScrollBarFirst, key 1 the one after it, and so on: the
        // look's image ids and the bar's style keys must keep the same order.
        for (int key = 0; key < ids::images::kScrollBarCount; ++key) {
            style.image(key) = lnf.getImage(ids::images::kScrollBarFirst + key);
        }
        return style;
    }

    // The look's colours for the plain Qt widgets of the gallery, so that none stands out white
    // on a dark look.
    static QPalette lookPalette(const Lnf& lnf) {
        QPalette colours;
        const QColor background = QColor::fromRgba(lnf.getColor(ids::colors::kWindowBackground));
        const QColor text = QColor::fromRgba(lnf.getColor(ids::colors::kWindowText));
        for (const QPalette::ColorRole role :
             {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase}) {
            colours.setColor(role, background);
        }
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            colours.setColor(role, text);
        }
        colours.setColor(QPalette::Highlight,
                         QColor::fromRgba(lnf.getColor(ids::colors::kSelectionBackground)));
        colours.setColor(QPalette::HighlightedText,
                         QColor::fromRgba(lnf.getColor(ids::colors::kSelectionText)));
        // Setting a colour without naming a group, as above, sets it for the disabled state too.
        // The disabled texts therefore have to come last, or the ordinary text colour would
        // overwrite them.
        const QColor disabled = QColor::fromRgba(lnf.getColor(ids::colors::kDisabledText));
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            colours.setColor(QPalette::Disabled, role, disabled);
        }
        return colours;
    }

    // The colours every list and tree of the gallery shares.
    static void listColours(const Lnf& lnf, LnfStyle& style, int background, int text, int selectedBackground,
                            int selectedText) {
        // The caller passes the key numbers because the controls number their styles differently:
        // the tree has its selection colours at 3 and 4, the lists have them at 2 and 3.
        style.color(background) = lnf.getColor(ids::colors::kWindowBackground);
        style.color(text) = lnf.getColor(ids::colors::kWindowText);
        style.color(selectedBackground) = lnf.getColor(ids::colors::kSelectionBackground);
        style.color(selectedText) = lnf.getColor(ids::colors::kSelectionText);
    }

    void addLists(const Lnf& lnf, const Fonts& fonts) {
        const LnfStyle bar = scrollStyle(lnf);
        LnfStyle treeStyle;
        listColours(lnf, treeStyle, 0, 1, 3, 4);
        // Key 2 lies between the shared text and selection colours of the tree, so listColours()
        // does not reach it and it is set by hand, as is key 5.
        treeStyle.color(2) = lnf.getColor(ids::colors::kWindowText);
        treeStyle.color(5) = lnf.getColor(ids::colors::kBorder);
        treeStyle.font(8) = fonts.font(0);
        _tree = std::make_unique<TreeBox>();
        _tree->create(12, 390, 180, 160, this, 800, treeStyle, &bar, &bar);
        _tree->setImageList(lnf.getImageList(ids::image_lists::kTree));
        for (int site = 0; site < 6; ++site) {
            QTreeWidgetItem* item = _tree->insertItem(QStringLiteral("Site %1").arg(site + 1), nullptr, 0, 0);
            for (int camera = 0; camera < 4; ++camera) {
                _tree->insertItem(QStringLiteral("Camera %1").arg(camera + 1), item, 3, 3);
            }
        }
        // The first site is opened so that its second camera, made current on the next line, can
        // be seen as the selected row.
        _tree->topLevelItem(0)->setExpanded(true);
        _tree->setCurrentItem(_tree->topLevelItem(0)->child(1));

        LnfStyle listStyle;
        listColours(lnf, listStyle, 0, 1, 2, 3);
        listStyle.color(4) = lnf.getColor(ids::colors::kBorder);
        listStyle.color(5) = lnf.getColor(ids::colors::kBorder);
        listStyle.font(6) = fonts.font(0);
        LnfStyle header;
        // The kit's header images are its background and its column separator.
        header.image(0) = lnf.getImage(ids::images::kHeaderFirst);
        header.image(2) = lnf.getImage(ids::images::kHeaderFirst);
        header.image(3) = lnf.getImage(ids::images::kHeaderFirst + 1);
        header.color(5) = lnf.getColor(ids::colors::kWindowText);
        header.font(4) = fonts.font(0);
        _report = std::make_unique<ListBox>();
        _report->create(204, 390, 230, 160, this, 801, 0, listStyle, &header, &bar, &bar);
        // The columns take 110 + 140 = 250 pixels in a list 230 wide, so the report has something
        // to scroll sideways as well as down.
        _report->insertColumn(0, QStringLiteral("Recorder"), 110);
        _report->insertColumn(1, QStringLiteral("Address"), 140);
        for (int row = 0; row < 12; ++row) {
            _report->insertItem(row, QStringLiteral("Recorder %1").arg(row + 1));
            _report->setItemText(row, 1, QStringLiteral("10.0.0.%1").arg(row + 10));
        }
        _report->selectRow(2);

        _sortable = std::make_unique<SortableListCtrl>(this);
        _sortable->setGeometry(446, 390, 142, 160);
        _sortable->insertColumn(0, QStringLiteral("User"), 80);
        _sortable->insertColumn(1, QStringLiteral("Level"), 50);
        // Two pairs of names differ only in their capitals, which makes visible how the sort
        // treats case. The levels given in the loop run 0, 1, 2, 0, 1.
        const std::array<const char*, 5> users{"operator", "Admin", "guest", "admin", "Operator"};
        for (std::size_t row = 0; row < users.size(); ++row) {
            // The second column is written at the index that insertItem() returns, not at the row
            // asked for, so name and level stay together even if the list puts the row elsewhere.
            const int index = _sortable->insertItem(static_cast<int>(row), QString::fromLatin1(users[row]));
            _sortable->setItemText(index, 1, QString::number(row % 3));
        }
        _sortable->sort(0, true);
        // This list is made without an LnfStyle, so the look's colours reach it through its
        // palette.
        _sortable->setPalette(lookPalette(lnf));
        _sortable->show();
    }

    void addBoxes(const Lnf& lnf, const Fonts& fonts) {
        LnfStyle drop;
        drop.color(0) = lnf.getColor(ids::colors::kWindowBackground);
        drop.color(1) = lnf.getColor(ids::colors::kWindowText);
        drop.color(2) = lnf.getColor(ids::colors::kBorder);
        // The button images follow the three colours, from key 3 on. The font at key 7 leaves them
        // the four keys 3 to 6, so a fifth image would run into its number.
        for (int key = 0; key < ids::images::kDropButtonCount; ++key) {
            drop.image(3 + key) = lnf.getImage(ids::images::kDropButtonFirst + key);
        }
        drop.font(7) = fonts.font(0);
        LnfStyle dropList;
        listColours(lnf, dropList, 0, 1, 2, 3);
        dropList.color(4) = lnf.getColor(ids::colors::kWindowBackground);
        dropList.color(5) = lnf.getColor(ids::colors::kBorder);
        dropList.font(6) = fonts.font(0);
        _drop = std::make_unique<DropBox>();
        _drop->create(12, 566, 180, this, 802, drop, dropList, scrollStyle(lnf));
        for (const char* choice : {"1 hour", "6 hours", "1 day", "1 week"}) {
            // Inserting at the current count appends, which keeps the choices in the order
            // written; index 2, selected below, is therefore "1 day".
            _drop->insertItem(_drop->list()->itemCount(), QString::fromLatin1(choice), 0);
        }
        _drop->setCurSel(2);

        LnfStyle text;
        text.color(0) = lnf.getColor(ids::colors::kWindowBackground);
        text.color(1) = lnf.getColor(ids::colors::kWindowText);
        text.color(2) = lnf.getColor(ids::colors::kBorder);
        text.font(3) = fonts.font(0);
        _text = std::make_unique<TextBox>();
        _text->create(205, 567, 180, 24, this, 803, text);
        _text->setText(QStringLiteral("Front door"));

        LnfStyle image;
        image.color(1) = lnf.getColor(ids::colors::kSelectionBackground);
        image.color(2) = lnf.getColor(ids::colors::kBorder);
        _image = std::make_unique<ImageBox>();
        _image->create(400, 566, 48, 36, this, 804, image);
        _image->setImage(lnf.getImage(ids::images::kButtonNormal));

        LnfStyle buttonStyle;
        buttonStyle.image(0) = lnf.getImage(ids::images::kButtonNormal);
        buttonStyle.image(1) = lnf.getImage(ids::images::kButtonHover);
        buttonStyle.image(2) = lnf.getImage(ids::images::kButtonPressed);
        buttonStyle.image(3) = lnf.getImage(ids::images::kButtonDisabled);
        buttonStyle.font(8) = fonts.font(0);
        for (int key = 4; key <= 6; ++key) {
            buttonStyle.color(key) = lnf.getColor(ids::colors::kWindowText);
        }
        _menuButton = std::make_unique<ImageButton>();
        // The id is what ties this button to the menu: its command comes back to event(), which
        // opens _menu under it.
        _menuButton->create(460, 566, this, menuButtonId, buttonStyle);
        _menuButton->setText(QStringLiteral("Menu"));

        LnfStyle menu;
        menu.color(0) = lnf.getColor(ids::colors::kWindowBackground);
        menu.color(1) = lnf.getColor(ids::colors::kSelectionBackground);
        menu.color(2) = lnf.getColor(ids::colors::kWindowBackground);
        for (int key = 3; key <= 5; ++key) {
            menu.color(key) = lnf.getColor(ids::colors::kBorder);
        }
        menu.color(6) = lnf.getColor(ids::colors::kWindowText);
        menu.color(7) = lnf.getColor(ids::colors::kSelectionText);
        menu.color(8) = lnf.getColor(ids::colors::kDisabledText);
        menu.font(9) = fonts.font(0);
        menu.font(10) = fonts.font(1);
        _menu = std::make_unique<PopupMenu>(menu);
        for (const char* entry : {"Preset 1", "Preset 2", "", "Go home"}) {
            // The count before the insertion serves as the entry's number, so the entries are
            // numbered 0 to 3 in the order written.
            _menu->addItem(QString::fromLatin1(entry), _menu->count());
        }
        // Flags are set by position, so they must move along when an entry is added or reordered:
        // 0 is "Preset 1", turned into a heading that cannot be chosen, and 2 is the line between
        // "Preset 2" and "Go home".
        _menu->getItem(0, true)->flags = PopupMenuItem::notChoosable | PopupMenuItem::emphasised;
        _menu->getItem(2, true)->flags = PopupMenuItem::separator;
    }

    void addDialog(const Lnf& lnf) {
        auto anchor = std::make_unique<ImageButton>();
        // Placed for the dialog's area of 576 by 112: the button ends at 470 + 100 = 570 across
        // and 84 + 24 = 108 down, just inside it. The dialog takes over its ownership on the next
        // line.
        anchor->setGeometry(470, 84, 100, 24);
        _dialog = std::make_unique<AbstractSetupDialog>(std::move(anchor), this);
        _dialog->setWindowFlags(Qt::Widget);  // shown inside the gallery rather than as a window
        _dialog->setGeometry(12, 608, 576, 112);
        for (const char* title : {"General", "Network", "Recording"}) {
            _pages.push_back(std::make_unique<AbstractTabPage>());
            // The tabs get a plain pointer while _pages keeps the ownership, so a page has to stay
            // in _pages for as long as the dialog lives.
            _dialog->tabs()->addTab(_pages.back().get(), QString::fromLatin1(title));
        }
        _dialog->initDialog();
        // The tab pages in the look's colours, as the controls around them.
        _dialog->setPalette(lookPalette(lnf));
        // Changing the window flags hides a widget, so the dialog is shown explicitly, after its
        // flags, pages and palette are set.
        _dialog->show();
    }

    void addButtons(const Lnf& lnf, const Fonts& fonts) {
        LnfStyle style;
        style.image(0) = lnf.getImage(ids::images::kButtonNormal);
        style.image(1) = lnf.getImage(ids::images::kButtonHover);
        style.image(2) = lnf.getImage(ids::images::kButtonPressed);
        style.image(3) = lnf.getImage(ids::images::kButtonDisabled);
        style.font(8) = fonts.font(0);
        for (int key = 4; key <= 6; ++key) {
            style.color(key) = lnf.getColor(ids::colors::kWindowText);
        }
        style.color(7) = lnf.getColor(ids::colors::kDisabledText);
        const LnfLayout place = lnf.getLayout(ids::layouts::kGalleryButton);
        const std::array<const char*, 4> texts{"Normal", "Hover", "Pressed", "Disabled"};
        for (std::size_t i = 0; i < texts.size(); ++i) {
            auto button = std::make_unique<ImageButton>();
            // Each button starts one width and a gap of 8 after the one before: with a width of 80
            // they stand 0, 88, 176 and 264 pixels from place.x.
            button->create(place.x + static_cast<int>(i) * (place.width + 8), place.y, this,
                           100 + static_cast<int>(i), style);
            button->setText(QString::fromLatin1(texts[i]));
            _buttons.push_back(std::move(button));
        }
        // The hover look, as a pointer over the button gives it.
        QMouseEvent over(QEvent::MouseMove, QPointF(4, 4), QPointF(4, 4), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // Sent straight to the button, so the hover look appears without a real pointer over the
        // window, as when the gallery is only grabbed to a file.
        QCoreApplication::sendEvent(_buttons[1].get(), &over);
        _buttons[3]->setEnabled(false);
        // A check button stays down once it is checked, which holds the pressed look for the
        // picture. It is created at the position of the third plain button, which is hidden below
        // rather than left out, so that index 3 is still the disabled one.
        _pressed = std::make_unique<ImageCheckButton>();
        _pressed->create(place.x + 2 * (place.width + 8), place.y, this, 110, style);
        _pressed->setText(QStringLiteral("Pressed"));
        _pressed->setChecked(true);
        _buttons[2]->hide();
    }

    void addRadioRing(const Lnf& lnf) {
        LnfStyle style;
        style.image(0) = lnf.getImage(ids::images::kToolPanelRadioFirst);
        style.image(1) = lnf.getImage(ids::images::kToolPanelRadioFirst + 1);
        style.image(2) = lnf.getImage(ids::images::kToolPanelRadioFirst + 2);
        style.image(3) = lnf.getImage(ids::images::kToolPanelRadioFirst);
        for (int i = 0; i < 5; ++i) {
            auto radio = std::make_unique<ImageRadioButton>();
            radio->create(12 + i * 32, 48, this, 200 + i, style);
            _radios.push_back(std::move(radio));
        }
        for (std::size_t i = 0; i < _radios.size(); ++i) {
            // The links form a closed ring, 0 to 1 and so on up to 4 back to 0, so every button
            // can be reached from any other. The ring is complete before one is checked. The
            // pointers stay good as the vector holds the buttons through unique_ptr.
            _radios[i]->setNext(_radios[(i + 1) % _radios.size()].get());
        }
        _radios[1]->setChecked(true);
    }

    void addCheckBoxes(const Lnf& lnf, const Fonts& fonts) {
        LnfStyle style;
        // The images for the checked box lie four keys after those for the unchecked one: 0 and 4
        // for the enabled box, 3 and 7 for the disabled one. Keys 1, 2, 5 and 6 stay unset.
        style.image(0) = lnf.getImage(ids::images::kCheckBoxOff);
        style.image(3) = lnf.getImage(ids::images::kCheckBoxOffDisabled);
        style.image(4) = lnf.getImage(ids::images::kCheckBoxOn);
        style.image(7) = lnf.getImage(ids::images::kCheckBoxOnDisabled);
        style.color(8) = lnf.getColor(ids::colors::kWindowBackground);
        for (int key = 9; key <= 11; ++key) {
            style.color(key) = lnf.getColor(ids::colors::kWindowText);
        }
        style.color(12) = lnf.getColor(ids::colors::kDisabledText);
        style.font(13) = fonts.font(0);
        // With a place.x of 12 the width below is at most (330 - 10 - 12 - 8) / 2 = 150: the
        // columns start at 12 and 170, and the second ends at 320, 10 pixels before the list.
        const LnfLayout place = lnf.getLayout(ids::layouts::kGalleryCheckBox);
        // Two columns left of the scrolled list, which would cover the second one's texts.
        const int width = std::min(place.width, (scrolledListArea.x() - 10 - place.x - 8) / 2);
        const std::array<const char*, 4> texts{"Unchecked", "Checked", "Disabled", "Checked, disabled"};
        for (std::size_t i = 0; i < texts.size(); ++i) {
            auto box = std::make_unique<ImageCheckBox>();
            // The remainder gives the column and the quotient the row, so box 3 is at the lower
            // right. The two rows start at 84 and have to end before the colour buttons at 140,
            // which allows a height of up to 25.
            box->create(place.x + static_cast<int>(i % 2) * (width + 8),
                        84 + static_cast<int>(i / 2) * (place.height + 6), width, place.height, this,
                        300 + static_cast<int>(i), style);
            box->setText(QString::fromLatin1(texts[i]));
            // The states follow from the order of the texts: odd boxes are checked and the first
            // two enabled, so box 3 is checked and disabled as its text says. Reordering the texts
            // would mislabel the boxes.
            box->setChecked(i % 2 == 1);
            box->setEnabled(i < 2);
            _boxes.push_back(std::move(box));
        }
    }

    void addColorButtons(const Lnf& lnf, const Fonts& fonts) {
        LnfStyle style;
        const std::uint32_t background = lnf.getColor(ids::colors::kWindowBackground);
        const std::uint32_t selection = lnf.getColor(ids::colors::kSelectionBackground);
        style.color(0) = background;
        style.color(1) = lnf.getColor(ids::colors::kBorder);
        style.color(2) = selection;
        style.color(3) = background;
        for (int key = 4; key <= 7; ++key) {
            style.color(key) = lnf.getColor(ids::colors::kBorder);
        }
        for (int key = 8; key <= 10; ++key) {
            style.color(key) = lnf.getColor(ids::colors::kWindowText);
        }
        style.color(11) = lnf.getColor(ids::colors::kDisabledText);
        style.font(12) = fonts.font(1);
        _color = std::make_unique<ColorButton>();
        _color->create(12, 140, 96, 24, this, 400, style);
        _color->setText(QStringLiteral("Colour"));
        for (int i = 0; i < 2; ++i) {
            auto radio = std::make_unique<ColorRadioButton>();
            // The radio buttons start at 116 and 180, each 60 wide, so they follow the colour
            // button, which ends at 108, and finish at 240, well before the scrolled list.
            radio->create(116 + i * 64, 140, 60, 24, this, 401 + i, style);
            radio->setText(i == 0 ? QStringLiteral("Day") : QStringLiteral("Night"));
            _colorRadios.push_back(std::move(radio));
        }
        // The smallest ring: each of the two names the other as its next, as addRadioRing() does
        // for five.
        _colorRadios[0]->setNext(_colorRadios[1].get());
        _colorRadios[1]->setNext(_colorRadios[0].get());
        _colorRadios[0]->setChecked(true);
    }

    void addLevelBar(const Lnf& lnf) {
        LnfStyle style;
        style.color(0) = lnf.getColor(ids::colors::kLevelBarBackground);
        style.color(1) = lnf.getColor(ids::colors::kBorder);
        style.color(2) = lnf.getColor(ids::colors::kLevelBarLow);
        style.color(3) = lnf.getColor(ids::colors::kBorder);
        style.color(4) = lnf.getColor(ids::colors::kDisabledText);
        _level = std::make_unique<VerticalLevelBar>();
        // The bar and its tooltip need each other: the tooltip is built around the existing bar,
        // and the bar's create() then takes the tooltip, so these three steps cannot change
        // places.
        _tooltip = std::make_unique<QtLevelTooltip>(_level.get());
        _level->create(12, 180, 24, 180, this, 500, 0, 100, 2, 5, style, _tooltip.get());
        _level->setPosition(60);
    }

    void addScrolledList(const Lnf& lnf) {
        LnfStyle style;
        for (int key = 0; key < ids::images::kScrollBarCount; ++key) {
            style.image(key) = lnf.getImage(ids::images::kScrollBarFirst + key);
        }
        const QRect area = scrolledListArea;
        // Taken from the first scroll bar image, or 16 when the look has none. The list gives up
        // this much at its right and lower edges: with 16 it is 234 by 284 inside the area of 250
        // by 300.
        const int thickness = style.image(0) != nullptr ? style.image(0)->width() : 16;
        _list.setParent(this);
        _list.setPalette(lookPalette(lnf));
        _list.setGeometry(area.x(), area.y(), area.width() - thickness, area.height() - thickness);
        // Qt's own bars are only hidden. They still hold the list's range and position, and their
        // signals, connected below, tell the drawn bars when to refresh.
        _list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _list.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (int row = 0; row < 200; ++row) {
            _list.addItem(
                QStringLiteral("Row %1 of a list wider than its window, so that both bars scroll").arg(row));
        }
        _vertical.setOwner(&_scrollTarget);
        _horizontal.setOwner(&_scrollTarget);
        // QRect's right() and bottom() name the last pixel inside, hence the + 1. With a thickness
        // of 16 the vertical bar starts at x 564 and the horizontal one at y 332, and the corner
        // where they would meet stays free.
        _vertical.create(area.right() + 1 - thickness, area.y(), area.height() - thickness, this, 600, style);
        _horizontal.create(area.x(), area.bottom() + 1 - thickness, area.width() - thickness, this, 601,
                           style);
        // The owner refreshes its bars whenever its content or position changes.
        for (QScrollBar* bar : {_list.verticalScrollBar(), _list.horizontalScrollBar()}) {
            QObject::connect(bar, &QScrollBar::valueChanged, this, [this] { refreshBars(); });
            QObject::connect(bar, &QScrollBar::rangeChanged, this, [this] { refreshBars(); });
        }
        _list.show();
        // The rows were added before the signals were connected, so the first refresh has to be
        // asked for here.
        refreshBars();
    }

    // Posted: the list's ranges change inside its own paint when a layout is pending there, and
    // the bars must not paint within it.
    void refreshBars() {
        // One refresh in the queue is enough for any number of changes before it runs, such as a
        // range and a value changing together.
        if (_refreshPosted) {
            return;
        }
        _refreshPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the bars are updated, so that a change arising from the update
                // posts a new refresh instead of being dropped.
                _refreshPosted = false;
                _vertical.update(true);
                _horizontal.update(true);
            },
            Qt::QueuedConnection);
    }

    // A member that is also a child of this window: members are destroyed before the QWidget base
    // deletes its children, and a dying child leaves its parent, so the list is not deleted twice.
    QListWidget _list;
    bool _refreshPosted = false;
    // Declared after the list it wraps and before the bars that use it. Destruction runs
    // backwards, so the bars go first and the list last.
    QtScrollTarget _scrollTarget;
    VerticalScrollBar _vertical;
    HorizontalScrollBar _horizontal;
    std::vector<std::unique_ptr<ImageButton>> _buttons;
    std::unique_ptr<ImageCheckButton> _pressed;
    std::vector<std::unique_ptr<ImageRadioButton>> _radios;
    std::vector<std::unique_ptr<ImageCheckBox>> _boxes;
    std::unique_ptr<ColorButton> _color;
    std::vector<std::unique_ptr<ColorRadioButton>> _colorRadios;
    // Declared before the bar that was given its pointer, so it is destroyed after that bar.
    std::unique_ptr<QtLevelTooltip> _tooltip;
    std::unique_ptr<VerticalLevelBar> _level;
    std::unique_ptr<TreeBox> _tree;
    std::unique_ptr<ListBox> _report;
    std::unique_ptr<SortableListCtrl> _sortable;
    std::unique_ptr<DropBox> _drop;
    std::unique_ptr<TextBox> _text;
    std::unique_ptr<ImageBox> _image;
    std::unique_ptr<ImageButton> _menuButton;
    std::unique_ptr<PopupMenu> _menu;
    std::unique_ptr<AbstractSetupDialog> _dialog;
    // After the dialog, so the pages leave its tabs before the dialog goes.
    std::vector<std::unique_ptr<AbstractTabPage>> _pages;
};

// Gives the exit code for main to return: 2 stands for a wrong command line or a missing look, 1
// for a failure later on.
int usage() {
    std::fputs("usage: control_gallery [--grow] [--out FILE] [--lnf DIR]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Options options;
    const QStringList arguments = QCoreApplication::arguments();
    // Read after QApplication has taken out the options meant for Qt itself, such as -platform. An
    // --out or --lnf at the very end has no value, fails its condition and falls through to the
    // usage text.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--grow")) {
            options.grow = true;
        } else if (arguments[i] == QLatin1String("--out") && i + 1 < arguments.size()) {
            options.out = arguments[++i];
        } else if (arguments[i] == QLatin1String("--lnf") && i + 1 < arguments.size()) {
            options.lnf = arguments[++i].toStdString();
        } else {
            return usage();
        }
    }
    if (!std::filesystem::is_directory(options.lnf)) {
        std::fprintf(
            stderr,
            "control_gallery: no look-and-feel at %s; make the kit first:\n"
            "    bash tools/fixtures/make-fixtures.sh --lnfkit=build/default/tools/lnfkit/lnfkit kit\n",
            options.lnf.c_str());
        return 2;
    }
    try {
        const Lnf lnf(options.lnf);
        FontFactory& fonts = FontFactory::getInstance();
        // The fonts come from the same folder as the look and have to be loaded before
        // currentFonts() is dereferenced for the gallery.
        fonts.init(options.lnf);
        Gallery gallery(lnf, *fonts.currentFonts());
        gallery.setWindowTitle(QStringLiteral("Control gallery"));
        // Moved before it is shown, so the window does not appear elsewhere first.
        MultiMonitor::getInstance().moveTo(gallery, *MultiMonitor::getInstance().getPrimary());
        gallery.show();
        if (options.grow) {
            gallery.grow();
        }
        if (options.out.isEmpty()) {
            return QApplication::exec();
        }
        // Lets the bar refresh queued by refreshBars() and the pending layouts run; the event loop
        // is never entered on this path, so without this the picture could show stale bars.
        QCoreApplication::processEvents();
        // The format is named, so the file is a PNG whatever its extension.
        if (!gallery.grab().save(options.out, "PNG")) {
            std::fprintf(stderr, "control_gallery: cannot write %s\n", options.out.toLocal8Bit().constData());
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "control_gallery: %s\n", error.what());
        return 1;
    } catch (const foundation::Exception& error) {
        // This exception writes its message into a string object handed to it, unlike the handler
        // above, which reads what().
        foundation::FormatableString text;
        error.toString(text);
        std::fprintf(stderr, "control_gallery: %s\n", text.str().c_str());
        return 1;
    }
}
