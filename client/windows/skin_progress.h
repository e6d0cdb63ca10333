// A progress bar painted as a colour gradient from startColor to endColor.
#pragma once

#include "platform/ui/controls/afx_controls.h"

class CSkinProgress : public CProgressCtrl {
public:
    CSkinProgress();
    void SetRange(int lowerBound, int upperBound);
    int SetPos(int pos);

    // At or below lower and at or above upper the bar shows only the button
    // face (a bar at its end looks empty).
    bool ShowsEmpty() const;
    // Filled width for a client |width| and the percentage drawn: position
    // over upper (the lower bound does not enter), 0 when ShowsEmpty.
    int FilledWidth(int width) const;
    int Percent() const;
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
