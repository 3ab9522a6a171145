/*
 * Each call goes straight to the one UiMessageQueue, so ordering, waiting, the closing of sends
 * and delivery to the handler are decided there; the loop itself adds neither state nor locking of
 * its own.
 */
#include "platform/HeadlessUiLoop.h"

namespace platform {

void HeadlessUiLoop::post(UiMessage message) {
    _queue.post(std::move(message));
}

bool HeadlessUiLoop::send(UiMessage message) {
    return _queue.send(std::move(message));
}

void HeadlessUiLoop::closeSends() {
    _queue.closeSends();
}

void HeadlessUiLoop::openSends() {
    _queue.openSends();
}

bool HeadlessUiLoop::pumpOne(std::chrono::milliseconds timeout) {
    return _queue.deliverOne(timeout);
}

void HeadlessUiLoop::setHandler(IUiMessageHandler* handler) {
    _queue.setHandler(handler);
}

std::size_t HeadlessUiLoop::pending() const {
    return _queue.pending();
}

std::size_t HeadlessUiLoop::pendingSends() const {
    return _queue.pendingSends();
}

}  // namespace platform
