/*
 * Keeps a map of registered widgets with their layering attributes and pushes these through the
 * window system whenever a widget is added, the global alpha changes or a caller asks again. Each
 * push ends in applyAttributes, which takes the on/off decision from the global alpha and the
 * strength from the attributes.
 */
#include "platform/qt/WindowAlphaBlender.h"

namespace platform {

void QtWindowSystem::setLayered(QWidget* window, bool layered, const WindowAttributes& attributes) {
    // Asked first, because a widget that paints its own layering must not get a window opacity as
    // well; other child widgets are only repainted.
    if (auto* paintsItself = dynamic_cast<ILayeredWindow*>(window)) {
        paintsItself->setLayering(layered, attributes);
    } else if (window->isWindow()) {
        // Scales 0 to 255 onto Qt's 0.0 to 1.0: alpha 51 gives 0.2.
        window->setWindowOpacity(layered ? attributes.alpha / 255.0 : 1.0);
    }
    window->update();
}

WindowAlphaBlender& WindowAlphaBlender::getInstance() {
    static WindowAlphaBlender blender(std::make_unique<QtWindowSystem>());
    return blender;
}

WindowAlphaBlender::WindowAlphaBlender(std::unique_ptr<IWindowSystem> system) : _system(std::move(system)) {}

void WindowAlphaBlender::addWindow(QWidget* window) {
    addWindow(window, WindowAttributes{0, alpha(), 0xFF00FF});
}

void WindowAlphaBlender::addWindow(QWidget* window, const WindowAttributes& attributes) {
    if (!_system->isWindow(window)) {
        return;
    }
    foundation::MutexLock lock(_mutex);
    // Adding a widget again replaces its entry, including one left under the same address by a
    // destroyed widget.
    _windows[window] = Entry{QPointer<QWidget>(window), attributes};
    applyAttributes(window, attributes);
}

void WindowAlphaBlender::removeWindow(QWidget* window) {
    foundation::MutexLock lock(_mutex);
    _windows.erase(window);
}

void WindowAlphaBlender::setAlpha(std::uint8_t alpha) {
    // The new alpha is stored before the walk, since applyAttributes reads it back; an unchanged
    // value ends here and touches no window.
    if (_alpha.exchange(alpha) == alpha) {
        return;
    }
    foundation::MutexLock lock(_mutex);
    for (auto& [window, entry] : _windows) {
        if (!(entry.attributes.flags & WindowAttributes::keepsOwnAlpha)) {
            entry.attributes.alpha = alpha;
        }
        if (entry.window != nullptr) {
            applyAttributes(entry.window, entry.attributes);
        }
    }
}

void WindowAlphaBlender::applyTo(QWidget* window) {
    foundation::MutexLock lock(_mutex);
    const auto found = _windows.find(window);
    if (found != _windows.end() && found->second.window != nullptr) {
        applyAttributes(window, found->second.attributes);
    }
}

void WindowAlphaBlender::applyAttributes(QWidget* window, const WindowAttributes& attributes) {
    if (!_system->isWindow(window)) {
        return;
    }
    // A global alpha of 255 switches layering off for every window, even one that keeps an alpha
    // of its own.
    _system->setLayered(window, alpha() != 255, attributes);
}

bool WindowAlphaBlender::isRegistered(QWidget* window) const {
    foundation::MutexLock lock(_mutex);
    return _windows.contains(window);
}

}  // namespace platform
