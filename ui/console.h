// The log pane: a read-only rich-text view that only ever grows.
#pragma once

#include <QString>
#include <QTextEdit>

class Console : public QTextEdit {
public:
    explicit Console(QWidget *parent);

    void add_line(const QString &text);
    void add_separator();
};
