#include "console.h"

#include <QFont>
#include <QPalette>

Console::Console(QWidget *parent) : QTextEdit(parent) {
    setMinimumWidth(400);
    setReadOnly(true);
    QPalette pal;
    pal.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(112, 146, 190)));
    setPalette(pal);
    QFont font("Courier");
    font.setPointSize(9);
    setFont(font);
}

void Console::add_line(const QString &text) {
    append(text);
}

void Console::add_separator() {
    append(QStringLiteral("<hr><br>"));
}
