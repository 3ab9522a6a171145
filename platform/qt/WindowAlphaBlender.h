#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "foundation/thread/Mutex.h"

namespace platform {

// A window's layering: its own alpha, and a colour key shown as transparent.
struct WindowAttributes {
    static constexpr std::uint8_t keepsOwnAlpha = 0x01;
    static constexpr std::uint8_t usesColourKey = 0x02;
    std::uint8_t flags = 0;
    std::uint8_t alpha = 255;
    std::uint32_t colourKey = 0xFF00FF;  // 0x00BBGGRR as the windows system has it
};

// How layering reaches a window; the Qt adapter in the product, a recording fake in tests.
class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;
    virtual bool isWindow(QWidget* window) = 0;
    // Layered: translucent by the attributes; not layered: opaque, the key no longer applied.
    virtual void setLayered(QWidget* window, bool layered, const WindowAttributes& attributes) = 0;
};

// Paints itself layered or not: the message windows, which are child widgets and cannot be
// made translucent by the windowing system.
class ILayeredWindow {
public:
    virtual ~ILayeredWindow() = default;
    virtual void setLayering(bool layered, const WindowAttributes& attributes) = 0;
};

// The Qt adapter: child widgets that are ILayeredWindow get the flag for their paint,
// top-level windows setWindowOpacity where the platform allows it.
class QtWindowSystem final : public IWindowSystem {
public:
    bool isWindow(QWidget* window) override { return window != nullptr; }
    void setLayered(QWidget* window, bool layered, const WindowAttributes& attributes) override;
};

// Makes the control's pop-up windows translucent: one global alpha (0 to 255, 255 opaque),
// and the registered windows with their attributes. All operations run on the UI thread; the
// alpha is also read by painting code, so it is atomic. Registered widgets are watched, never
// owned: a destroyed one is skipped.
class WindowAlphaBlender {
public:
    static WindowAlphaBlender& getInstance();

    explicit WindowAlphaBlender(std::unique_ptr<IWindowSystem> system);

    // Stores the attributes (by default flags 0, the global alpha and magenta) and applies them.
    void addWindow(QWidget* window);
    void addWindow(QWidget* window, const WindowAttributes& attributes);
    void removeWindow(QWidget* window);
    // Every registered window without its own alpha takes the new one; all are applied again.
    void setAlpha(std::uint8_t alpha);
    std::uint8_t alpha() const { return _alpha.load(std::memory_order_acquire); }
    void applyTo(QWidget* window);
    void applyAttributes(QWidget* window, const WindowAttributes& attributes);
    bool isRegistered(QWidget* window) const;

private:
    struct Entry {
        QPointer<QWidget> window;
        WindowAttributes attributes;
    };

    std::unique_ptr<IWindowSystem> _system;
    // Held while the window system applies a layering, which calls out (so no leaf lock).
    mutable foundation::Mutex _mutex;
    std::map<QWidget*, Entry> _windows GUARDED_BY(_mutex);
    std::atomic<std::uint8_t> _alpha{255};
};

}  // namespace platform
