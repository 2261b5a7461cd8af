// The cartridge map: a grid of the job's cells (chunks or sectors), each
// coloured by what happened to it, a legend for the states the job uses,
// the address range and state of a cell under the pointer, and the map
// saved as a PNG. It keeps the last job's map after the job has ended.
#pragma once

#include "job_events.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// A state's colour, from a palette that stays apart for the common red-green
// colour blindness; the bad states are also hatched, so they stand out
// without their colour.
QColor cell_color(CellState state);
bool cell_hatched(CellState state);
// A state in a word or two, as the legend names it ("proven"), and what it
// means for a cell, as its tip says ("proven: read alike twice").
QString cell_state_name(CellState state);
QString cell_state_detail(CellState state);
// "0x00020000–0x0003FFFF"
QString address_range(qint64 first, qint64 last);

class CellGrid;

class CartMap : public QWidget {
    Q_OBJECT
public:
    explicit CartMap(QWidget *parent = nullptr);

    // Asks where the map's PNG goes (a QFileDialog by default); empty when
    // the user cancelled. Tests answer it.
    std::function<QString(const QString &title, const QString &proposed, const QString &filters)>
        choose_save_file;
    // Tells that the PNG could not be written (a QMessageBox by default).
    std::function<void(const QString &)> tell;

    int cell_count() const { return states_.size(); }
    CellState state(int cell) const { return states_.value(cell, CellState::Pending); }
    const QVector<CellState> &states() const { return states_; }
    // The states the legend lists now, in the order it lists them.
    QVector<CellState> legend_states() const;
    // The tip for the cell holding the point (in the grid's coordinates);
    // empty off the cells.
    QString cell_tip(int cell) const;
    // The cell under a point of the grid, -1 for none.
    int cell_at(const QPoint &grid_point) const;
    // The grid and its legend as a picture.
    QImage image() const;
    // Saves image() where the user says; false when cancelled or not written.
    bool save_map();

    QWidget *grid() const;
    QLabel *legend_label;
    QPushButton *save_button;

public slots:
    void job_started();
    void job_plan(const JobPlan &plan);
    void job_cells(const CellSpan &span);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void update_legend();

    CellGrid *grid_;
    QWidget *picture_; // the grid and the legend: what image() shows
    qint64 cell_bytes_ = 0, total_bytes_ = 0;
    // A job has begun and sent no plan yet: its first one starts the map anew.
    bool new_job_ = false;
    QVector<CellState> states_;
};
