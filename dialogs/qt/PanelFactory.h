#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "seams/SearchPanels.h"

namespace app {
class Lnf;
class Setup;
class StringTable;
}  // namespace app
namespace platform {
class WindowAlphaBlender;
}

namespace monitor {
class MessageBoxes;
}  // namespace monitor

namespace dialogs {

// The panels and dialogs the dialogs supply to the main window: the three search panels, the
// go-to-time dialog and the saving dialog, which asks its cancel through boxes. A panel made
// without a parent lives as long as the factory. The boxes, the look and the settings store must
// outlive the factory and its panels.
class PanelFactory final : public monitor::IPanelFactory {
public:
    // Each null argument stands for the process's own: look, language table, settings store,
    // alpha blender. The process's look is the one loaded when a panel is made, so the factory may
    // be made before the window loads it.
    explicit PanelFactory(monitor::MessageBoxes& boxes, const app::Lnf* lnf = nullptr,
                          const app::StringTable* texts = nullptr, app::Setup* setup = nullptr,
                          platform::WindowAlphaBlender* blender = nullptr);
    ~PanelFactory() override;

    monitor::HostedPanel<monitor::ICalendarSearchPanel> createCalendarSearchPanel(
        QWidget* parent, platform::IUiLoop& loop) override;
    monitor::HostedPanel<monitor::IEventSearchPanel> createEventSearchPanel(QWidget* parent,
                                                                            platform::IUiLoop& loop) override;
    monitor::HostedPanel<monitor::ITextInSearchPanel> createTextInSearchPanel(
        QWidget* parent, platform::IUiLoop& loop) override;
    std::unique_ptr<monitor::ISavingDialog> createSavingDialog(QWidget* centreOver,
                                                               platform::IUiLoop& loop) override;
    std::unique_ptr<monitor::IGotoTimeDialog> createGotoTimeDialog(QWidget* parent,
                                                                   const foundation::Date& day) override;

private:
    const app::Lnf* look() const;

    monitor::MessageBoxes& _boxes;
    const app::Lnf* _lnf;
    const app::StringTable& _texts;
    app::Setup& _setup;
    platform::WindowAlphaBlender& _blender;
    std::vector<std::unique_ptr<QWidget>> _parentless;
};

}  // namespace dialogs
