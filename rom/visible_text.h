// Text from outside the program on its way into a log line: a cartridge's
// title, the names in a DAT or the catalogue, a file name, the device's
// firmware name.
#pragma once

#include <QString>

// text with every control character written out, so that it can neither act
// on a terminal (ESC sequences that move the cursor, clear the screen or
// retitle the window; BEL; CR) nor break a log line in two (LF): the C0
// controls U+0000..U+001F, DEL U+007F and the C1 controls U+0080..U+009F as
// "\x" and two lowercase hex digits ("\x1b", "\x0a"), and the Unicode line
// and paragraph separators, which a text view breaks lines at, as "\u2028"
// and "\u2029". Everything else, a backslash included, stays as it is, so
// ordinary text (any script, spaces, a Windows path) is shown unchanged.
QString visible_text(const QString &text);

// A file's path as the log, the questions and the window show it: in the
// system's own spelling (backslashes on Windows), made visible as above.
QString shown_path(const QString &path);
