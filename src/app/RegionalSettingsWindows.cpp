/*
 * Watches the native messages Qt receives and reloads the log's time format when one announces
 * changed regional settings.
 */
#include "app/RegionalSettings.h"

#include "log/LogTime.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

#include <cwchar>

namespace {

class SettingsChangeFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        // lParam can be null, and points to text only for this message, so both tests come before
        // the comparison.
        if (msg->message == WM_SETTINGCHANGE && msg->lParam &&
            std::wcscmp(reinterpret_cast<const wchar_t*>(msg->lParam), L"intl") == 0)
            ReloadTimeFormat();
        return false;
    }
};

} // namespace

void FollowRegionalSettings()
{
    // Qt keeps only the pointer, so the filter must outlive this call.
    static SettingsChangeFilter filter;
    static const bool installed = (QCoreApplication::instance()->installNativeEventFilter(&filter), true);
    (void)installed;
}
