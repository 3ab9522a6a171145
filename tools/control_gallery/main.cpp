// control_gallery [--out FILE] [--lnf DIR]: one window with one of every owner-drawn control,
// styled from a look-and-feel folder (by default the kit's). With --out the window is grabbed
// to a PNG and the program ends; otherwise it stays open.
#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/DisplayServices.h"
#include "app/ui/Fonts.h"
#include "app/ui/LevelBar.h"
#include "app/ui/ScrollBar.h"

namespace {

using namespace app;
namespace ids = app::lnf_ids;

constexpr int windowWidth = 600;
constexpr int windowHeight = 380;

struct Options {
    QString out;
    std::string lnf = TORVO_KIT_LNF;
};

// The gallery's window: every control of the application's control set, in its states.
class Gallery final : public QWidget {
public:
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
    }

private:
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
            button->create(place.x + static_cast<int>(i) * (place.width + 8), place.y, this,
                           100 + static_cast<int>(i), style);
            button->setText(QString::fromLatin1(texts[i]));
            _buttons.push_back(std::move(button));
        }
        // The hover look, as a pointer over the button gives it.
        QMouseEvent over(QEvent::MouseMove, QPointF(4, 4), QPointF(4, 4), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(_buttons[1].get(), &over);
        _buttons[3]->setEnabled(false);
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
            _radios[i]->setNext(_radios[(i + 1) % _radios.size()].get());
        }
        _radios[1]->setChecked(true);
    }

    void addCheckBoxes(const Lnf& lnf, const Fonts& fonts) {
        LnfStyle style;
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
        const LnfLayout place = lnf.getLayout(ids::layouts::kGalleryCheckBox);
        const std::array<const char*, 4> texts{"Unchecked", "Checked", "Disabled", "Checked, disabled"};
        for (std::size_t i = 0; i < texts.size(); ++i) {
            auto box = std::make_unique<ImageCheckBox>();
            box->create(place.x + static_cast<int>(i % 2) * (place.width + 8),
                        84 + static_cast<int>(i / 2) * (place.height + 6), place.width, place.height, this,
                        300 + static_cast<int>(i), style);
            box->setText(QString::fromLatin1(texts[i]));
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
            radio->create(116 + i * 64, 140, 60, 24, this, 401 + i, style);
            radio->setText(i == 0 ? QStringLiteral("Day") : QStringLiteral("Night"));
            _colorRadios.push_back(std::move(radio));
        }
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
        _tooltip = std::make_unique<QtLevelTooltip>(_level.get());
        _level->create(12, 180, 24, 180, this, 500, 0, 100, 2, 5, style, _tooltip.get());
        _level->setPosition(60);
    }

    void addScrolledList(const Lnf& lnf) {
        LnfStyle style;
        for (int key = 0; key < ids::images::kScrollBarCount; ++key) {
            style.image(key) = lnf.getImage(ids::images::kScrollBarFirst + key);
        }
        const QRect area(260, 48, 320, 300);
        const int thickness = style.image(0) != nullptr ? style.image(0)->width() : 16;
        _list.setParent(this);
        _list.setGeometry(area.x(), area.y(), area.width() - thickness, area.height() - thickness);
        _list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _list.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (int row = 0; row < 200; ++row) {
            _list.addItem(
                QStringLiteral("Row %1 of a list wider than its window, so that both bars scroll").arg(row));
        }
        _vertical.setOwner(&_scrollTarget);
        _horizontal.setOwner(&_scrollTarget);
        _vertical.create(area.right() + 1 - thickness, area.y(), area.height() - thickness, this, 600, style);
        _horizontal.create(area.x(), area.bottom() + 1 - thickness, area.width() - thickness, this, 601,
                           style);
        // The owner refreshes its bars whenever its content or position changes.
        for (QScrollBar* bar : {_list.verticalScrollBar(), _list.horizontalScrollBar()}) {
            QObject::connect(bar, &QScrollBar::valueChanged, this, [this] { refreshBars(); });
            QObject::connect(bar, &QScrollBar::rangeChanged, this, [this] { refreshBars(); });
        }
        _list.show();
        refreshBars();
    }

    void refreshBars() {
        _vertical.update(true);
        _horizontal.update(true);
    }

    QListWidget _list;
    QtScrollTarget _scrollTarget;
    VerticalScrollBar _vertical;
    HorizontalScrollBar _horizontal;
    std::vector<std::unique_ptr<ImageButton>> _buttons;
    std::unique_ptr<ImageCheckButton> _pressed;
    std::vector<std::unique_ptr<ImageRadioButton>> _radios;
    std::vector<std::unique_ptr<ImageCheckBox>> _boxes;
    std::unique_ptr<ColorButton> _color;
    std::vector<std::unique_ptr<ColorRadioButton>> _colorRadios;
    std::unique_ptr<QtLevelTooltip> _tooltip;
    std::unique_ptr<VerticalLevelBar> _level;
};

int usage() {
    std::fputs("usage: control_gallery [--out FILE] [--lnf DIR]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Options options;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--out") && i + 1 < arguments.size()) {
            options.out = arguments[++i];
        } else if (arguments[i] == QLatin1String("--lnf") && i + 1 < arguments.size()) {
            options.lnf = arguments[++i].toStdString();
        } else {
            return usage();
        }
    }
    try {
        GdiplusLauncher::getInstance();
        const Lnf lnf(options.lnf);
        FontFactory& fonts = FontFactory::getInstance();
        fonts.init(options.lnf);
        Gallery gallery(lnf, *fonts.currentFonts());
        gallery.setWindowTitle(QStringLiteral("Control gallery"));
        MultiMonitor::getInstance().moveTo(gallery, *MultiMonitor::getInstance().getPrimary());
        gallery.show();
        if (options.out.isEmpty()) {
            return QApplication::exec();
        }
        QCoreApplication::processEvents();
        if (!gallery.grab().save(options.out, "PNG")) {
            std::fprintf(stderr, "control_gallery: cannot write %s\n", options.out.toLocal8Bit().constData());
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "control_gallery: %s\n", error.what());
        return 1;
    }
}
