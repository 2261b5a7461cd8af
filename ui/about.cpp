#include "about.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

About::About(QWidget *parent) : QDialog(parent) {
    dialog_layout = new QVBoxLayout(this);
    setWindowTitle(tr("About"));

    group_box = new QGroupBox(tr("Oskerin Driver Series"), this);
    // The box takes the width of its longest line (a fixed width cut the
    // description off), in whatever language it is shown.
    group_layout = new QVBoxLayout(group_box);

    name_label = new QLabel(tr("Molvane"), group_box);
    group_layout->addWidget(name_label);
    // The ownership notice is a legal line and stays as written in every language.
    notice_label =
        new QLabel(QStringLiteral("Copyright (C) 2017 Oskerin. All rights reserved."), group_box);
    group_layout->addWidget(notice_label);
    web_label =
        new QLabel(tr("Web site: <a href=\"https://www.oskerin.example/\">www.oskerin.example</a>"),
                   group_box);
    web_label->setOpenExternalLinks(true);
    group_layout->addWidget(web_label);
    description_label =
        new QLabel(tr("This program and device, called set, enables to:\n"
                      "- make game backups from owned cartridges and play them on PC,\n"
                      "- test written by yourself games directly on console \n"
                      "  (rewritable cartridge required).\n"),
                   group_box);
    group_layout->addWidget(description_label);

    dialog_layout->addWidget(group_box);

    close_button = new QPushButton(tr("Close"), this);
    dialog_layout->addWidget(close_button);

    connect(close_button, SIGNAL(clicked()), this, SLOT(close()));
}
