// What a cartridge's header says of its release, in the words a collector
// uses: the region its country code names, the revision its version byte
// counts, and the media serial its game code spells.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Text from the header (its name field, its game code) as it reads:
// printable ASCII, anything else as "?", trimmed.
QString header_text(const QByteArray &bytes);

// The region the header's country code (its game code's last letter) names:
// "Japan", "USA", "Europe", …; empty for a code not known here.
QString region_name(uint8_t country_code);

// The region's name, or the code itself in hex ("0x5A") when it is unknown.
QString region_text(uint8_t country_code);

// The header's version byte counts releases from 0: "Rev 2" is the third,
// version 1.2 on the box.
QString revision_text(uint8_t version);
QString release_version_text(uint8_t version);

// The media serial the four-character game code spells ("NUS-NSMJ") for a
// cartridge's code ('N', or 'C' for a cartridge that pairs with a disk); empty
// for any other code. The label's regional suffix ("-JPN") is not in the
// header, so it is never claimed.
QString media_serial(const QString &game_code);
