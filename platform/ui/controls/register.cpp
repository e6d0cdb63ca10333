/*
 * Registers the window classes of the standard controls, each through its own control's function.
 * This happens once during static initialisation, through the initialiser of a constant, and again
 * on each InitCommonControls call. Registration must therefore work before main starts and put up
 * with being repeated.
 */
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls {
// Declared here by hand, so each signature must match its definition.
void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterProgressClass();
void RegisterTooltipClass();
void RegisterListViewClasses();
void RegisterRichEditClass();
void RegisterScrollBarClass();
void RegisterComboClasses();
void RegisterIpAddressClass();
}  // namespace platform::ui::controls

namespace platform::ui {

void RegisterStandardControls() {
    controls::RegisterButtonClass();
    controls::RegisterStaticClass();
    controls::RegisterEditClass();
    controls::RegisterProgressClass();
    controls::RegisterTooltipClass();
    controls::RegisterListViewClasses();
    controls::RegisterRichEditClass();
    controls::RegisterScrollBarClass();
    controls::RegisterComboClasses();
    controls::RegisterIpAddressClass();
}

namespace {
// Dialog templates name the control classes without any set-up call.
const bool registered = (RegisterStandardControls(), true);
}  // namespace

}  // namespace platform::ui

void InitCommonControls() {
    platform::ui::RegisterStandardControls();
}
