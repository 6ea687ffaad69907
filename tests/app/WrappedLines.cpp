/*
 * Rebuilds how a Text item wraps, using QTextLayout, so that tests can read each line's text and
 * width. splitWords then checks those lines in two ways. It flags a line holding a single Han
 * character, and it flags a line that begins at a position where the program's break rule keeps
 * the text together. The lines that wrappedLines returns are already passed through plainText.
 */
#include "app/WrappedLines.h"

#include <QFont>
#include <QQuickItem>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

#include "ui/common/LineBreaks.h"

namespace tabloom::test {

// U+2060 is dropped and U+00A0 becomes an ordinary space, so a line compares equal to the text a
// reader sees.
QString plainText(QString text) { return text.remove(QChar(0x2060)).replace(QChar(0x00A0), QChar(' ')); }

std::vector<TextLine> wrappedLines(const QQuickItem* item) {
    const QString text = item->property("text").toString();
    QTextLayout layout(text, item->property("font").value<QFont>());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    // Every line gets the item's full width. createLine returns an invalid line once the text is
    // used up, and that ends the loop.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(item->width());
    layout.endLayout();
    std::vector<TextLine> lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines.push_back({plainText(text.mid(line.textStart(), line.textLength())), line.naturalTextWidth()});
    }
    return lines;
}

QStringList splitWords(const std::vector<TextLine>& lines) {
    QStringList faults;
    std::string whole;
    // starts[i] is the UTF-8 byte offset in whole where line i begins, which is the unit in which
    // the held breaks are looked up.
    std::vector<std::size_t> starts;
    for (const TextLine& line : lines) {
        starts.push_back(whole.size());
        whole += line.text.toStdString();
    }
    for (const TextLine& line : lines) {
        QString letters = line.text.trimmed();
        while (!letters.isEmpty() && letters.back().isPunct()) letters.chop(1);
        if (letters.size() == 1 && letters[0].script() == QChar::Script_Han) faults << "a lone \"" + letters + "\" on a line";
    }
    const std::vector<std::size_t> held = LineBreaks::heldBreaks(whole);
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (std::binary_search(held.begin(), held.end(), starts[i]))
            faults << "\"" + lines[i - 1].text.right(4) + "|" + lines[i].text.left(4) + "\" split over two lines";
    return faults;
}

}  // namespace tabloom::test
