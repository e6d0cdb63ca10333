#include "client/windows/real_info_dlg.h"

BEGIN_MESSAGE_MAP(CRealInfoDlg, CDialog)
END_MESSAGE_MAP()

void CRealInfoDlg::RegisterTemplate(HINSTANCE) {}

CRealInfoDlg::CRealInfoDlg(CWnd* parent) : CDialog(IDD_REAL_INFO, parent) {}

CString CRealInfoDlg::WithoutSpaces(const CString& text) {
    return text;
}

const char* CRealInfoDlg::FirstFailure(const CString&, const CString&, const CString&) {
    return nullptr;
}

void CRealInfoDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
}
BOOL CRealInfoDlg::OnInitDialog() {
    return CDialog::OnInitDialog();
}
void CRealInfoDlg::OnOK() {
    CDialog::OnOK();
}
void CRealInfoDlg::OnCancel() {
    CDialog::OnCancel();
}
