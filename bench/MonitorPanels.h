#pragma once

namespace bench {

// The text-in and map panels' intake, each beside its bare peer, printed: text-in lines into a
// full list both ways beside a bare QListWidget, GPS sentences split, decided and formatted
// beside sscanf and snprintf, and the resident memory after a million lines held behind a
// selection. smoke runs them briefly and asserts no speed. Needs a QApplication.
void monitorPanels(bool smoke);

}  // namespace bench
