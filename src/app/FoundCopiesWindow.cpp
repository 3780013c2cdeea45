#include "app/FoundCopiesWindow.h"

#include "app/FoundCopiesModel.h"
#include "app/ScreenFit.h"
#include "session/FoundCopies.h"
#include "found/CopyDetails.h"
#include "net/NeighbourTable.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// How often a shown list takes what was heard: live to a person, idle otherwise.
constexpr std::chrono::milliseconds RefreshPeriod{250};
} // namespace

FoundCopiesWindow::FoundCopiesWindow(FoundCopies& copies, WhyDeaf whyDeaf, std::function<void()> lookRound,
                                     QWidget* owner)
    : QWidget(owner, Qt::Window)
    , copies_(copies)
    , whyDeaf_(std::move(whyDeaf))
    , lookRound_(std::move(lookRound))
    , model_(new FoundCopiesModel(this))
    , sorted_(new QSortFilterProxyModel(this))
    , empty_(new QLabel(this))
    , table_(new QTableView(this))
    , count_(new QLabel(this))
    , refresher_(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Found copies \u2014 Quorvel"));
    setAccessibleName(QStringLiteral("Found copies"));
    resize(800, 240);

    sorted_->setSourceModel(model_);
    sorted_->setSortRole(FoundCopiesModel::SortRole);
    table_->setModel(sorted_);
    table_->setSortingEnabled(true);
    table_->sortByColumn(FoundCopiesModel::Address, Qt::AscendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    // Columns as wide as what they hold, a long name cut at a width a screen can show;
    // what is left over goes to the note, last.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setMaximumSectionSize(320);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    table_->setAccessibleName(QStringLiteral("Found copies"));
    table_->setAccessibleDescription(QStringLiteral(
        "One row for each copy heard answering; Ctrl+C copies the selected rows as quorvel --discover prints them"));
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, &FoundCopiesWindow::showMenu);
    empty_->setWordWrap(true);
    empty_->setMargin(8);
    empty_->setTextFormat(Qt::PlainText);
    count_->setTextFormat(Qt::PlainText);
    auto* broadcast = new QPushButton(QStringLiteral("Broadcast"), this);
    broadcast->setToolTip(QStringLiteral("Ask every copy on the network again, as the main window's Broadcast does"));
    connect(broadcast, &QPushButton::clicked, this, [this] {
        if (lookRound_)
            lookRound_();
    });
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 8);
    bar->addWidget(count_, 1);
    bar->addWidget(broadcast);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(empty_);
    layout->addWidget(table_, 1);
    layout->addLayout(bar);

    auto* copy = new QAction(QStringLiteral("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    addAction(copy);
    auto* close = new QAction(QStringLiteral("Close"), this);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence::Close});
    close->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    refresher_->setInterval(RefreshPeriod);
    connect(refresher_, &QTimer::timeout, this, &FoundCopiesWindow::refresh);
}

void FoundCopiesWindow::showMenu(const QPoint& at)
{
    auto* menu = new QMenu(this);
    const bool any = table_->selectionModel()->hasSelection();
    menu->addAction(QStringLiteral("Copy"), QKeySequence::Copy, this, [this] { copySelection(); })->setEnabled(any);
    menu->addAction(QStringLiteral("Copy with a header line"), this, [this] { copySelection(true); })->setEnabled(any);
    menu->addAction(QStringLiteral("Copy address"), this, &FoundCopiesWindow::copyAddresses)->setEnabled(any);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Look round again"), this, [this] {
        if (lookRound_)
            lookRound_();
    });
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(table_->viewport()->mapToGlobal(at));
}

void FoundCopiesWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    if (!placed_ && parentWidget()) {
        fitToColumns();
        // Beside its owner, not over its log: a little down and to the right, on screen.
        placed_ = true;
        const QRect owner = parentWidget()->frameGeometry();
        QRect here(owner.topLeft() + QPoint(48, 48), frameGeometry().size());
        if (const QScreen* screen = parentWidget()->screen())
            here = FitOnScreen(here, screen->availableGeometry());
        move(here.topLeft());
    }
    refresher_->start();
    table_->setFocus();
}

void FoundCopiesWindow::fitToColumns()
{
    // The last column stretches, so its own width is measured from what it holds.
    table_->resizeColumnsToContents();
    const QHeaderView& header = *table_->horizontalHeader();
    const int last = FoundCopiesModel::ColumnCount - 1;
    int columns = 2 * table_->frameWidth() + table_->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < last; ++column)
        columns += header.sectionSize(column);
    int note = header.sectionSizeHint(last);
    for (int row = 0; row < model_->rowCount(); ++row)
        note = std::max(note, table_->fontMetrics().horizontalAdvance(model_->text(row, last)) + 16);
    columns += std::min(note, header.maximumSectionSize());
    if (columns <= width())
        return;
    const QScreen* screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const int wider = available.isEmpty() ? columns : std::min(columns, available.width() - (frameGeometry().width() - width()));
    resize(wider, height());
    if (!available.isEmpty())
        move(FitOnScreen(QRect(frameGeometry().topLeft(), frameGeometry().size() + QSize(wider - width(), 0)),
                         available).topLeft());
}

void FoundCopiesWindow::resizeEvent(QResizeEvent* event)
{
    // Once a person sized it, it stays as they left it.
    if (event->spontaneous() && isVisible())
        sizedByHand_ = true;
    QWidget::resizeEvent(event);
}

void FoundCopiesWindow::hideEvent(QHideEvent* event)
{
    refresher_->stop();
    QWidget::hideEvent(event);
}

void FoundCopiesWindow::refresh()
{
    std::vector<FoundCopies::Row> rows = copies_.rows();
    std::vector<FoundCopy> copies;
    std::vector<Ipv4> addresses;
    copies.reserve(rows.size());
    addresses.reserve(rows.size());
    // Those that answered here first: a flood of the rest waits behind them.
    for (const bool answeredHere : {true, false})
        for (const FoundCopies::Row& row : rows)
            if (row.answeredHere == answeredHere)
                names_.ask(row.copy.address, answeredHere);
    for (const FoundCopies::Row& row : rows) {
        copies.push_back(row.copy);
        addresses.push_back(row.copy.address);
    }
    // Every time, not only when something was heard: names and neighbours come later.
    AddDetails(copies, names_.names(addresses), ReadNeighbourTable(), makers_);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].copy = copies[i];
    model_->update(std::move(rows));
    // Names come in after their rows: as wide as they need, until sized by hand.
    if (!sizedByHand_ && isVisible())
        fitToColumns();
    const QString why = emptyText();
    if (why != empty_->text())
        empty_->setText(why);
    empty_->setVisible(!why.isEmpty());
    if (const QString count = countText(); count != count_->text())
        count_->setText(count);
    // Somewhere for the keyboard to start.
    if (!table_->currentIndex().isValid() && sorted_->rowCount() > 0)
        table_->selectionModel()->setCurrentIndex(sorted_->index(0, 0), QItemSelectionModel::NoUpdate);
}

QString FoundCopiesWindow::emptyText() const
{
    if (const QString why = whyDeaf_ ? whyDeaf_() : QString(); !why.isEmpty())
        return why;
    if (model_->rowCount() == 0)
        return QStringLiteral("No copy has answered yet. Press Broadcast to ask every copy on the network.");
    return {};
}

QString FoundCopiesWindow::countText() const
{
    return model_->count();
}

std::vector<int> FoundCopiesWindow::selectedRows() const
{
    std::vector<std::pair<int, int>> shownAndSource;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        shownAndSource.emplace_back(index.row(), sorted_->mapToSource(index).row());
    std::sort(shownAndSource.begin(), shownAndSource.end());
    std::vector<int> rows;
    for (const auto& [shown, source] : shownAndSource)
        rows.push_back(source);
    return rows;
}

void FoundCopiesWindow::copySelection(bool header)
{
    if (const std::vector<int> rows = selectedRows(); !rows.empty())
        QApplication::clipboard()->setText(model_->linesOf(rows, header));
}

void FoundCopiesWindow::copyAddresses()
{
    QString addresses;
    for (const int row : selectedRows())
        addresses += model_->text(row, FoundCopiesModel::Address) + QLatin1Char('\n');
    if (!addresses.isEmpty())
        QApplication::clipboard()->setText(addresses);
}
