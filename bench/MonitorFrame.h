#pragma once

namespace bench {

// The main window's frame paint and relayout step, each beside its bare peer, printed; smoke runs
// them briefly and asserts no speed. Needs a QApplication.
void monitorFrame(bool smoke);

}  // namespace bench
