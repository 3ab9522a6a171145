#pragma once

#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "platform/qt/Timer.h"
#include "platform/qt/WindowAlphaBlender.h"
#include "screen/PaintableResources.h"

namespace velmora {

// The window timer and the blender live with the Qt platform layer, which the programs share;
// the control library still builds its own copy of them.
using platform::ILayeredWindow;
using platform::IWindowSystem;
using platform::QtWindowSystem;
using platform::Timer;
using platform::WindowAlphaBlender;
using platform::WindowAttributes;

// Measures a text as the message windows lay it out; QFontMetrics in the product, fixed
// sizes in tests.
class ITextMeasurer {
public:
    virtual ~ITextMeasurer() = default;
    virtual QSize measure(const QString& text, const QFont& font) const = 0;
};

class FontMetricsMeasurer final : public ITextMeasurer {
public:
    QSize measure(const QString& text, const QFont& font) const override;
};

// A small window shown over the control's view: a non-native child widget of that view (a
// native one would need a compositor for translucency), painted double-buffered into an ARGB
// image. Layered (the blender's alpha below 255): pixels of the colour key become transparent
// and the image is drawn with opacity alpha / 255; not layered: opaque, cut by its mask.
// Resources: colour 0 fill, colour 1 border, colour 2 text, font 3 (optional). Registers with
// the blender when made and leaves it when destroyed; the blender and the measurer must outlive
// the window. UI thread only.
class AbstractMessageWindow : public QWidget, public ILayeredWindow {
public:
    static constexpr int timerId = 256;
    static constexpr QRgb colourKey = 0xFFFF00FF;

    ~AbstractMessageWindow() override;

    // Stops the timer; a non-null text replaces the text and lays out again; a non-zero period
    // hides the window after that many milliseconds; shows and repaints the window.
    virtual void show(const QString* text, int milliseconds);
    virtual void hide();
    // Moves the window so that it is centred in rect, the parent's client rectangle.
    void centerWindowInRect(const QRect& rect);

    void setLayering(bool layered, const WindowAttributes& attributes) override;
    bool isLayered() const { return _layered; }
    const QString& text() const { return _text; }
    const Timer& timer() const { return _timer; }

protected:
    AbstractMessageWindow(const screen::PaintableResources& resources, QWidget* parent,
                          const ITextMeasurer* measurer, WindowAlphaBlender& blender);
    virtual void layout() = 0;
    virtual void paint(QPainter& painter) = 0;
    // Called by the constructors once layout() can run: the blender's registration in the
    // base constructor may not lay out a window that is not made yet.
    void finishConstruction() {
        _constructed = true;
        layout();
    }

    const QFont& textFont() const;
    QSize measure(const QString& text) const { return _measurer->measure(text, textFont()); }
    screen::Argb colour(std::uint32_t id) const { return _resources.colour(id); }
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

    QString _text;

private:
    screen::PaintableResources _resources;
    QFont _font;
    const ITextMeasurer* _measurer;
    std::unique_ptr<ITextMeasurer> _ownMeasurer;
    WindowAlphaBlender& _blender;
    Timer _timer{timerId};
    bool _layered = false;
    int _alpha = 255;
    bool _constructed = false;
};

// A plain bar of a fixed size (the control gives 560 x 44) with one centred line. Any key press
// or left or right button press hides it; it takes the focus when shown so that keys reach it.
class MessageBar final : public AbstractMessageWindow {
public:
    MessageBar(const screen::PaintableResources& resources, QWidget* parent, int width = 560, int height = 44,
               const ITextMeasurer* measurer = nullptr,
               WindowAlphaBlender& blender = WindowAlphaBlender::getInstance());
    void show(const QString* text, int milliseconds) override;

protected:
    void layout() override;
    void paint(QPainter& painter) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int _width;
    int _height;
};

// A rounded board sized to its text, at least 80 x 45, keeping its centre when resized.
// Escape and Enter are consumed.
class SignBoard : public AbstractMessageWindow {
public:
    SignBoard(const screen::PaintableResources& resources, QWidget* parent,
              const ITextMeasurer* measurer = nullptr,
              WindowAlphaBlender& blender = WindowAlphaBlender::getInstance());

protected:
    void layout() override;
    void paint(QPainter& painter) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Resizes to w x h keeping the centre (or the top-left corner) and sets the mask.
    void place(int width, int height, bool keepTopLeft);
    void paintBoard(QPainter& painter);
};

// A board with a spinner stepped every 150 ms by a timer of the UI thread while shown, and an
// optional text under it.
class LoadingSignBoard final : public SignBoard {
public:
    LoadingSignBoard(const screen::PaintableResources& resources,
                     std::shared_ptr<const screen::ImageList> frames, QWidget* parent,
                     const ITextMeasurer* measurer = nullptr,
                     WindowAlphaBlender& blender = WindowAlphaBlender::getInstance());
    void showAnimation(const QString* text);
    void hide() override;
    int frame() const { return _frame; }
    // One step of the animation: the next frame, and a repaint of its rectangle.
    void step();

protected:
    void layout() override;
    void paint(QPainter& painter) override;

private:
    QRect frameRect() const;

    std::shared_ptr<const screen::ImageList> _frames;
    int _frame = 0;
    QTimer _animation;
};

// A board showing the playback speed as a picture, keeping its top-left corner.
class PlaybackSignBoard final : public SignBoard {
public:
    PlaybackSignBoard(const screen::PaintableResources& resources,
                      std::shared_ptr<const screen::ImageList> speeds, QWidget* parent,
                      const ITextMeasurer* measurer = nullptr,
                      WindowAlphaBlender& blender = WindowAlphaBlender::getInstance());
    // Speeds outside -64..64 by powers of two change nothing at all.
    void showSpeed(int speed, int milliseconds);
    int frame() const { return _frame; }

protected:
    void layout() override;
    void paint(QPainter& painter) override;

private:
    std::shared_ptr<const screen::ImageList> _speeds;
    int _frame = 0;
};

}  // namespace velmora
