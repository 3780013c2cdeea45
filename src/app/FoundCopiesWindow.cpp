#include "app/FoundCopiesWindow.h"

#include "app/FoundCopiesModel.h"
#include "app/ScreenFit.h"
#include "found/AnsweringCopies.h"
#include "found/CopyDetails.h"
#include "net/Interfaces.h"
#include "net/NeighbourTable.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// How often a shown list takes what was heard: live to a person, idle otherwise.
constexpr std::chrono::milliseconds RefreshPeriod{250};
} // namespace

FoundCopiesWindow::FoundCopiesWindow(AnsweringCopies& answering, Unreadable unreadable, QWidget* owner)
    : QWidget(owner, Qt::Window)
    , answering_(answering)
    , unreadable_(std::move(unreadable))
    , model_(new FoundCopiesModel(this))
    , empty_(new QLabel(this))
    , table_(new QTableView(this))
    , refresher_(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Found copies"));
    setAccessibleName(QStringLiteral("Found copies"));
    resize(800, 200);

    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    // Columns as wide as what they hold, a long name cut at a width a screen can show.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setMaximumSectionSize(320);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    table_->setAccessibleName(QStringLiteral("Found copies"));
    table_->setAccessibleDescription(
        QStringLiteral("One row for each copy heard answering, by address; Ctrl+C copies the selected rows"));
    empty_->setWordWrap(true);
    empty_->setMargin(8);
    empty_->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(empty_);
    layout->addWidget(table_, 1);

    auto* copy = new QAction(QStringLiteral("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &FoundCopiesWindow::copySelection);
    addAction(copy);
    auto* close = new QAction(QStringLiteral("Close"), this);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence::Close});
    close->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    refresher_->setInterval(RefreshPeriod);
    connect(refresher_, &QTimer::timeout, this, &FoundCopiesWindow::refresh);
}

void FoundCopiesWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!placed_ && parentWidget()) {
        // Beside its owner, not over its log: a little down and to the right, on screen.
        placed_ = true;
        const QRect owner = parentWidget()->frameGeometry();
        QRect here(owner.topLeft() + QPoint(48, 48), frameGeometry().size());
        if (const QScreen* screen = parentWidget()->screen())
            here = FitOnScreen(here, screen->availableGeometry());
        move(here.topLeft());
    }
    refresh();
    refresher_->start();
    table_->setFocus();
}

void FoundCopiesWindow::hideEvent(QHideEvent* event)
{
    refresher_->stop();
    QWidget::hideEvent(event);
}

void FoundCopiesWindow::refresh()
{
    std::vector<AnsweringCopies::Row> rows = answering_.rows();
    std::vector<FoundCopy> copies;
    std::vector<Ipv4> addresses;
    copies.reserve(rows.size());
    addresses.reserve(rows.size());
    // Those that answered here first: a flood of the rest waits behind them.
    for (const bool answeredHere : {true, false})
        for (const AnsweringCopies::Row& row : rows)
            if (row.answeredHere == answeredHere)
                names_.ask(row.copy.address, answeredHere);
    for (const AnsweringCopies::Row& row : rows) {
        copies.push_back(row.copy);
        addresses.push_back(row.copy.address);
    }
    // Every time, not only when something was heard: names and neighbours come later.
    AddDetails(copies, names_.names(addresses), ReadNeighbourTable(), makers_);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].copy = copies[i];
    model_->update(std::move(rows));
    const QString why = emptyText();
    if (why != empty_->text())
        empty_->setText(why);
    empty_->setVisible(!why.isEmpty());
    // Somewhere for the keyboard to start.
    if (!table_->currentIndex().isValid() && model_->rowCount() > 0)
        table_->selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
}

QString FoundCopiesWindow::emptyText() const
{
    if (const std::string why = unreadable_ ? unreadable_() : std::string(); !why.empty()) {
        QString text = QString::fromStdString(UnreadableInterfacesText(why));
        text[0] = text[0].toUpper();
        return text + u'.';
    }
    if (model_->rowCount() == 0)
        return QStringLiteral("No copy has answered yet. Press Broadcast to ask every copy on the network.");
    return {};
}

void FoundCopiesWindow::copySelection()
{
    std::vector<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    if (!rows.empty())
        QApplication::clipboard()->setText(model_->linesOf(rows));
}
