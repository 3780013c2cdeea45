#include "app/ShowCommand.h"

#include <QWidget>

#ifdef _WIN32
#include <windows.h>
#endif

StartState StartStateFor(int command)
{
    switch (command) {
    case 3: // SW_SHOWMAXIMIZED
        return StartState::Maximized;
    case 2: // SW_SHOWMINIMIZED
    case 6: // SW_MINIMIZE
    case 11: // SW_FORCEMINIMIZE
        return StartState::Minimized;
    case 7: // SW_SHOWMINNOACTIVE
        return StartState::MinimizedInactive;
    default:
        return StartState::Normal;
    }
}

void ShowAsStarted(QWidget& window)
{
    StartState state = StartState::Normal;
#ifdef _WIN32
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (startup.dwFlags & STARTF_USESHOWWINDOW)
        state = StartStateFor(startup.wShowWindow);
#endif
    switch (state) {
    case StartState::Maximized:
        window.showMaximized();
        return;
    case StartState::Normal:
        window.show();
        return;
    case StartState::Minimized:
    case StartState::MinimizedInactive:
        break;
    }
    const bool activate = state == StartState::Minimized;
    window.setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    window.showMinimized();
#ifdef _WIN32
    // Qt shows a window that must not take the focus in the normal state; the native
    // window takes the iconic state itself, and Qt follows it.
    ShowWindow(reinterpret_cast<HWND>(window.winId()), activate ? SW_SHOWMINIMIZED : SW_SHOWMINNOACTIVE);
#endif
}
