// The About dialog: program name and version, maker, web site, what the set
// is for, the licences it is used under and the credit the ROM catalogue's
// data asks for.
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
    QLabel *version_label;
    QLabel *licence_label;
    QLabel *catalogue_label;
    QVBoxLayout *group_layout;
};
