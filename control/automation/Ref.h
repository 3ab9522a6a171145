#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace velmora {

// What a host can hold a reference to: a data object, an array or an encoded picture. The count
// starts at 0; the first Ref takes the first reference, and the last release destroys.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void addRef() const noexcept { _references.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept {
        if (_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    std::uint32_t referenceCount() const noexcept { return _references.load(std::memory_order_acquire); }

protected:
    virtual ~RefCounted() = default;

private:
    mutable std::atomic<std::uint32_t> _references{0};
};

// The intrusive pointer every holder of a RefCounted object uses.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    explicit Ref(T* object) noexcept : _object(object) {
        if (_object != nullptr) {
            _object->addRef();
        }
    }
    Ref(const Ref& other) noexcept : Ref(other._object) {}
    Ref(Ref&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
    noexcept : Ref(other.get()) {}
    ~Ref() { reset(); }

    Ref& operator=(Ref other) noexcept {
        std::swap(_object, other._object);
        return *this;
    }

    void reset() noexcept {
        if (T* old = std::exchange(_object, nullptr)) {
            old->release();
        }
    }

    T* get() const noexcept { return _object; }
    T* operator->() const noexcept { return _object; }
    T& operator*() const noexcept { return *_object; }
    explicit operator bool() const noexcept { return _object != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a._object == b._object; }

private:
    T* _object = nullptr;
};

template <class T, class... Args>
Ref<T> makeRef(Args&&... args) {
    return Ref<T>(new T(std::forward<Args>(args)...));
}

// A Ref of the same object as another class, or null when the object is not of that class.
template <class T, class U>
Ref<T> refCast(const Ref<U>& from) {
    return Ref<T>(dynamic_cast<T*>(from.get()));
}

}  // namespace velmora
