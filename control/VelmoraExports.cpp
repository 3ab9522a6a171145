/*
 * Defines the C entry points through which a host creates the control, creates data objects by id
 * and asks whether the library can be unloaded, and checks the signatures of the exported
 * functions at compile time. VelmoraCreateControl picks headless services when the host gives a UI
 * loop but no parent, and Qt services otherwise; either way the new VelmoraCtrl is handed their
 * ownership. Failures caught here are traced and reach the host as a null pointer. A control or
 * data object that is still alive keeps VelmoraCanUnloadNow at 0.
 */
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#include "codec/h264/zelta_h264_decoder.h"
#include "control/HeadlessControl.h"
#include "control/Velmora.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/ComObject.h"
#include "control/automation/DispatchTable.h"
#include "control/qt/QtControlServices.h"
#include "foundation/Trace.h"
#include "watermark/DetectorExports.h"

// The C signatures libvelmora.so promises its hosts; a change to one of them fails this build
// before it breaks a host. The definitions live with their subsystems and reach the library
// through the version script (velmora.map); the control's own entry is defined here.
static_assert(std::is_same_v<decltype(&Init), void* (*)()>);
// is_same_v wants the exact type, so even adding noexcept to a declaration fails here: since C++17
// it is part of the function's type.
static_assert(std::is_same_v<decltype(&PostProcessing), void (*)()>);
static_assert(std::is_same_v<decltype(&WM_detect), int (*)(const unsigned char*, unsigned, int)>);
static_assert(std::is_same_v<decltype(&zelta_h264_decoder_create), zelta_h264_decoder* (*)()>);
static_assert(std::is_same_v<decltype(&zelta_h264_decoder_open), int (*)(zelta_h264_decoder*, int, int)>);
static_assert(
    std::is_same_v<decltype(&zelta_h264_decoder_decode),
                   int (*)(zelta_h264_decoder*, const unsigned char*, int, unsigned char*, int, int*, int)>);
static_assert(std::is_same_v<decltype(&zelta_h264_decoder_flush), void (*)(zelta_h264_decoder*)>);
static_assert(std::is_same_v<decltype(&zelta_h264_decoder_destroy), void (*)(zelta_h264_decoder*)>);
// Takes no argument, unlike zelta_h264_decoder_destroy, which is given the decoder it acts on.
static_assert(std::is_same_v<decltype(&zelta_h264_decoder_free), void (*)()>);
static_assert(
    std::is_same_v<decltype(&VelmoraCreateControl), velmora::IVelmora* (*)(const velmora::VelmoraHostEnv*)>);
static_assert(std::is_same_v<decltype(&VelmoraCreateObject), velmora::ComObject* (*)(const char*)>);
static_assert(std::is_same_v<decltype(&VelmoraCanUnloadNow), int (*)()>);
static_assert(std::is_same_v<decltype(&VelmoraDispatchMemberCount), int (*)(int)>);

// No exception reaches the host through the C entry.
extern "C" __attribute__((visibility("default"))) velmora::IVelmora* VelmoraCreateControl(
    const velmora::VelmoraHostEnv* env) {
    try {
        // A null env gives a value-initialised copy, so the code below reads given without testing
        // env again.
        const velmora::VelmoraHostEnv given = env != nullptr ? *env : velmora::VelmoraHostEnv{};
        if (given.parent == nullptr && given.uiLoop != nullptr) {
            // A headless host: no widget at all, so a QGuiApplication is enough.
            auto* context = given.context;
            // The lambdas capture these pointers by value, because they may run after this call,
            // when given is gone. What context points to must stay valid as long as a callback can
            // come.
            auto* showMessageBox = given.showMessageBox;
            auto* requestQuit = given.requestQuit;
            auto services = std::make_unique<velmora::HeadlessControlServices>(
                *given.uiLoop, QSize(given.width, given.height),
                [=](std::string_view text, std::string_view title, velmora::MessageBoxIcon icon) {
                    // A string_view need not end in a NUL, so each text is first copied into a
                    // std::string. The copies die once the callback returns, so a host must copy
                    // what it keeps. Warning goes out as 0, another icon as 1.
                    if (showMessageBox != nullptr)
                        showMessageBox(context, std::string(text).c_str(), std::string(title).c_str(),
                                       icon == velmora::MessageBoxIcon::Warning ? 0 : 1);
                },
                [=](int exitCode) {
                    if (requestQuit != nullptr)
                        requestQuit(context, exitCode);
                });
            return new velmora::VelmoraCtrl(std::move(services));
        }
        auto services = std::make_unique<velmora::QtControlServices>(given);
        // Taken before the move, which leaves services null but the object it pointed to in place,
        // so the reference still holds afterwards.
        auto& view = services->qtView();
        auto control = std::make_unique<velmora::VelmoraCtrl>(std::move(services));
        // The view can be told of its control only once that exists. Until release the unique_ptr
        // owns the control, so a throw here deletes it.
        view.setControl(control.get());
        return control.release();
    } catch (const foundation::Exception& failure) {
        foundation::tracePrintf("VelmoraCreateControl: %s\n", failure.getMessage());
    } catch (const std::exception& failure) {
        foundation::tracePrintf("VelmoraCreateControl: %s\n", failure.what());
    }
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) velmora::ComObject* VelmoraCreateObject(
    const char* progIdOrClsid) {
    if (progIdOrClsid == nullptr)
        return nullptr;
    try {
        velmora::Ref<velmora::ComObject> object = velmora::createObject(progIdOrClsid);
        if (!object)
            return nullptr;
        object->addRef();  // the caller's reference, which outlives ours
        return object.get();
    } catch (const std::exception& failure) {
        foundation::tracePrintf("VelmoraCreateObject: %s\n", failure.what());
    }
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) int VelmoraCanUnloadNow() {
    // The counts are read one after the other, so the answer is a snapshot that another thread
    // creating an object can outdate.
    return velmora::VelmoraCtrl::liveControls() == 0 && velmora::ComObject::liveObjects() == 0 ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int VelmoraDispatchMemberCount(int kind) {
    switch (kind) {
        case 0:
            return static_cast<int>(velmora::dispatch::properties().size());
        case 1:
            return static_cast<int>(velmora::dispatch::methods().size());
        case 2:
            return static_cast<int>(velmora::dispatch::events().size());
        default:
            // -1 marks an unknown kind, since 0 would read as an empty table.
            return -1;
    }
}
