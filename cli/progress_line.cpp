#include "progress_line.h"

#include "terminal.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace cli {

Progress::Progress() : redraw_(console_can_redraw()) {
    clock_.start();
}

void Progress::update(const JobProgress &p) {
    // The closing full bar on a scale of its own says nothing new.
    if (p.total <= 0 || p.stage == JobStage::Check)
        return;
    if (p.stage != stage_ || p.total != max_) { // a new phase (erase, then program)
        stage_ = p.stage;
        max_ = p.total;
        last_decile_ = -1;
        last_percent_ = -1;
    }
    const double fraction = std::min(1.0, std::max(0.0, double(p.done) / double(p.total)));
    if (redraw_) {
        draw(p, fraction);
        return;
    }
    const int decile = int(fraction * 10);
    if (decile > last_decile_) {
        last_decile_ = decile;
        std::fprintf(stderr, "progress: %d%%\n", decile * 10);
    }
}

void Progress::draw(const JobProgress &p, double fraction) {
    // Redraw when the percentage moves or a fifth of a second passed.
    const int percent = int(fraction * 100);
    if (percent == last_percent_ && clock_.elapsed() - last_draw_ms_ < 200)
        return;
    last_percent_ = percent;
    last_draw_ms_ = clock_.elapsed();
    QString rate;
    if (p.counts_bytes() && p.seconds_left >= 0)
        rate = QStringLiteral("  ") + rate_text(p.bytes_per_second) + QStringLiteral("  ") +
               left_text(p.seconds_left);
    // A line that wraps can no longer be redrawn: on a narrow terminal the
    // rate goes first, then the bar gets shorter.
    const int room = console_columns() - 1;
    if (BAR_WIDTH + BAR_DECORATION + rate.size() > room)
        rate.clear();
    const int width = std::max(MIN_BAR_WIDTH, std::min(BAR_WIDTH, room - BAR_DECORATION));
    const int filled = int(fraction * width);
    QByteArray bar(filled, '#');
    bar.append(QByteArray(width - filled, '-'));
    std::fprintf(stderr, "\r[%s] %3d%%%s\033[K", bar.constData(), percent,
                 rate.toUtf8().constData());
    std::fflush(stderr);
    dirty_ = true;
}

void Progress::done() {
    if (redraw_ && dirty_)
        std::fputs("\n", stderr);
    dirty_ = false;
}

} // namespace cli
