#pragma once

namespace bench {

// The playback road's result pages, time slices and backup progress on the fake control with
// scripted panels, each beside its bare peer, printed; smoke runs them briefly and asserts no
// speed. Needs a QApplication.
void monitorPlayback(bool smoke);

}  // namespace bench
