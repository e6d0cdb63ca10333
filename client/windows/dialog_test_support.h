// What the window tests of this folder share: where pictures go, a scratch
// folder with the skin pack registered, a parent window and a modal run.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/base/path.h"
#include "platform/base/secret_store.h"
#include "platform/gfx/resources.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/ui_test_support.h"
#include "resources/packs.h"

namespace client_test {

// A screenshot file |name| in the build's screenshots folder (a temporary
// one when the test runs outside the build).
inline std::string PicturePath(const char* name) {
    namespace fs = std::filesystem;
    const char* bin = std::getenv("GH_BIN");
    const fs::path dir =
        bin ? fs::path(bin) / ".." / "screenshots" : fs::temp_directory_path() / "gh_screenshots";
    fs::create_directories(dir);
    return (dir / name).string();
}

// An empty folder |name|_<pid> under the temporary folder, made afresh.
inline std::filesystem::path FreshFolder(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void RemoveFolder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Makes |module| the resource handle, its pictures and dialogs from the skin pack.
inline void UseSkinPack(HINSTANCE module) {
    AfxSetResourceHandle(module);
    platform::RegisterResourceFolder(module, std::string(GH_PACK_DIR) + "/Quelmo");
}

inline void DropSkinPack(HINSTANCE module) {
    AfxSetResourceHandle(nullptr);
    platform::UnregisterResources(module);
}

// A fresh folder |name|_<pid> made the program folder (its "config" the
// folder of the secret key when |secretKeys|), with |module| on the skin pack.
class ProgramFolder {
public:
    ProgramFolder(std::string name, HINSTANCE module, bool secretKeys)
        : name_(std::move(name)), module_(module), secretKeys_(secretKeys) {}

    const std::filesystem::path& Open() {
        dir_ = FreshFolder(name_);
        platform::OverrideProgramDir(dir_.string());
        if (secretKeys_) platform::OverrideSecretKeyDir((dir_ / "config").string());
        UseSkinPack(module_);
        return dir_;
    }
    void Close() {
        DropSkinPack(module_);
        if (secretKeys_) platform::OverrideSecretKeyDir("");
        platform::OverrideProgramDir("");
        RemoveFolder(dir_);
    }

private:
    std::string name_;
    HINSTANCE module_;
    bool secretKeys_;
    std::filesystem::path dir_;
};

// A small top window standing in for a dialog's parent.
class TestParent {
public:
    TestParent() : hwnd_(platform::ui::testing::MakeTop(0, 0, 10, 10)) { wnd_.Attach(hwnd_); }
    ~TestParent() {
        wnd_.Detach();
        DestroyWindow(hwnd_);
    }
    TestParent(const TestParent&) = delete;
    TestParent& operator=(const TestParent&) = delete;

    HWND hwnd() const { return hwnd_; }
    CWnd* wnd() { return &wnd_; }

private:
    HWND hwnd_;
    CWnd wnd_;
};

// Runs |dlg| modally; |act| gets the dialog's window inside the modal loop.
inline INT_PTR RunModal(CDialog& dlg, std::function<void(HWND)> act) {
    using platform::ui::testing::Recorder;
    HWND helper = platform::ui::testing::MakeTop(0, 0, 10, 10, WS_POPUP);
    Recorder::Get().Override(helper, WM_APP, [&](HWND self, WPARAM tries, LPARAM) -> LRESULT {
        if (!dlg.m_hWnd && tries < 1000) {
            PostMessage(self, WM_APP, tries + 1, 0);
            return 0;
        }
        ShowWindow(dlg.m_hWnd, SW_SHOW);
        act(dlg.m_hWnd);
        if (IsWindow(dlg.m_hWnd)) PostMessage(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);  // ends a run left open
        return 0;
    });
    PostMessage(helper, WM_APP, 0, 0);
    const INT_PTR result = dlg.DoModal();
    DestroyWindow(helper);
    Recorder::Get().ClearOverrides();
    platform::ui::testing::Pump();
    return result;
}

}  // namespace client_test
