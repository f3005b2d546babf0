/*
 * Ties a Windows dialog box to a TDialog object. Both ways of opening pass the object as the
 * creation parameter; Procedure stores it in the window's DWLP_USER slot at WM_INITDIALOG, finds
 * it there for later messages and hands them to Dispatch, which calls OnInit, OnCommand, OnDestroy
 * or OnMessage. The link is cut at WM_NCDESTROY or by the destructor, whichever comes first.
 */
#include "wizard/kvDialog.h"

TDialog::~TDialog() {
    if (handle_) {
        HWND window = handle_;
        handle_ = nullptr;
        // With the slot cleared, the messages DestroyWindow sends find no object. Derived parts
        // are already gone by now, so no handler may run, and OnDestroy is not called on this
        // path.
        SetWindowLongPtrA(window, DWLP_USER, 0);
        DestroyWindow(window);
    }
}

HWND TDialog::CreateModeless(const char* templateName, HWND owner) {
    return CreateDialogParamA(GetModuleHandleA(nullptr), templateName, owner, &TDialog::Procedure,
                              reinterpret_cast<LPARAM>(this));
}

INT_PTR TDialog::RunModal(const char* templateName, HWND owner) {
    return DialogBoxParamA(GetModuleHandleA(nullptr), templateName, owner, &TDialog::Procedure,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK TDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TDialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<TDialog*>(lParam);
        self->handle_ = window;
        SetWindowLongPtrA(window, DWLP_USER, lParam);
    } else {
        self = reinterpret_cast<TDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    }
    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, have no object yet and get
    // the default handling.
    if (!self) return FALSE;
    INT_PTR result = FALSE;
    // No exception may pass through the system's calling frames, so a message whose handler throws
    // counts as not handled.
    try {
        result = self->Dispatch(message, wParam, lParam);
    } catch (...) {
        result = FALSE;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        self->handle_ = nullptr;
    }
    return result;
}

INT_PTR TDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInit();
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return TRUE;
        default: {
            bool handled = false;
            INT_PTR result = OnMessage(message, wParam, lParam, handled);
            if (!handled) return FALSE;
            // Results of the colour and other value-returning messages go back directly;
            // everything else through DWLP_MSGRESULT.
            if ((message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) ||
                message == WM_CHARTOITEM || message == WM_VKEYTOITEM ||
                message == WM_QUERYDRAGICON || message == WM_COMPAREITEM ||
                message == WM_INITDIALOG)
                return result;
            SetWindowLongPtrA(handle_, DWLP_MSGRESULT, result);
            return TRUE;
        }
    }
}
