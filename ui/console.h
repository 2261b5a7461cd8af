// The log pane: a read-only rich-text view that only ever grows.
#pragma once

#include <QString>
#include <QTextEdit>

class Console : public QTextEdit {
public:
    explicit Console(QWidget *parent);

    // The program's own lines: rich text where they carry markup.
    void add_line(const QString &text);
    // Lines that carry text from the device or a file name: shown exactly as
    // they are, never read as markup ("<b>" in a cartridge name stays "<b>").
    void add_plain_line(const QString &text);
    void add_separator();

    // True while the view keeps to the newest line; false once the user has
    // scrolled up to read, until they scroll back to the end.
    bool following() const { return follow_; }

private:
    void scroll_to_end_if_following();

    bool follow_ = true;
};
