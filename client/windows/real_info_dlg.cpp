/*
 * Shows a modal form for three identity strings and lets it close only with entries that pass
 * length checks or after a confirmed departure. The constructor registers the template, built in
 * code, so that DoModal can find it. On OK the control text is copied into the members, stripped
 * of spaces and then checked, in that order, because the limits apply to the stripped text. A
 * caller should read the members only after IDOK, since a refused OK has already changed them.
 */
#include "client/windows/real_info_dlg.h"

#include "client/windows/dialog_item.h"

BEGIN_MESSAGE_MAP(CRealInfoDlg, CDialog)
END_MESSAGE_MAP()

namespace {

using dialog_items::Item;

// Byte limits of the entries (a Chinese character counts 2).
constexpr int kMaxNameBytes = 10;
constexpr int kMinPhoneBytes = 7;
constexpr int kMaxPhoneBytes = 12;
constexpr int kMinIdCardBytes = 15;
constexpr int kMaxIdCardBytes = 18;

constexpr const char* kLeaveQuestion =
    "现在不填写真实资料将无法参加比赛，系统将默认退出房间，\n您确认不填写真实资料并退出房间吗？";

}  // namespace

// Returns early when the module already has the template, so each construction may call it. The
// rows start at y 20, 54 and 88, and the buttons sit at a fixed 124, so another row would need
// them moved.
void CRealInfoDlg::RegisterTemplate(HINSTANCE module) {
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_REAL_INFO))) return;
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.pixels = true;
    t.cx = 320;
    t.cy = 170;
    t.caption = "请填写真实信息参加比赛";
    auto& items = t.items;
    static constexpr struct {
        const char* label;
        int id;
    } kRows[] = {{"真实姓名:", IDC_REAL_INFO_NAME},
                 {"联系电话:", IDC_REAL_INFO_PHONE},
                 {"身份证号码:", IDC_REAL_INFO_ID_CARD}};
    int y = 20;
    for (const auto& row : kRows) {
        items.push_back(Item("Static", -1, row.label, SS_RIGHT, 10, y + 3, 90, 16));
        items.push_back(Item("Edit", row.id, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 106, y, 190, 22));
        y += 34;
    }
    items.push_back(Item("Button", IDOK, "现在就参加比赛", WS_TABSTOP | BS_DEFPUSHBUTTON, 50, 124, 110, 28));
    items.push_back(Item("Button", IDCANCEL, "退出房间", WS_TABSTOP | BS_PUSHBUTTON, 180, 124, 90, 28));
    platform::ui::RegisterDialogTemplate(module, IDD_REAL_INFO, std::move(t));
}

CRealInfoDlg::CRealInfoDlg(CWnd* parent) : CDialog(IDD_REAL_INFO, parent) {
    RegisterTemplate(AfxGetResourceHandle());
}

CString CRealInfoDlg::WithoutSpaces(const CString& text) {
    CString out = text;
    out.Replace(" ", "");
    out.Replace("　", "");  // the full-width space, matched as one character
    return out;
}

// All three emptiness tests come before the length tests, so a 12-byte name with an empty phone
// reports the phone. The results are string literals, so the caller frees nothing.
const char* CRealInfoDlg::FirstFailure(const CString& name, const CString& phone, const CString& idCard) {
    if (name.IsEmpty()) return "真实姓名不能为空！";
    if (phone.IsEmpty()) return "联系电话不能为空！";
    if (idCard.IsEmpty()) return "身份证号码不能为空！";
    if (name.GetLength() > kMaxNameBytes) return "真实姓名填写错误，请核实！";
    if (phone.GetLength() < kMinPhoneBytes || phone.GetLength() > kMaxPhoneBytes)
        return "联系电话填写错误，请核实！";
    if (idCard.GetLength() < kMinIdCardBytes || idCard.GetLength() > kMaxIdCardBytes)
        return "身份证号码填写错误，请核实！";
    return nullptr;
}

void CRealInfoDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_REAL_INFO_ID_CARD, idCardNumber);
    DDX_Text(dx, IDC_REAL_INFO_NAME, fullName);
    DDX_Text(dx, IDC_REAL_INFO_PHONE, phoneNumber);
}

BOOL CRealInfoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CenterWindow();
    return TRUE;
}

void CRealInfoDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    idCardNumber = WithoutSpaces(idCardNumber);
    fullName = WithoutSpaces(fullName);
    phoneNumber = WithoutSpaces(phoneNumber);
    if (const char* failure = FirstFailure(fullName, phoneNumber, idCardNumber)) {
        MessageBox(failure, nullptr, MB_OK);  // the entries stay as typed
        return;
    }
    // MFC's CDialog::OnOK would call UpdateData(TRUE) again and put the unstripped text back in
    // the members, so the dialog is ended directly.
    EndDialog(IDOK);
}

void CRealInfoDlg::OnCancel() {
    if (MessageBox(kLeaveQuestion, "提示", MB_OKCANCEL) == IDCANCEL) return;
    EndDialog(IDCANCEL);
}
