// One base for every dialog of the uninstaller: the object is handed to the dialog procedure
// with WM_INITDIALOG, stored with the window, and receives the messages as virtual calls. No
// exception leaves a dialog procedure: one thrown by a handler is swallowed there and the
// message counts as unhandled.
#pragma once

#include <windows.h>

class TDialog {
  public:
    TDialog() = default;
    TDialog(const TDialog&) = delete;
    TDialog& operator=(const TDialog&) = delete;
    virtual ~TDialog();

    // A modeless dialog from the program's template of that name, owned by owner; null when it
    // cannot be created (GetLastError tells why).
    HWND CreateModeless(const char* templateName, HWND owner);
    // A modal dialog; returns the code given to EndModal, or -1 when it cannot be created.
    INT_PTR RunModal(const char* templateName, HWND owner);

    // Destroys the window (running OnDestroy); the destructor alone closes the window without it.
    void Destroy() {
        if (handle_) DestroyWindow(handle_);
    }

    HWND Handle() const { return handle_; }
    HWND Item(int id) const { return GetDlgItem(handle_, id); }

  protected:
    // WM_INITDIALOG: return TRUE to let the system focus the first control.
    virtual BOOL OnInit() { return TRUE; }
    // WM_COMMAND.
    virtual void OnCommand(int /*id*/, int /*notifyCode*/, HWND /*control*/) {}
    // Any other message; set handled and return the dialog procedure's result to claim it.
    virtual INT_PTR OnMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/,
                              bool& /*handled*/) {
        return 0;
    }
    // WM_DESTROY, while the children still exist.
    virtual void OnDestroy() {}
    // Ends a modal dialog.
    void EndModal(INT_PTR code) { EndDialog(handle_, code); }

  private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
};
