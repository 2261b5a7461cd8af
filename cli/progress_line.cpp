#include "progress_line.h"

#include "terminal.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace cli {

Progress::Progress(int poll_phase_max)
    : redraw_(console_can_redraw()), poll_phase_max_(poll_phase_max) {
    clock_.start();
}

void Progress::update(int value, int max) {
    if (max <= 0)
        return;
    // A job ends with (100, 100) after its last real value: nothing new.
    if (max != max_ && value >= max && last_fraction_ >= 1.0)
        return;
    if (max != max_) { // a new phase (erase, then program)
        max_ = max;
        last_decile_ = -1;
        last_percent_ = -1;
        phase_start_ms_ = clock_.elapsed();
        first_value_ = value;
    }
    const double fraction = std::min(1.0, std::max(0.0, double(value) / max));
    last_fraction_ = fraction;
    const qint64 elapsed = clock_.elapsed() - phase_start_ms_;
    if (redraw_) {
        // Redraw when the percentage moves or a fifth of a second passed.
        const int percent = int(fraction * 100);
        if (percent == last_percent_ && clock_.elapsed() - last_draw_ms_ < 200)
            return;
        last_percent_ = percent;
        last_draw_ms_ = clock_.elapsed();
        QString rate;
        // Byte progress (dump and program) gets a rate and time left; the
        // erase counts polls and gets neither.
        if (max != poll_phase_max_ && elapsed > 0 && value > first_value_) {
            const double bytes_per_ms = double(value - first_value_) / double(elapsed);
            const qint64 left_ms = qint64(double(max - value) / bytes_per_ms);
            rate = QStringLiteral("  %1 MB/s  %2:%3 left")
                       .arg(bytes_per_ms / 1000.0, 0, 'f', 1)
                       .arg(left_ms / 60000)
                       .arg((left_ms / 1000) % 60, 2, 10, QLatin1Char('0'));
        }
        // A line that wraps can no longer be redrawn: on a narrow terminal
        // the rate goes first, then the bar gets shorter.
        const int room = console_columns() - 1;
        if (BAR_WIDTH + BAR_DECORATION + rate.size() > room)
            rate.clear();
        const int width = std::max(MIN_BAR_WIDTH, std::min(BAR_WIDTH, room - BAR_DECORATION));
        const int filled = int(fraction * width);
        QByteArray bar(filled, '#');
        bar.append(QByteArray(width - filled, '-'));
        std::fprintf(stderr, "\r[%s] %3d%%%s\033[K", bar.constData(), int(fraction * 100),
                     rate.toUtf8().constData());
        std::fflush(stderr);
        dirty_ = true;
    } else {
        const int decile = int(fraction * 10);
        if (decile > last_decile_) {
            last_decile_ = decile;
            std::fprintf(stderr, "progress: %d%%\n", decile * 10);
        }
    }
}

void Progress::done() {
    if (redraw_ && dirty_)
        std::fputs("\n", stderr);
    dirty_ = false;
}

} // namespace cli
