/*
 * Draws a progress bar from its own fields rather than from the native control's look. SetRange
 * and SetPos store the values, mirror them to the control once it has a window, and invalidate.
 * OnPaint then works only from the fields: ShowsEmpty picks the plain face, otherwise FilledWidth
 * and Percent feed the gradient and the text, both drawn through an offscreen DC. Code that writes
 * the public fields directly must invalidate the bar itself.
 */
#include "client/windows/skin_progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "client/windows/offscreen_dc.h"

BEGIN_MESSAGE_MAP(CSkinProgress, CProgressCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CSkinProgress::CSkinProgress() : backgroundColor(::GetSysColor(COLOR_BTNFACE)) {}

void CSkinProgress::SetRange(int lowerBound, int upperBound) {
    lower = lowerBound;
    upper = upperBound;
    position = lower;
    if (!m_hWnd) return;
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
    // The control's own position follows, so that SetPos reports it from the lower bound.
    SendMessage(PBM_SETPOS, static_cast<WPARAM>(lower));
    Invalidate(FALSE);
}

int CSkinProgress::SetPos(int pos) {
    position = pos;
    // Without a window only the field changes; there is no earlier control position to report, so
    // the result is 0.
    if (!m_hWnd) return 0;
    const int previous = static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos)));
    Invalidate(FALSE);
    return previous;
}

bool CSkinProgress::ShowsEmpty() const {
    // With lower equal to upper one of the two tests holds for any position, so 5..5 is empty at 4
    // and at 5.
    return position <= lower || position >= upper;
}

namespace {

// position / upper, within 0 to 1 (a bar with lower < position < upper = 0,
// or negative bounds, stays drawable).
double Share(int position, int upper) {
    // Reached with a range such as -10..0 at -5, where the division would have a zero divisor.
    if (upper == 0) return 0.0;
    return std::clamp(static_cast<double>(position) / upper, 0.0, 1.0);
}

}  // namespace

int CSkinProgress::FilledWidth(int width) const {
    if (ShowsEmpty()) return 0;
    return static_cast<int>(Share(position, upper) * width);
}

int CSkinProgress::Percent() const {
    if (ShowsEmpty()) return 0;
    if (upper == 0) return 0;
    // Multiplying before dividing keeps whole percentages exact: 29 of 100 gives 2900.0 / 100 =
    // 29, while 0.29 * 100 falls just below 29 and would be cut to 28.
    return static_cast<int>(std::clamp(position * 100.0 / upper, 0.0, 100.0));
}

int CSkinProgress::GradientSteps() const {
    const int dr = std::abs(GetRValue(endColor) - GetRValue(startColor));
    const int dg = std::abs(GetGValue(endColor) - GetGValue(startColor));
    const int db = std::abs(GetBValue(endColor) - GetBValue(startColor));
    return std::max({dr, dg, db});
}

void CSkinProgress::PaintGradient(CDC* dc, const CRect& client, int filled) {
    const int n = GradientSteps();
    const int width = client.Width();
    if (n == 0) {  // one colour: the filled part in it, the rest in the background
        dc->FillSolidRect(0, 0, filled, client.Height(), startColor);
        dc->FillSolidRect(filled, 0, width - filled, client.Height(), backgroundColor);
        return;
    }
    const double r0 = GetRValue(startColor), g0 = GetGValue(startColor), b0 = GetBValue(startColor);
    const double dr = (GetRValue(endColor) - r0) / n, dg = (GetGValue(endColor) - g0) / n,
                 db = (GetBValue(endColor) - b0) / n;
    const double w = static_cast<double>(width) / n;
    int right = 0;
    bool stoppedAtFill = false;
    for (int i = 0; i < n; ++i) {
        // Both edges come from i * w, so rounding does not add up and each band starts where the
        // last one ended. The bands span the full width, not the filled part; with more steps than
        // pixels some are empty.
        const int left = static_cast<int>(i * w);
        right = static_cast<int>((i + 1) * w);
        const COLORREF c = RGB(static_cast<int>(r0 + i * dr) & 0xFF, static_cast<int>(g0 + i * dg) & 0xFF,
                               static_cast<int>(b0 + i * db) & 0xFF);
        dc->FillSolidRect(left, 0, right - left, client.Height() + 1, c);
        // The band that passes the fill is painted whole: with 2 steps on 200 pixels and a fill of
        // 50, colour runs to 100 and the background starts there.
        if (right > filled) {
            stoppedAtFill = true;
            break;
        }
    }
    if (stoppedAtFill && right < width)
        dc->FillSolidRect(right, 0, width - right, client.Height(), backgroundColor);
}

void CSkinProgress::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    if (ShowsEmpty()) {
        dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
        return;
    }
    {
        COffscreenDC off(&dc);
        PaintGradient(&off, client, FilledWidth(client.Width()));
        if (showText) {
            char text[16];
            std::snprintf(text, sizeof text, "%d%%", Percent());
            off.SetBkMode(TRANSPARENT);
            off.SetTextColor(textColor);
            CRect r = client;
            off.DrawText(text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
}

BOOL CSkinProgress::OnEraseBkgnd(CDC*) {
    // Reports the background as erased, since OnPaint does the filling itself and an erase before
    // it would flicker.
    return TRUE;
}
