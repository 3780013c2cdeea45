#include "ShowCommand.h"

#include <QWidget>

#ifdef _WIN32
#include <windows.h>
#endif

void ShowAsStarted(QWidget& window)
{
#ifdef _WIN32
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (startup.dwFlags & STARTF_USESHOWWINDOW) {
        if (startup.wShowWindow == SW_SHOWMAXIMIZED) {
            window.showMaximized();
            return;
        }
        if (startup.wShowWindow == SW_SHOWMINNOACTIVE) {
            window.setAttribute(Qt::WA_ShowWithoutActivating);
            window.showMinimized();
            return;
        }
    }
#endif
    window.show();
}
