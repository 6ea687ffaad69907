#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QQuickItem;

namespace tabloom::test {

// A text as read: joiners and no-break spaces drawn for line breaking only.
QString plainText(QString text);

// One line of a wrapping text: what it holds (joiners and no-break spaces
// read as the plain text) and its natural width.
struct TextLine {
    QString text;
    qreal width;
};

// The lines of the wrapping Text `item` at its width, broken as Text.Wrap
// breaks them: at the break opportunities of the text, anywhere in a run
// longer than the line.
std::vector<TextLine> wrappedLines(const QQuickItem* item);

// What reads badly across the lines: a line that starts where the program's
// line-break rule holds the text together (a quoted name, a count and what
// it counts, a word of the screens), or a line holding a single Han
// character (punctuation aside).
QStringList splitWords(const std::vector<TextLine>& lines);

}  // namespace tabloom::test
