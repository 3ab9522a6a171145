#pragma once

namespace app {

// The settings defaults that an edition may change before the settings store is opened: the
// values the store writes into a new file and the ones its readers pass when a key is missing.
// OemFactory sets them; Setup reads them.
struct SetupDefaults {
    int language = 1033;       // display/Language, a Windows language code
    int dateFormat = 0;        // display/DateFormat
    int timeFormat = 0;        // display/TimeFormat
    int sitePanelVisible = 0;  // app/SitePanelVisible
    int toolPanelVisible = 0;  // app/ToolPanelVisible

    // The process's record, which the edition sets at start-up. UI thread only.
    static SetupDefaults& process() {
        static SetupDefaults defaults;
        return defaults;
    }
};

}  // namespace app
