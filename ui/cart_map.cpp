/*
 * Shows a job's progress as a grid of coloured cells with a legend and tooltips, and saves that
 * picture as a PNG. A job is announced first, then its plan sizes and resets the cell states, then
 * spans of cells overwrite them; spans are clipped to the planned size, so the plan has to come
 * first. The grid widget keeps no states of its own: it reads them from the map when it paints or
 * answers the mouse. Each change that takes effect rebuilds the legend and schedules a repaint.
 */
#include "cart_map.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int MIN_CELL = 4; // px: below it the cells run into each other
constexpr int MAX_CELL = 22;
// Added to the side of a cell to get the step from one cell to the next, both when painting and
// when finding the cell under the mouse.
constexpr int GAP = 1;

// Every state in the order a legend lists them.
const CellState ALL_STATES[] = {
    CellState::Pending,  CellState::Read,      CellState::Proven, CellState::Repaired,
    CellState::Unstable, CellState::Unchanged, CellState::Erased, CellState::Written,
    CellState::ReadBack, CellState::Failed,    CellState::Equal,  CellState::Different,
};

} // namespace

// Several states share a colour, such as Read and Written, so a colour has its meaning only
// together with the legend.
QColor cell_color(CellState state) {
    // Okabe and Ito's palette: its hues stay apart for deuteranopes and
    // protanopes; the bad states take its vermillion, the one strong warm hue.
    switch (state) {
    case CellState::Pending:
        return QColor(0xE0, 0xE0, 0xE0);
    case CellState::Read:
        return QColor(0x56, 0xB4, 0xE9); // sky blue
    case CellState::Proven:
        return QColor(0x00, 0x72, 0xB2); // blue
    case CellState::Repaired:
        return QColor(0xE6, 0x9F, 0x00); // orange
    case CellState::Unstable:
        return QColor(0xD5, 0x5E, 0x00); // vermillion
    case CellState::Unchanged:
        return QColor(0x99, 0x99, 0x99); // grey
    case CellState::Erased:
        return QColor(0xF0, 0xE4, 0x42); // yellow
    case CellState::Written:
        return QColor(0x56, 0xB4, 0xE9); // sky blue
    case CellState::ReadBack:
        return QColor(0x00, 0x72, 0xB2); // blue
    case CellState::Failed:
        return QColor(0xD5, 0x5E, 0x00); // vermillion
    case CellState::Equal:
        return QColor(0x00, 0x72, 0xB2); // blue
    case CellState::Different:
        return QColor(0xD5, 0x5E, 0x00); // vermillion
    }
    // Reached only by a value outside the cases. With no default label, the compiler can warn when
    // a new state is left out.
    return Qt::black;
}

// Marks the three vermillion states with a pattern as well, so they can be told apart without
// seeing colour.
bool cell_hatched(CellState state) {
    return state == CellState::Unstable || state == CellState::Failed ||
           state == CellState::Different;
}

// The short wording for the legend; cell_state_detail gives the longer one for tooltips. Both are
// free functions and borrow CartMap's translation context.
QString cell_state_name(CellState state) {
    switch (state) {
    case CellState::Pending:
        return CartMap::tr("not done yet");
    case CellState::Read:
        return CartMap::tr("read");
    case CellState::Proven:
        return CartMap::tr("proven");
    case CellState::Repaired:
        return CartMap::tr("repaired");
    case CellState::Unstable:
        return CartMap::tr("unstable");
    case CellState::Unchanged:
        return CartMap::tr("unchanged");
    case CellState::Erased:
        return CartMap::tr("erased");
    case CellState::Written:
        return CartMap::tr("written");
    case CellState::ReadBack:
        return CartMap::tr("read back");
    case CellState::Failed:
        return CartMap::tr("failed");
    case CellState::Equal:
        return CartMap::tr("equal");
    case CellState::Different:
        return CartMap::tr("different");
    }
    return QString();
}

QString cell_state_detail(CellState state) {
    switch (state) {
    case CellState::Pending:
        return CartMap::tr("not done yet");
    case CellState::Read:
        return CartMap::tr("read once");
    case CellState::Proven:
        return CartMap::tr("proven: read alike twice");
    case CellState::Repaired:
        return CartMap::tr("repaired: read many times, every bit decided by a clear majority");
    case CellState::Unstable:
        return CartMap::tr("unstable: its reads disagree and no clear majority decides them");
    case CellState::Unchanged:
        return CartMap::tr("unchanged: it held the image already");
    case CellState::Erased:
        return CartMap::tr("erased, not yet written");
    case CellState::Written:
        return CartMap::tr("written");
    case CellState::ReadBack:
        return CartMap::tr("written and read back alike");
    case CellState::Failed:
        return CartMap::tr("failed: it does not hold the image");
    case CellState::Equal:
        return CartMap::tr("equal to the file");
    case CellState::Different:
        return CartMap::tr("different from the file");
    }
    return QString();
}

// Both ends are inclusive. 0 and 1048575 give 0x00000000–0x000FFFFF; only the digits are
// upper-cased, and a value over eight digits widens the field.
QString address_range(qint64 first, qint64 last) {
    const auto hex = [](qint64 v) {
        return QStringLiteral("0x") +
               QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
    };
    return hex(first) + QChar(0x2013) + hex(last);
}

// The cells, painted as squares row by row as large as the room allows.
class CellGrid : public QWidget {
public:
    explicit CellGrid(CartMap *map) : QWidget(map), map_(map) {
        // Room for a 64-cell map in cells that can be pointed at.
        setMinimumSize(16 * (8 + GAP), 4 * (8 + GAP));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // The side of a cell and the columns, for n cells in the widget's room.
    int side(int n, int *columns) const {
        // Tries sides from the largest down and takes the first whose rows fit the height. With 64
        // cells in 144 by 36 pixels, side 9 gives 14 columns and 5 rows, 50 pixels high; side 8
        // gives 16 columns and 4 rows, exactly 36. MIN_CELL is accepted without a height check, so
        // rows that still don't fit are cut off.
        int s = MAX_CELL;
        for (; s > MIN_CELL; --s) {
            const int cols = std::max(1, width() / (s + GAP));
            const int rows = (n + cols - 1) / cols;
            if (rows * (s + GAP) <= height())
                break;
        }
        *columns = std::max(1, width() / (s + GAP));
        return s;
    }

    // Works the layout out afresh on each call, so a resize leaves nothing stale. At side 8 with
    // 16 columns, cell 17 lies in column 1, row 1, at (9, 9).
    QRect cell_rect(int cell) const {
        int cols = 1;
        const int s = side(map_->cell_count(), &cols);
        return QRect((cell % cols) * (s + GAP), (cell / cols) * (s + GAP), s, s);
    }

    // The inverse of cell_rect; it must use the same side and step. Returns -1 where there is no
    // cell.
    int cell_at(const QPoint &p) const {
        const int n = map_->cell_count();
        // Division rounds toward zero, so without this check a point just left of or above the
        // grid would count as column or row 0.
        if (n == 0 || p.x() < 0 || p.y() < 0)
            return -1;
        int cols = 1;
        const int s = side(n, &cols);
        const int col = p.x() / (s + GAP), row = p.y() / (s + GAP);
        // A point in the gap belongs to no cell: at side 8, x = 8 leaves remainder 8 and is
        // refused.
        if (col >= cols || p.x() % (s + GAP) >= s || p.y() % (s + GAP) >= s)
            return -1;
        const int cell = row * cols + col;
        // The last row may be only partly filled.
        return cell < n ? cell : -1;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QVector<CellState> &states = map_->states();
        for (int i = 0; i < states.size(); ++i) {
            const QRect r = cell_rect(i);
            painter.fillRect(r, cell_color(states[i]));
            if (cell_hatched(states[i]))
                painter.fillRect(r, QBrush(Qt::black, Qt::DiagCrossPattern));
        }
    }

    bool event(QEvent *e) override {
        if (e->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(e);
            // Off the cells, cell_at gives -1 and the tip comes back empty, which hides a tip
            // still on show. The rectangle passed below makes a tip vanish once the mouse leaves
            // its cell.
            const QString tip = map_->cell_tip(cell_at(help->pos()));
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, this, cell_rect(cell_at(help->pos())));
            return true;
        }
        return QWidget::event(e);
    }

private:
    // Not owned. Kept apart from the Qt parent, because the constructor of CartMap moves the grid
    // under another widget.
    CartMap *map_;
};

CartMap::CartMap(QWidget *parent) : QWidget(parent) {
    // save_map reaches its dialogs through this callable and the next, so either can be replaced
    // without touching it.
    choose_save_file = [this](const QString &title, const QString &proposed,
                              const QString &filters) {
        return QFileDialog::getSaveFileName(this, title, proposed, filters);
    };
    tell = [this](const QString &text) {
        QMessageBox box(QMessageBox::Warning, window()->windowTitle(), text, QMessageBox::Ok, this);
        // Plain text, so a path holding markup characters is shown as it is.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };

    // Holds just the grid and the legend, so that image() grabs these without the save button.
    picture_ = new QWidget(this);
    grid_ = new CellGrid(this);
    grid_->setParent(picture_);
    legend_label = new QLabel(picture_);
    legend_label->setTextFormat(Qt::RichText);
    legend_label->setWordWrap(true);
    auto *picture_layout = new QVBoxLayout(picture_);
    picture_layout->setContentsMargins(0, 0, 0, 0);
    picture_layout->setSpacing(2);
    // The stretch gives spare height to the grid; the legend takes what its text needs.
    picture_layout->addWidget(grid_, 1);
    picture_layout->addWidget(legend_label);

    save_button = new QPushButton(tr("Save map…"), this);
    save_button->setEnabled(false);
    connect(save_button, &QPushButton::clicked, this, &CartMap::save_map);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(picture_, 1);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(save_button);
    layout->addLayout(row);
}

QWidget *CartMap::grid() const {
    return grid_;
}

// Only sets a flag, which makes the next job_plan start afresh even if its sizes match the old
// ones.
void CartMap::job_started() {
    // The last job's map stays until the new job says what its cells are.
    new_job_ = true;
}

void CartMap::job_plan(const JobPlan &plan) {
    // A later plan of the same job that keeps the cells keeps what they went
    // through; a new job's first plan starts from nothing, whatever the last
    // job's cells were.
    if (!new_job_ && plan.cell_bytes == cell_bytes_ && plan.cells == states_.size() &&
        plan.total_bytes == total_bytes_)
        return;
    new_job_ = false;
    cell_bytes_ = plan.cell_bytes;
    total_bytes_ = plan.total_bytes;
    // Resizes as well as fills; a negative count becomes an empty map, which also disables saving.
    states_.fill(CellState::Pending, std::max(0, plan.cells));
    save_button->setEnabled(!states_.isEmpty());
    update_legend();
    grid_->update();
}

void CartMap::job_cells(const CellSpan &span) {
    const int first = std::max(0, span.first);
    // Added in 64 bits so that a large span can't overflow, then clipped. With 64 cells, a span of
    // 10 from 60 changes cells 60 to 63; a span of 5 from -2 changes cells 0 to 2.
    const int end = int(std::min<qint64>(states_.size(), qint64(span.first) + span.count));
    for (int i = first; i < end; ++i)
        states_[i] = span.state;
    if (first < end) {
        update_legend();
        grid_->update();
    }
}

// Lists only states that some cell has now, in the fixed order of ALL_STATES, so entries don't
// change places as cells progress.
QVector<CellState> CartMap::legend_states() const {
    QVector<CellState> out;
    for (CellState s : ALL_STATES)
        if (states_.contains(s))
            out << s;
    return out;
}

void CartMap::update_legend() {
    QStringList items;
    for (CellState s : legend_states())
        items << QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                     .arg(cell_color(s).name(), cell_state_name(s).toHtmlEscaped());
    legend_label->setText(items.join(QStringLiteral(" &nbsp; ")));
}

QString CartMap::cell_tip(int cell) const {
    if (cell < 0 || cell >= states_.size() || cell_bytes_ <= 0)
        return QString();
    const qint64 first = qint64(cell) * cell_bytes_;
    // The last cell may be short: with cells of 0x100000 bytes and a total of 0x180000, cell 1
    // ends at 0x0017FFFF. Without a positive total, a full cell is assumed.
    const qint64 end =
        total_bytes_ > 0 ? std::min(first + cell_bytes_, total_bytes_) : first + cell_bytes_;
    return address_range(first, end - 1) + QStringLiteral(": ") + cell_state_detail(states_[cell]);
}

// The point is in the grid's own coordinates, not those of this widget.
int CartMap::cell_at(const QPoint &grid_point) const {
    return grid_->cell_at(grid_point);
}

// Renders the widgets at their present size, so a larger window gives a larger picture.
QImage CartMap::image() const {
    return picture_->grab().toImage();
}

// True only once the file is written. An empty map and a cancelled dialog return false silently; a
// failed write also shows a message.
bool CartMap::save_map() {
    if (states_.isEmpty())
        return false;
    const QString path =
        choose_save_file(tr("Save the cartridge map"), QStringLiteral("cartridge-map.png"),
                         tr("PNG images (*.png)"));
    if (path.isEmpty())
        return false;
    // The format is fixed, whatever extension the chosen name has.
    if (!image().save(path, "PNG")) {
        tell(tr("Can not write the map to %1.").arg(path));
        return false;
    }
    return true;
}

void CartMap::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    QAction *save = menu.addAction(tr("Save map…"));
    save->setEnabled(!states_.isEmpty());
    // A dismissed menu returns null, which never equals the action, so nothing is saved.
    if (menu.exec(event->globalPos()) == save)
        save_map();
}
