#include "client/windows/present_money_dlg.h"

#include "client/core/app.h"

BEGIN_MESSAGE_MAP(CPresentMoneyDlg, CDialog)
END_MESSAGE_MAP()

void CPresentMoneyDlg::RegisterTemplate(HINSTANCE) {}

CPresentMoneyDlg::CPresentMoneyDlg(CWnd* parent)
    : CDialog(IDD_PRESENT_MONEY, parent), global_(GetClientApp() ? &GetClientApp()->Global() : nullptr) {}

CPresentMoneyDlg::CPresentMoneyDlg(StructGlobal& global, CWnd* parent)
    : CDialog(IDD_PRESENT_MONEY, parent), global_(&global) {}

CPresentMoneyDlg::~CPresentMoneyDlg() = default;

CPresentMoneyDlg::Layout CPresentMoneyDlg::PlaceControls(const CRect&, int, int) {
    return {};
}

bool CPresentMoneyDlg::CoinsCover(int coins, UINT amount) {
    return static_cast<long long>(coins) >= static_cast<long long>(amount);
}

void CPresentMoneyDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
}
BOOL CPresentMoneyDlg::OnInitDialog() {
    return CDialog::OnInitDialog();
}
void CPresentMoneyDlg::OnOK() {
    CDialog::OnOK();
}
void CPresentMoneyDlg::OnCancel() {
    CDialog::OnCancel();
}
BOOL CPresentMoneyDlg::OnEraseBkgnd(CDC*) {
    return TRUE;
}
void CPresentMoneyDlg::OnPaint() {}
void CPresentMoneyDlg::DrawTexts(CDC*, const CRect&) {}
