#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls {
void RegisterListViewClasses() {}
}  // namespace platform::ui::controls
