#pragma once

#include <QString>
#include <QStringList>

class QQuickWindow;

namespace tabloom::test {

// What is broken in the window as drawn now, one line per fault:
// - an item (named or not) that leaves the window's width, or the card
//   (CardBox, ZRCard, a game tile, a sheet, ...) that holds it;
// - a wrapping text that is cut (elided, out of lines, or taller than its
//   box), a one-line text wider than its box that is not elided, and an
//   elided one cut while its row has room left;
// - a wrapping text that leaves a single Han character on a line or breaks
//   where the program's line-break rule holds it together (re-laid out at
//   the item's font and width as the window lays it);
// - a line of a flow that begins with a blank;
// - an entry drawn past its field;
// - a symbol aligned to the top of its text, or a label's symbol, off the
//   middle of the text's first line.
// Each line names the item by its nearest objectName and its text.
QStringList layoutFaults(QQuickWindow* window);

// What breaks the page's column in a window wider than `column`, one line
// per fault: an item that neither fills the window's width (a background, a
// bar, the page that scrolls, the dimming behind a sheet) nor stays inside
// the column centred in the window; and a window edge where no background
// is drawn (the window's own colour shows).
QStringList wideLayoutFaults(QQuickWindow* window, qreal column);

}  // namespace tabloom::test
