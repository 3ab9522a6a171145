// Qt's implicitly shared values (QString, QImage, QFont) drop their last reference inside Qt's
// own libraries, which are not built with ThreadSanitizer, so it cannot see the atomic that
// orders the free after another thread's use. GLib, under Qt's event dispatcher, hands memory
// between Qt's pooled threads the same way: one thread's allocation freed by another, ordered by
// GLib's own atomics. Only these libraries are named here; a race in our code stays a failure,
// and lock-order inversions are never suppressed.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libQt6DBus.so\n"
           "race:libglib-2.0.so\n";
}
