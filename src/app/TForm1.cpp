#include "app/TForm1.h"

#include "channel/ChannelServer.h"
#include "session/DiscoverySession.h"
#include "app/AppIdentity.h"
#include "app/ErrorBox.h"
#include "app/LogHandoff.h"
#include "log/LogLine.h"
#include "app/LogView.h"
#include "app/ScreenFit.h"
#include "app/FoundCopiesWindow.h"
#include "session/FoundCopies.h"
#include "dnssd/ServiceDiscovery.h"
#include "discovery/Protocol.h"
#include "net/Interfaces.h"
#include "channel/LocalUser.h"
#include "net/PortOwner.h"
#include "net/UdpServer.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QScreen>
#include <QTimer>


TForm1* Form1 = nullptr;

namespace {
const QRect StoredOuterGeometry(209, 246, 542, 304);
const QKeySequence FoundCopiesKeys(Qt::CTRL | Qt::Key_L);
// Copies past the routers a press asks alone, at most.
constexpr std::size_t PressAsksAtMost = 64;
} // namespace

TForm1::TForm1(ErrorPresenter showError, QWidget* parent, std::size_t logBudgetBytes, CopySettings settings)
    : QWidget(parent)
    , session_(std::make_unique<DiscoverySession>(std::move(settings)))
    , IdUDPClient1(session_->client())
    , Memo1(new QPlainTextEdit(this))
    , Button1(new QPushButton(this))
    , IdUDPServer1(session_->server())
    , ReceiveThread(session_->receiveThread())
    , showError_(showError ? std::move(showError) : ErrorPresenter(ShowErrorBox))
    , logHandoff_(new LogHandoff(*Memo1, this, {}, logBudgetBytes))
    , copies_(std::make_unique<FoundCopies>())
    , answeringWatch_(session_->answerWatchers().watch([this](std::string_view payload, Ipv4 source) {
        copies_->heard(payload, source, *session_->addresses(), FoundCopies::Clock::now(), std::time(nullptr));
    }))
{
    Form1 = this;
    applyStoredDesign();
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, &TForm1::showLogMenu);
    connect(new QShortcut(FoundCopiesKeys, this), &QShortcut::activated, this, [this] { showFoundCopies(); });
    FormCreate();
}

TForm1::~TForm1()
{
    // It reads what the watch fills, which goes with the members.
    delete foundCopies_;
    browsing_.reset();
    channel_.reset();
    session_->stopReceiving();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::applyStoredDesign()
{
    setWindowTitle(QStringLiteral("Quorvel"));
    SetWindowIcon(*this);
    move(StoredOuterGeometry.topLeft());
    resize(StoredOuterGeometry.size());
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    setFont(font);

    Memo1->setGeometry(40, 16, 457, 217);
    Memo1->setPlainText(FirstLogLine);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Undo would keep a second copy of every logged line.
    Memo1->setUndoRedoEnabled(false);
    Memo1->setTabChangesFocus(true);

    Button1->setGeometry(224, 240, 75, 25);
    Button1->setText(QStringLiteral("Broadcast"));
    // Enter and Return press the focused button too, as on the system the window was
    // first designed for, not only Space.
    Button1->setAutoDefault(true);
    setTabOrder(Memo1, Button1);

    Memo1->setAccessibleName(QStringLiteral("Log"));
    Memo1->setAccessibleDescription(
        QStringLiteral("Every datagram received on UDP port 34567, with the time it arrived"));
    Button1->setAccessibleName(QStringLiteral("Broadcast"));
    Button1->setAccessibleDescription(QStringLiteral("Asks every copy on the local network for its address"));
    // Where a newcomer looks first: the list is otherwise only in the log's menu.
    Button1->setToolTip(QStringLiteral("Asks every copy on the network for its address. Ctrl+L lists those that "
                                       "answered."));
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (placed_ || windowState() != Qt::WindowNoState)
        return;
    placed_ = true;
    // The stored rectangle is the outer one, frame included, and the frame is known only
    // once a window manager has framed the window, a little after it is shown. Without
    // a window manager there is no frame to wait for.
    auto* framed = new QTimer(this);
    framed->setInterval(10);
    connect(framed, &QTimer::timeout, this, [this, framed, ticks = 0]() mutable {
        if (frameGeometry() == geometry() && ++ticks < 50)
            return;
        framed->deleteLater();
        placeOnScreen();
    });
    framed->start();
}

void TForm1::placeOnScreen()
{
    const QSize frame = frameGeometry().size() - size();
    const QRect available = screen() ? screen()->availableGeometry() : QRect();
    // A copy that could not take the port is most likely a second one, whose window
    // would open exactly over the first's: it goes beside it.
    const QRect first = FitOnScreen(StoredOuterGeometry, available);
    const QRect outer = IdUDPServer1.active() ? first : BesideOnScreen(first, first, available);
    resize(outer.size() - frame);
    move(outer.topLeft()); // a window's position is its frame's
}

void TForm1::Log(const QString& line)
{
    AppendToLogView(*Memo1, line);
}

void TForm1::FormCreate()
{
    try {
        const QString active = session_->open();
        // Offered before the copy says it is up, as headless.
        channel_ = std::make_unique<ChannelServer>(*session_, UserChannel());
        Log(active);
        session_->startReceiving(*logHandoff_);
        browsing_ = std::make_unique<ServiceDiscovery>();
        browsing_->browse([this](const AnnouncedCopy& record) { copies_->announced(record, *session_->addresses()); });
    } catch (const std::exception& e) {
        showError_(QString::fromStdString(e.what()));
    }
}

QString TForm1::whyDeaf() const
{
    if (const std::string& why = session_->addresses()->interfacesUnreadable; !why.empty()) {
        QString text = QString::fromStdString(UnreadableInterfacesText(why));
        text[0] = text[0].toUpper();
        return text + u'.';
    }
    if (IdUDPServer1.active())
        return {};
    QString holder = QStringLiteral("another program");
    if (const std::optional<std::uint32_t> owner = UdpPortOwner(DiscoveryPort))
        holder = *owner == ThisUser() ? QStringLiteral("another program of yours (another copy, or the service's "
                                                         "when run as you)")
                                        : QStringLiteral("a program of user id %1").arg(*owner);
    return QStringLiteral("This copy hears no answers: UDP port 34567 is held by %1. It can still ask; the copy "
                          "that holds the port hears the answers.")
        .arg(holder);
}

FoundCopiesWindow& TForm1::showFoundCopies()
{
    if (!foundCopies_)
        foundCopies_ = new FoundCopiesWindow(*copies_, [this] { return whyDeaf(); }, [this] { Button1Click(); }, this);
    foundCopies_->show();
    foundCopies_->raise();
    foundCopies_->activateWindow();
    return *foundCopies_;
}

void TForm1::showLogMenu(const QPoint& at)
{
    // The log's own entries, and the list of who answered.
    QMenu* menu = Memo1->createStandardContextMenu(at);
    // First, where it is seen: the editing entries are the ones everyone knows.
    auto* found = new QAction(QStringLiteral("Found copies\u2026"), menu);
    connect(found, &QAction::triggered, this, [this] { showFoundCopies(); });
    found->setShortcut(FoundCopiesKeys);
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().constFirst();
    menu->insertAction(first, found);
    menu->insertSeparator(first);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(Memo1->viewport()->mapToGlobal(at));
}

void TForm1::Button1Click()
{
    copies_->pressed(FoundCopies::Clock::now());
    try {
        session_->broadcastRequest();
        // No broadcast reaches a copy past the routers: asked alone, its answer tells
        // its round trip. A few sends; a list of many is asked only so far.
        const std::vector<Ipv4> past = copies_->pastTheRouters();
        for (std::size_t i = 0; i < std::min(past.size(), PressAsksAtMost); ++i)
            session_->askDirectly(past[i]);
    } catch (const std::exception& e) {
        showError_(QString::fromStdString(e.what()));
    }
}
