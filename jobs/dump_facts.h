// A dump's facts: one ordered list of named fields, from which the report
// beside the file, the CLI's JSON object and the window are all rendered, so
// that none of them says a fact in a form of its own or leaves one out.
#pragma once

#include "job_result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVector>

struct Fact {
    enum class Kind {
        Absent, // not known (the checks did not run): the report says why, JSON leaves it out
        Null,   // known to have no value (a bit no majority decided)
        Text,
        Number,
        Bool,
        List,  // items, without keys
        Group, // fields, each with its key
    };
    // The JSON key. At the top of a dump's list it is a path from the
    // result object ("report.header"), as the report's order interleaves
    // the objects the JSON has always kept apart.
    QString key;
    // The report's label: the fact is a line "Label: shown". Empty: a group
    // whose fields are lines of their own, a list's item (its shown line
    // indented under the list), or a fact only the JSON carries.
    QString label;
    Kind kind = Kind::Absent;
    QString text;
    double number = 0;
    bool flag = false;
    QVector<Fact> items;
    // A group that the report says on one line and the JSON keeps as keys
    // of the object around it (the boot code and its CRC-32).
    bool inline_fields = false;
    // How the report says the value.
    QString shown;
    // A list's closing line in the report, after its items ("and 3 more bits").
    QString more;
};

// A block of facts: the report's paragraph.
using FactBlock = QVector<Fact>;

// A finished dump's facts, in the report's order: who made it and where, the
// header, the file, the verdicts, the time and the result.
QVector<FactBlock> dump_facts(const JobResult &job);

// The file checks, and the catalogue's verdict (over: what the file holds
// past a catalogued first part), for verify as for a dump.
Fact verification_fact(const VerifyReport &report);
Fact catalogue_fact(const CatalogueMatch &match, qint64 over);

// A fact's value in JSON (an absent one is undefined).
QJsonValue fact_json(const Fact &fact);

// The dump's facts as the JSON result's "report", "verification",
// "catalogue" and "proof" objects: each one only where there is something in
// it (a report that was asked for, checks that ran, a catalogue that was
// looked up, a cartridge that was read).
QJsonObject dump_facts_json(const JobResult &job);
