// The log pane: a read-only rich-text view that only ever grows.
#pragma once

#include <QString>
#include <QTextEdit>

struct JobResult;
class QContextMenuEvent;

class Console : public QTextEdit {
public:
    explicit Console(QWidget *parent);

    // The program's own lines: rich text where they carry markup.
    void add_line(const QString &text);
    // Lines that carry text from the device or a file name: shown exactly as
    // they are, never read as markup ("<b>" in a cartridge name stays "<b>").
    // A known warning or failure is coloured (line_tone()).
    void add_plain_line(const QString &text);
    void add_separator();

    // True while the view keeps to the newest line; false once the user has
    // scrolled up to read, until they scroll back to the end.
    bool following() const { return follow_; }

    // A job begins: its lines start after the last one now in the log, and
    // the view follows them from there, wherever the user had scrolled to.
    void begin_job();
    // The job's first line (the block index it has or will have).
    int job_start() const { return job_start_; }
    // The job ended so: its cause and closing line take the colour its
    // result gives them.
    void end_job(const JobResult &result);

protected:
    // The text view's own menu, then the actions added to the log (its
    // settings), when there are any.
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void scroll_to_end_if_following();

    bool follow_ = true;
    int job_start_ = 0;
};
