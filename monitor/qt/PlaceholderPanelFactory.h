#pragma once

#include <memory>

#include "monitor/SearchPanels.h"

namespace monitor {

// Fills the search-panel slots and the two dialogs until the dialogs supply theirs: each panel is
// an empty widget, a child of the window, that keeps no days and never notifies; the saving
// dialog never opens and the go-to-time dialog answers Cancel.
class PlaceholderPanelFactory final : public IPanelFactory {
public:
    HostedPanel<ICalendarSearchPanel> createCalendarSearchPanel(QWidget* parent,
                                                                platform::IUiLoop& loop) override;
    HostedPanel<IEventSearchPanel> createEventSearchPanel(QWidget* parent, platform::IUiLoop& loop) override;
    HostedPanel<ITextInSearchPanel> createTextInSearchPanel(QWidget* parent,
                                                            platform::IUiLoop& loop) override;
    std::unique_ptr<ISavingDialog> createSavingDialog(QWidget* centreOver, platform::IUiLoop& loop) override;
    std::unique_ptr<IGotoTimeDialog> createGotoTimeDialog(QWidget* parent,
                                                          const foundation::Date& day) override;
};

}  // namespace monitor
