#pragma once

#include "session/AnswerWatchers.h"
#include "log/LogBudget.h"
#include "session/CopySettings.h"
#include "thread/StoppableThread.h"

#include <QWidget>

#include <functional>
#include <memory>

class FoundCopies;
class ServiceDiscovery;
class ChannelServer;
class FoundCopiesWindow;
class DiscoverySession;
class LogHandoff;
class QPlainTextEdit;
class QPushButton;
class UdpClient;
class UdpServer;

using ErrorPresenter = std::function<void(const QString& message)>;

// The main window: the log and the Broadcast button over one discovery session, whose
// endpoints it shows as its own.
class TForm1 : public QWidget {
    Q_OBJECT
    // Declared first: the public references below point into it.
    const std::unique_ptr<DiscoverySession> session_;

public:
    // Runs FormCreate before returning; a failing step is shown through `showError`.
    // The log keeps within `logBudgetBytes`.
    explicit TForm1(ErrorPresenter showError = {}, QWidget* parent = nullptr,
                    std::size_t logBudgetBytes = LogBudgetBytes(DefaultLogBudgetMegabytes), CopySettings settings = {});
    // Stops the receive loop and waits for it before anything it uses is freed.
    ~TForm1() override;

    UdpClient& IdUDPClient1;
    QPlainTextEdit* Memo1;
    QPushButton* Button1;
    UdpServer& IdUDPServer1;
    const StoppableThread& ReceiveThread;

    void FormCreate();
    void Button1Click();

    // Adds one line to the log on the window's thread.
    void Log(const QString& line);

    // Opens (or brings forward) the list of every copy heard answering.
    FoundCopiesWindow& showFoundCopies();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyStoredDesign();
    void placeOnScreen();

    void showLogMenu(const QPoint& at);
    // Why this copy cannot hear answers or ask, for its list; empty when it can.
    QString whyDeaf() const;

    ErrorPresenter showError_;
    LogHandoff* logHandoff_;
    std::unique_ptr<ChannelServer> channel_; // a terminal's way in, once the copy hears
    bool placed_ = false;
    // Every answer the session hears, for the list; watched until the session stops.
    const std::unique_ptr<FoundCopies> copies_;
    const AnswerWatchers::Watch answeringWatch_;
    // The LAN's DNS-SD, browsed for the list from the start until the session stops.
    std::unique_ptr<ServiceDiscovery> browsing_;
    FoundCopiesWindow* foundCopies_ = nullptr;
};

extern TForm1* Form1;
