/*
 * Watches the raw X11 events the application receives and ends its event loop once one reports the
 * given window destroyed. The application object owns the watch, which keeps only a reference to
 * the window.
 */
#include "app/WindowGone.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include <cstdint>
#include <cstring>

namespace {

// The X11 DestroyNotify event as it arrives on the wire; no xcb headers needed.
constexpr std::uint8_t DestroyNotify = 17;
struct DestroyNotifyEvent {
    std::uint8_t responseType;
    std::uint8_t pad;
    std::uint16_t sequence;
    std::uint32_t event;
    std::uint32_t window;
};

class DestroyWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    DestroyWatch(QWidget& window, QObject* parent)
        : QObject(parent)
        , window_(window)
    {
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        DestroyNotifyEvent event;
        std::memcpy(&event, message, sizeof event);
        // The top bit marks an event sent by another client, so 145 counts as 17 too.
        // internalWinId() does not create a native window; 0 means there is none.
        if ((event.responseType & 0x7F) == DestroyNotify && window_.internalWinId() != 0 &&
            event.window == std::uint32_t(window_.internalWinId()))
            QCoreApplication::quit();
        // Qt still gets the event.
        return false;
    }

private:
    QWidget& window_;
};

} // namespace

void QuitWhenWindowDestroyed(QWidget& window)
{
    auto* watch = new DestroyWatch(window, QCoreApplication::instance());
    QCoreApplication::instance()->installNativeEventFilter(watch);
}
