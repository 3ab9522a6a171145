#pragma once

namespace bench {

// The site tree's fill and update notices and its item lookup at 1000 sites, each beside its
// bare peer, printed; smoke runs them briefly and asserts no speed. Needs a QApplication.
void monitorTrees(bool smoke);

}  // namespace bench
