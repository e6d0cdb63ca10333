// A bitmap push button: four images cut from one strip (normal, pressed,
// hover, disabled), a hover state and an optional tooltip.
#pragma once

#include "platform/ui/controls/afx_controls.h"

class CSkinButton : public CButton {
public:
    CSkinButton() = default;
    ~CSkinButton() override;

    // Replaces the four images from the strip bitmap |id| of the resource
    // module; FALSE (and no images) when it cannot be loaded.
    BOOL LoadBitmaps(UINT id);
    void SetToolTipText(LPCSTR text, BOOL activate = TRUE);

    BOOL PreTranslateMessage(MSG* msg) override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;

    // Which image (0 normal, 1 pressed, 2 hover, 3 disabled) the item state
    // shows; -1 when that image is missing.
    static int ChooseImage(UINT itemState, int hover, const bool present[4]);

    CBitmap images[4];
    CToolTipCtrl toolTip;
    int hover = 0;

protected:
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    void EnsureToolTip();
    DECLARE_MESSAGE_MAP()
};
