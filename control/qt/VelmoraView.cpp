#include "control/qt/VelmoraView.h"

namespace velmora {

VelmoraView::VelmoraView(QWidget* parent) : QWidget(parent) {}

VelmoraView::~VelmoraView() = default;

}  // namespace velmora
