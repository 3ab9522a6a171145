#pragma once

#include <QPointer>
#include <memory>

#include "control/ControlServices.h"
#include "control/Velmora.h"
#include "control/qt/VelmoraView.h"

namespace velmora {

// The real services of a control in a Qt host: its VelmoraView under the host's parent, the
// host's UI loop or a Qt loop of its own, the message windows as children of the view, and
// message boxes and the quit request through the host's callbacks. Made on the UI thread.
class QtControlServices final : public StandardServices {
public:
    explicit QtControlServices(const VelmoraHostEnv& env);
    ~QtControlServices() override;

    VelmoraView& qtView() { return *_view; }

    IControlView& view() override { return *_view; }
    platform::IUiLoop& uiLoop() override { return *_loop; }
    void showMessageBox(std::string_view text, std::string_view title, MessageBoxIcon icon) override;
    void requestQuit(int exitCode) override;
    Owned<IMessageWindow> makeMessageWindow(MessageWindowKind kind,
                                            const screen::PaintableResources& resources) override;
    Owned<IRemoteSetupDialog> makeRemoteSetupDialog(network::SetupClient* client,
                                                    screen::Argb keyColour) override;
    bool editTitles(network::TitleInfo& titles, std::uint32_t languageId) override;
    // A single-shot QTimer of the UI thread.
    Owned<IDeadline> startDeadline(std::uint32_t delayMs, std::function<void()> passed) override;

private:
    VelmoraHostEnv _env;
    // The host may destroy the parent, and the view with it, first.
    QPointer<VelmoraView> _view;
    std::unique_ptr<platform::IUiLoop> _ownLoop;
    platform::IUiLoop* _loop;
};

}  // namespace velmora
