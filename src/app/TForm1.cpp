#include "TForm1.h"

#include "DiscoverySession.h"
#include "ErrorBox.h"
#include "LogHandoff.h"
#include "LogView.h"
#include "Protocol.h"

#include <QPlainTextEdit>
#include <QPushButton>

TForm1* Form1 = nullptr;

namespace {
const QSize OuterSize(542, 304);
}

TForm1::TForm1(ErrorPresenter showError, QWidget* parent)
    : QWidget(parent)
    , session_(std::make_unique<DiscoverySession>())
    , IdUDPClient1(session_->client())
    , Memo1(new QPlainTextEdit(this))
    , Button1(new QPushButton(this))
    , IdUDPServer1(session_->server())
    , ReceiveThread(session_->receiveThread())
    , showError_(showError ? std::move(showError) : ErrorPresenter(ShowErrorBox))
    , logHandoff_(new LogHandoff(*Memo1, this))
{
    Form1 = this;
    applyStoredDesign();
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    FormCreate();
}

TForm1::~TForm1()
{
    session_->stopReceiving();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::applyStoredDesign()
{
    setWindowTitle(QStringLiteral("Quorvel"));
    move(209, 246);
    resize(OuterSize);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    setFont(font);

    Memo1->setGeometry(40, 16, 457, 217);
    Memo1->setPlainText(QStringLiteral("Here be packets!"));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Undo would keep a second copy of every logged line.
    Memo1->setUndoRedoEnabled(false);
    Memo1->setTabChangesFocus(true);

    Button1->setGeometry(224, 240, 75, 25);
    Button1->setText(QStringLiteral("Broadcast"));
    setTabOrder(Memo1, Button1);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The stored size is the outer one; the frame is known only once the window exists.
    if (!outerSizeSet_ && windowState() == Qt::WindowNoState) {
        outerSizeSet_ = true;
        const QSize frame = frameGeometry().size() - size();
        resize(OuterSize - frame);
    }
}

void TForm1::Log(const QString& line)
{
    AppendToLogView(*Memo1, line);
}

void TForm1::FormCreate()
{
    try {
        IdUDPClient1.activate();
        IdUDPServer1.activate(AnyAddress, DiscoveryPort);
        Log(session_->activeLine());
        session_->startReceiving(*logHandoff_);
    } catch (const std::exception& e) {
        showError_(QString::fromStdString(e.what()));
    }
}

void TForm1::Button1Click()
{
    try {
        session_->broadcastRequest();
    } catch (const std::exception& e) {
        showError_(QString::fromStdString(e.what()));
    }
}
