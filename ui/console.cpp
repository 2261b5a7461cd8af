#include "console.h"

#include "job_result.h"
#include "log_tone.h"

#include <QContextMenuEvent>
#include <QFont>
#include <QMenu>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// The colour of a line in tone; the log's own for a plain one.
QTextCharFormat tone_format(LineTone tone) {
    QTextCharFormat format;
    const QColor colour = tone_colour(tone);
    if (colour.isValid())
        format.setForeground(colour);
    // A stopped job's closing line, bold as a failure while it ran, is not one.
    format.setFontWeight(tone == LineTone::Failure ? QFont::Bold : QFont::Normal);
    return format;
}

} // namespace

Console::Console(QWidget *parent) : QTextEdit(parent) {
    setMinimumWidth(400);
    setReadOnly(true);
    QPalette pal;
    pal.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(112, 146, 190)));
    setPalette(pal);
    QFont font("Courier");
    font.setPointSize(9);
    setFont(font);

    // QTextEdit::append follows new text only while the view already shows
    // the end; the start-up text fills a fresh log before the window has a
    // size, so the view sits at the top and every job ran out of sight. The
    // log follows its end unless the user scrolls away from it, as a terminal
    // does: only user actions (wheel, keys, the bar) change that.
    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::actionTriggered, this,
            [this, bar](int) { follow_ = bar->sliderPosition() >= bar->maximum(); });
    // The range grows with new lines and changes with the window's height.
    connect(bar, &QScrollBar::rangeChanged, this,
            [this](int, int) { scroll_to_end_if_following(); });
}

void Console::add_line(const QString &text) {
    append(text);
    scroll_to_end_if_following();
}

void Console::add_plain_line(const QString &text) {
    // What append() does for text without markup, without its guess at
    // whether the text is markup.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(text, tone_format(line_tone(text)));
    scroll_to_end_if_following();
}

void Console::add_separator() {
    append(QStringLiteral("<hr><br>"));
    scroll_to_end_if_following();
}

void Console::begin_job() {
    // An empty log's first line takes the empty block it already has.
    job_start_ = document()->isEmpty() ? 0 : document()->blockCount();
    follow_ = true;
    scroll_to_end_if_following();
}

void Console::end_job(const JobResult &result) {
    for (QTextBlock block = document()->findBlockByNumber(job_start_); block.isValid();
         block = block.next()) {
        const LineTone tone = line_tone(block.text(), result);
        if (tone == LineTone::Plain)
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(tone_format(tone));
    }
}

void Console::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = createStandardContextMenu(event->pos());
    if (!actions().isEmpty()) {
        menu->addSeparator();
        menu->addActions(actions());
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void Console::scroll_to_end_if_following() {
    if (follow_)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
