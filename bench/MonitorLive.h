#pragma once

namespace bench {

// The main window following its recorders' reports: the reports' row writes, a storm of title
// events that change nothing, and the DVR poll, each beside its bare peer, printed; smoke runs
// them briefly and asserts no speed. Needs a QApplication.
void monitorLive(bool smoke);

}  // namespace bench
