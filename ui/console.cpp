#include "console.h"

#include <QFont>
#include <QPalette>
#include <QScrollBar>
#include <QTextCursor>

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
    cursor.insertText(text, QTextCharFormat());
    scroll_to_end_if_following();
}

void Console::add_separator() {
    append(QStringLiteral("<hr><br>"));
    scroll_to_end_if_following();
}

void Console::scroll_to_end_if_following() {
    if (follow_)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
