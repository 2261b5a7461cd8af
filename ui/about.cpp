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
    // The one version number the build is given.
    version_label = new QLabel(tr("Version %1").arg(QStringLiteral(MOLVANE_VERSION)), group_box);
    group_layout->addWidget(version_label);
    licence_label = new QLabel(tr("Built with Qt %1, used under the GNU LGPL version 3. The "
                                  "licence texts come with the program.")
                                   .arg(QString::fromLatin1(qVersion())),
                               group_box);
    licence_label->setTextFormat(Qt::PlainText);
    group_layout->addWidget(licence_label);
    // The credit is the data's licence condition and reads the same in every
    // language; the licence itself is linked.
    catalogue_label =
        new QLabel(tr("ROM catalogue: %1 (<a href=\"%2\">licence</a>)")
                       .arg(QStringLiteral("No-Intro / libretro-database, CC BY-SA 4.0"),
                            QStringLiteral("https://creativecommons.org/licenses/by-sa/4.0/")),
                   group_box);
    catalogue_label->setOpenExternalLinks(true);
    group_layout->addWidget(catalogue_label);

    dialog_layout->addWidget(group_box);

    close_button = new QPushButton(tr("Close"), this);
    dialog_layout->addWidget(close_button);

    connect(close_button, SIGNAL(clicked()), this, SLOT(close()));
}
