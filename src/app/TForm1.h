#pragma once

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class AnswerWorker;
class LogHandoff;
class QPlainTextEdit;
class QPushButton;
class UdpClient;
class UdpServer;

using ErrorPresenter = std::function<void(const QString& message)>;

// The main window: the log, the Broadcast button and the two UDP endpoints.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Runs FormCreate before returning; a failing step is shown through `showError`.
    explicit TForm1(ErrorPresenter showError = {}, QWidget* parent = nullptr);
    // Stops the receive loop and waits for it before anything it uses is freed.
    ~TForm1() override;

    const std::unique_ptr<UdpClient> IdUDPClient1;
    QPlainTextEdit* Memo1;
    QPushButton* Button1;
    const std::unique_ptr<UdpServer> IdUDPServer1;
    std::thread ReceiveThread;

    void FormCreate();
    void Button1Click();

    // Adds one line to the log on the window's thread.
    void Log(const QString& line);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyStoredDesign();

    ErrorPresenter showError_;
    LogHandoff* logHandoff_;
    std::unique_ptr<AnswerWorker> answerWorker_;
    std::atomic<bool> stopping_{false};
    bool outerSizeSet_ = false;
};

extern TForm1* Form1;
