// The About dialog: program name, maker, web site and what the set is for.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

class About : public QDialog {
    Q_OBJECT
public:
    explicit About(QWidget *parent);

    QPushButton *close_button;
    QVBoxLayout *dialog_layout;
    QGroupBox *group_box;
    QLabel *name_label;
    QLabel *notice_label;
    QLabel *description_label;
    QLabel *web_label;
    QVBoxLayout *group_layout;
};
