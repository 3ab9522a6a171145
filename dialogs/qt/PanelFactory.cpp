/*
 * Builds the search panels and dialogs for the main window and settles who owns each one. Every
 * search panel is constructed, given its place and parent by create, then passed to host, which
 * leaves it to its parent or keeps it in _parentless. The two dialogs are returned as unique_ptr,
 * so their caller owns them.
 */
#include "dialogs/qt/PanelFactory.h"

#include "app/LanguageIdentifier.h"
#include "app/Setup.h"
#include "app/lnf/LnfIdentifier.h"
#include "app/oem/OemIdentifier.h"
#include "dialogs/qt/CalendarSearchPanel.h"
#include "dialogs/qt/EventSearchPanel.h"
#include "dialogs/qt/GotoTimeDialog.h"
#include "dialogs/qt/SavingDialog.h"
#include "dialogs/qt/TextInSearchPanel.h"
#include "platform/qt/WindowAlphaBlender.h"

namespace dialogs {

namespace {
// The search panels' designed size: the calendar panel's time table's 480 x 268 at (240, 2).
constexpr int kCalendarPanelWidth = 720;
constexpr int kCalendarPanelHeight = 270;

// A panel made with a parent belongs to it; one made without lives as long as the factory.
template <class Interface, class Panel>
monitor::HostedPanel<Interface> host(std::unique_ptr<Panel> panel, QWidget* parent,
                                     std::vector<std::unique_ptr<QWidget>>& parentless) {
    // Taken before the move or release, after which the unique_ptr is empty.
    Panel* made = panel.get();
    if (parent == nullptr) {
        parentless.push_back(std::move(panel));
    } else {
        // Without the release the panel would be deleted when this function returns, leaving the
        // caller with dangling pointers.
        panel.release();  // the parent owns it
    }
    return {made, made};
}
}  // namespace

PanelFactory::PanelFactory(monitor::MessageBoxes& boxes, const app::Lnf* lnf, const app::StringTable* texts,
                           app::Setup* setup, platform::WindowAlphaBlender* blender)
    : _boxes(boxes),
      _lnf(lnf),
      _texts(texts != nullptr ? *texts : app::LanguageIdentifier::getInstance().getStringTable()),
      _setup(setup != nullptr ? *setup : app::Setup::getInstance()),
      _blender(blender != nullptr ? *blender : platform::WindowAlphaBlender::getInstance()) {}

// Destroying _parentless deletes the panels made without a parent, so pointers to them must not be
// used after the factory is gone.
PanelFactory::~PanelFactory() = default;

// Asked anew for each panel, unlike the references bound in the constructor, so a look loaded
// later still reaches panels made after it.
const app::Lnf* PanelFactory::look() const {
    return _lnf != nullptr ? _lnf : app::LnfIdentifier::getInstance().getLnf();
}

monitor::HostedPanel<monitor::ICalendarSearchPanel> PanelFactory::createCalendarSearchPanel(
    QWidget* parent, platform::IUiLoop& loop) {
    auto panel = std::make_unique<CalendarSearchPanel>(loop, look(), _texts, _setup);
    panel->create(0, 0, kCalendarPanelWidth, kCalendarPanelHeight, parent, CalendarSearchPanel::kPanelId);
    return host<monitor::ICalendarSearchPanel>(std::move(panel), parent, _parentless);
}

monitor::HostedPanel<monitor::IEventSearchPanel> PanelFactory::createEventSearchPanel(
    QWidget* parent, platform::IUiLoop& loop) {
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    // When no Oem is present, the panel is told that there are G-sensor events.
    auto panel = std::make_unique<EventSearchPanel>(loop, look(), _texts, _setup,
                                                    oem == nullptr || oem->hasGSensorEvents());
    panel->create(0, 0, kCalendarPanelWidth, kCalendarPanelHeight, parent, EventSearchPanel::kPanelId);
    return host<monitor::IEventSearchPanel>(std::move(panel), parent, _parentless);
}

monitor::HostedPanel<monitor::ITextInSearchPanel> PanelFactory::createTextInSearchPanel(
    QWidget* parent, platform::IUiLoop& loop) {
    auto panel = std::make_unique<TextInSearchPanel>(loop, look(), _texts, _setup);
    panel->create(0, 0, kCalendarPanelWidth, kCalendarPanelHeight, parent, TextInSearchPanel::kPanelId);
    return host<monitor::ITextInSearchPanel>(std::move(panel), parent, _parentless);
}

std::unique_ptr<monitor::ISavingDialog> PanelFactory::createSavingDialog(QWidget* centreOver,
                                                                         platform::IUiLoop& loop) {
    return std::make_unique<SavingDialog>(centreOver, loop, _boxes, _texts, _blender);
}

std::unique_ptr<monitor::IGotoTimeDialog> PanelFactory::createGotoTimeDialog(QWidget* parent,
                                                                             const foundation::Date& day) {
    // The dialog has both a Qt parent and an owning pointer, so the caller must destroy it before
    // the parent goes; deleting it first takes it off the parent's list of children.
    return std::make_unique<GotoTimeDialog>(day, _texts, parent);
}

}  // namespace dialogs
