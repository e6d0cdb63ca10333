// A progress bar painted as a colour gradient from startColor to endColor.
#pragma once

#include "platform/ui/controls/afx_controls.h"

class CSkinProgress : public CProgressCtrl {
public:
    CSkinProgress();
    void SetRange(int lowerBound, int upperBound);
    int SetPos(int pos);

    // Filled width for a client |width|: 0 at or below lower, all of it at
    // or above upper (also when the range is empty), else in proportion.
    int FilledWidth(int width) const;
    // Number of colour steps between the two colours.
    int GradientSteps() const;

    int lower = 0;
    int upper = 100;
    int position = 0;
    COLORREF startColor = RGB(255, 0, 0);
    COLORREF endColor = RGB(0, 0, 255);
    COLORREF backgroundColor;
    COLORREF textColor = RGB(0, 0, 0);
    int showText = 0;

protected:
    void PaintGradient(CDC* dc, const CRect& client, int filled);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()
};
